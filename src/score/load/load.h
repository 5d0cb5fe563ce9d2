// Loading a chart from a file or from text of unstated format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/check.h"
#include "common/failure.h"
#include "score/score.h"

namespace qs {

// The detail of an `os` failure: "{strerror text} (os error {code})".
std::string os_error_text(int code);

// The most a chart file may hold: far above the largest synthetic chart, so only a
// mistake (a device, a log, a disk image) reaches it, and low enough that reading one
// to its end costs a fraction of a second and of memory.
inline constexpr std::size_t MAX_TEXT_FILE_BYTES = std::size_t{256} << 20;

// The detail of the `os` failure for a file beyond `limit` bytes:
// "File too large: more than 256 MiB (os error 27)".
std::string too_large_text(std::size_t limit);

// Reads the whole file as UTF-8 text (the file is closed before returning); fails with
// `os` or `not_text`. A file of more than `limit` bytes is refused (a regular file by its
// size, before reading; a device or a pipe once it has given `limit` + 1 bytes).
Result<std::string, Failure> read_text_file(std::string_view path, std::size_t limit = MAX_TEXT_FILE_BYTES);

// Fail as read_text_file does, or as the chart JSON reader does.
Result<Score, Failure> open_score(std::string_view path);
Result<Score, Failure> open_sus_file(std::string_view path);
Result<Score, Failure> open_json_file(std::string_view path);
bool looks_like_json(std::string_view text);
// A path ending in ".json" in any letter case: open_score reads it as chart JSON.
bool is_json_extension(std::string_view path);
// Chart JSON when the text looks like JSON, else SUS; fails as the JSON reader does.
Result<Score, Failure> load_score_text(std::string_view text);

}  // namespace qs
