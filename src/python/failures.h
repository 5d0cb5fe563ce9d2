// Failures: the module's InternalError, Python errors with exact texts, the
// "while processing" notes, and the one place where C++ failures become exceptions.
#pragma once

#include "python/ref.h"

#include <string>
#include <string_view>

namespace qs::py {

// Attaches "while processing '{name}'" to the pending exception (failures to attach
// are ignored) and returns null, so a call site reads `return noted("path");`.
PyObject* noted(const char* name);
// Same for slots that report failure with -1.
int noted_int(const char* name);

// Failures.
void set_internal_error(const char* message);
// Sets `type` with exactly the message.
void set_error(PyObject* type, std::string_view message);
inline void set_error2(PyObject* type, std::string_view prefix, std::string_view detail) {
    std::string m;
    m.reserve(prefix.size() + detail.size());
    m.append(prefix).append(detail);
    set_error(type, m);
}

inline constexpr const char* NO_RASTER_MESSAGE =
    "PNG/JPEG output requires the `skia-image` feature; install `quorvel-scores-rs-skia-image` or "
    "build with `--features python,skia-image`";
inline constexpr const char* SCORE_REQUIRED_MESSAGE =
    "score is required when Drawing was created without one";

// Runs one entry point: C++ failures become Python exceptions here and nowhere else.
void set_error_from_current_exception() noexcept;

template <class R, class F>
R guarded(R failed, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        set_error_from_current_exception();
        return failed;
    }
}

template <class F>
PyObject* guarded(F&& body) noexcept {
    return guarded<PyObject*>(nullptr, std::forward<F>(body));
}

}  // namespace qs::py
