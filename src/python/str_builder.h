// Results: the str of a whole document built from its parts, and small values.
#pragma once

#include "python/ref.h"
#include "python/unlocked.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_buffer.h"

namespace qs::py {

// Results.
// UTF-8 text given in consecutive parts. Up to HOLD_BYTES the parts are kept (their
// buffers taken over, not copied) and the str made at its exact size at the end: a
// str sized from a guess and shrunk afterwards comes from fresh pages on every call.
// Longer text goes into a growing str HOLD_BYTES at a time, so at most that much of it
// is held beside its str. A caller without the interpreter lock (`add` with its
// `Unlocked`) takes the lock only to make or grow the str, about once a batch; the
// text is checked and copied in without it, so other threads run meanwhile. Text that
// is not valid UTF-8 makes finish() raise UnicodeDecodeError, as decoding it whole
// would.
class StrBuilder {
public:
    static constexpr std::size_t HOLD_BYTES = std::size_t{4} << 20;

    StrBuilder() = default;
    StrBuilder(const StrBuilder&) = delete;
    StrBuilder& operator=(const StrBuilder&) = delete;
    ~StrBuilder() { Py_XDECREF(str_); }

    // `expected` is a rough size in bytes of the whole text, for the first allocation.
    // May take the part's storage, leaving the buffer empty. False with a Python error
    // set when memory runs out. With `released`, the caller runs without the lock:
    // the steps that need it take it through `released`.
    bool add(TextBuffer& part, std::size_t expected = 0, Unlocked* released = nullptr);
    // Keeps the part as `add` does while the parts not yet in the str stay within
    // HOLD_BYTES; touches no Python object, so needs no interpreter lock. False,
    // leaving the part as it is, when they would not: give it to `add` then.
    bool hold(TextBuffer& part, std::size_t expected = 0);
    // The str (new reference), or nullptr with an error set. With `release_lock`, held
    // text is checked and copied into its str with the interpreter lock released: only
    // for callers that hold no module object.
    PyObject* finish(bool release_lock = false);

private:
    bool stream(std::string_view part, Unlocked* released);
    bool stream_held(Unlocked* released);
    bool reserve(std::size_t chars);
    bool widen(Py_UCS4 max_char);
    bool to_bytes();

    std::vector<TextBuffer> held_;
    std::size_t held_bytes_ = 0;
    // The held parts' characters, counted as each arrives (while its bytes are still
    // in the cache), and their largest lead byte; false once a part is not valid UTF-8.
    std::vector<std::size_t> held_chars_;
    unsigned char held_top_ = 0;
    bool held_measured_ = true;
    std::size_t expected_ = 0;
    PyObject* str_ = nullptr;
    std::size_t length_ = 0;    // characters written
    std::size_t capacity_ = 0;  // characters allocated
    Py_UCS4 max_char_ = 0x7F;   // what the str's kind holds
    bool bytes_mode_ = false;   // invalid text seen: keep bytes for the decoder's error
    std::string bytes_;
};

PyObject* to_str(std::string_view text);
PyObject* to_str_or_none(const std::optional<std::string>& text);
PyObject* to_float_or_none(const std::optional<double>& value);
PyObject* none();

}  // namespace qs::py
