// What a reader says about a chart's text besides the chart: errors (what makes loading
// fail) and warnings (what it ignores or reads otherwise than the author likely meant).
// The codes and their meanings are listed in check/check.h.
#pragma once

#include <cstdint>
#include <string>

namespace qs {

enum class Severity { error, warning };

struct Diagnostic {
    std::int64_t line = 1;    // from 1
    std::int64_t column = 1;  // from 1, in characters
    Severity severity = Severity::warning;
    std::string code;
    std::string message;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Where a note was written: the line and column of its first character.
struct TextPlace {
    std::int64_t line = 1;
    std::int64_t column = 1;
};

}  // namespace qs
