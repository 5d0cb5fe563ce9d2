// An expected failure as a value: a kind a caller can switch on, and the text that
// says what went wrong.
#pragma once

#include <cstdint>
#include <string>

namespace qs {

enum class FailureKind : std::uint8_t {
    os,           // the operating system refused; the detail is "{reason} (os error {n})"
    not_text,     // a file name with a NUL byte, or file content that is not UTF-8
    json_syntax,  // the JSON reader's message, "... at line L column C"
    json_shape,   // well-formed JSON of another shape than the reader expects
    too_large,    // a picture beyond the drawing's work budget; the detail says how large
    unresolved_style,  // a custom property the style sheet uses without a value (raster form)
};

struct Failure {
    FailureKind kind;
    std::string detail;
};

}  // namespace qs
