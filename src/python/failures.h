// Failures: the module's InternalError, the one table of the errors the module raises,
// the "while processing" notes, and the one place where C++ failures become
// exceptions.
#pragma once

#include "python/ref.h"

#include <optional>
#include <string_view>
#include <utility>

#include "common/check.h"
#include "common/failure.h"

namespace qs::py {

// Thrown once a Python error is set; the entry point's `guarded` catches it and
// reports failure the way its slot does (null or -1).
struct PythonErrorSet {};

[[noreturn]] inline void error_is_set() { throw PythonErrorSet{}; }

// The pointer, or PythonErrorSet when it is null (the callee has set the error).
template <class T>
T* require(T* p) {
    if (!p) error_is_set();
    return p;
}
inline void require(bool ok) {
    if (!ok) error_is_set();
}
// The value, or PythonErrorSet when there is none.
template <class T>
T require(std::optional<T>&& value) {
    if (!value) error_is_set();
    return std::move(*value);
}
// Attaches "while processing '{name}'" to the pending exception (failures to attach
// are ignored). An exception that is not a conversion failure is left as it is.
void add_note(const char* name);

// Whether the pending exception says the value could not be converted: an ordinary
// Exception other than MemoryError. KeyboardInterrupt, SystemExit and MemoryError are
// not about the value and must reach the caller unchanged.
bool conversion_failed();
// Clears a pending conversion failure so the next way of reading the value can be
// tried; anything else is thrown on as PythonErrorSet.
void clear_conversion_failure();

// The value, or PythonErrorSet with "while processing '{param}'" attached.
template <class T>
T require(std::optional<T>&& value, const char* param) {
    if (!value) {
        add_note(param);
        error_is_set();
    }
    return std::move(*value);
}

// Sets `type` with exactly the message (decoded as UTF-8, invalid bytes replaced).
void set_error(PyObject* type, std::string_view message);

// Every error the module raises with a text of its own, by what it says; the table in
// failures.cpp gives each its type and the text around the detail.
enum class ErrorKind {
    open_score,         // Score.open and the one-call functions: the file or the chart
    open_sus,           // Score.open_sus
    open_json,          // Score.open_json
    score_json,         // chart JSON given as text, a dict or a file object
    rebase_text,        // a rebase description given as text or a file object
    rebase_dict,        // a rebase description given as a dict
    rebase_argument,    // the one-call functions' rebase_json
    file_object,        // a file-like object giving more text than a file may hold
    fraction_range,     // a timing answer outside 64-bit fractions; the detail names it
    no_raster,          // PNG and JPEG output
    score_required,     // a Drawing without a chart, asked without one
    borrowed,           // exclusive access refused
    mutably_borrowed,   // shared access refused
    too_large,          // a picture beyond the drawing's work budget; the detail says how large
    music_meta,         // the contents of a music_meta dict; the detail is the conversion's text
    unresolved_style,   // the renderer's form of a picture whose style sheet uses an undefined property
};

// The classes of its own that the command's module raises some kinds as (a column of
// the table); the public module has none and raises every kind as the table says.
enum class OwnError { none = -1, base, chart, rebase, music_meta, too_large, style, internal };
inline constexpr int OWN_ERROR_COUNT = static_cast<int>(OwnError::internal) + 1;

// The exception classes of the module whose entry point runs.
struct ModuleErrors {
    PyObject* internal = nullptr;  // a failed internal check
    // By OwnError; null where the module raises the table's type.
    PyObject* own[OWN_ERROR_COUNT] = {};
};

// The classes failures are raised with while it lives (entries nest; the innermost
// wins): an entry point of the module sets them for its body.
class ErrorsInScope {
public:
    explicit ErrorsInScope(const ModuleErrors& errors);
    ~ErrorsInScope();
    ErrorsInScope(const ErrorsInScope&) = delete;
    ErrorsInScope& operator=(const ErrorsInScope&) = delete;

private:
    const ModuleErrors* outer_;
};

// The classes of the entry point that runs; outside every scope none (every failure a
// SystemError).
const ModuleErrors& module_errors();
// The scope's classes, or null outside every scope.
const ModuleErrors* errors_in_scope();

// The classes of the module `anchor` belongs to (the module, one of its types or an
// instance of one); null with an exception set when it belongs to none. Each module
// built on this frame defines it, from its own state.
const ModuleErrors* errors_of(PyObject* anchor);

// Sets the error of `kind` with the detail and throws PythonErrorSet.
[[noreturn]] void raise(ErrorKind kind, std::string_view detail = {});
// The pending exception raised as `kind` with its message as the detail, the original
// as its cause; where the table gives the kind no type, it stays as it is.
[[noreturn]] void raise_pending_as(ErrorKind kind);
// A core failure, raised as `kind` says for the context it came from.
[[noreturn]] inline void raise(ErrorKind kind, const Failure& failure) { raise(kind, failure.detail); }

// The value of a core result, or its failure raised as `kind`.
template <class T>
T value_or_raise(Result<T, Failure>&& result, ErrorKind kind) {
    if (!result) raise(kind, result.error());
    return std::move(result).value();
}

void set_internal_error(const char* message);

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

// Runs one entry point of the module `anchor` belongs to (its self, its class or the
// module), with that module's classes and state in scope.
template <class R, class F>
R guarded(R failed, PyObject* anchor, F&& body) noexcept {
    const ModuleErrors* errors = errors_of(anchor);
    if (!errors) return failed;
    ErrorsInScope scope(*errors);
    return guarded<R>(failed, std::forward<F>(body));
}

template <class F>
PyObject* guarded(PyObject* anchor, F&& body) noexcept {
    return guarded<PyObject*>(nullptr, anchor, std::forward<F>(body));
}

}  // namespace qs::py
