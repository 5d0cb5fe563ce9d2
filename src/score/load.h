// Loading a chart from a file or from text of unstated format.
#pragma once

#include <string>
#include <string_view>

#include "common/check.h"
#include "common/failure.h"
#include "score/score.h"

namespace qs {

// The detail of an `os` failure: "{strerror text} (os error {code})".
std::string os_error_text(int code);

// Reads the whole file as UTF-8 text (the file is closed before returning); fails with
// `os` or `not_text`.
Result<std::string, Failure> read_text_file(std::string_view path);

// Fail as read_text_file does, or as the chart JSON reader does.
Result<Score, Failure> open_score(std::string_view path);
Result<Score, Failure> open_sus_file(std::string_view path);
Result<Score, Failure> open_json_file(std::string_view path);
bool looks_like_json(std::string_view text);
// Chart JSON when the text looks like JSON, else SUS; fails as the JSON reader does.
Result<Score, Failure> load_score_text(std::string_view text);

}  // namespace qs
