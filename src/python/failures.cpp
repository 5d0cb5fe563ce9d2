/*
 * Turns failures into Python exceptions for the module's entry points. A thread-local pointer
 * names the error classes of the running module. ErrorsInScope sets it and restores it, and
 * guarded opens one scope per entry point. raise looks up an ErrorKind in ERROR_FORMS, builds
 * prefix, detail and suffix, and sets either the module's own class or the table's type.
 * raise_pending_as rewraps a pending conversion failure the same way and keeps the original as its
 * cause. set_error_from_current_exception maps caught C++ exceptions, and add_note attaches "while
 * processing" notes.
 */
#include "python/failures.h"

#include <exception>
#include <new>
#include <string>


namespace qs::py {

namespace {
// Thread-local, so each thread sees only the scopes entered on it. It is null outside every scope.
thread_local const ModuleErrors* t_errors = nullptr;
}  // namespace

// Saves the outer pointer for the destructor to restore, which lets scopes nest with the innermost
// one winning.
ErrorsInScope::ErrorsInScope(const ModuleErrors& errors) : outer_(t_errors) { t_errors = &errors; }
ErrorsInScope::~ErrorsInScope() { t_errors = outer_; }

const ModuleErrors& module_errors() {
    // Every entry is null, so set_internal_error falls back to SystemError and type_of falls back
    // to the table's types.
    static const ModuleErrors none;
    return t_errors ? *t_errors : none;
}

const ModuleErrors* errors_in_scope() { return t_errors; }

void set_internal_error(const char* message) {
    PyObject* tp = module_errors().internal;
    // With no pending error it sets a SystemError. With an error already pending it keeps that
    // error rather than overwrite it.
    if (!tp) {
        // Its creation failed (that failure stays set), or the module is not made yet.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, message);
        return;
    }
    PyErr_SetString(tp, message);
}

void set_error(PyObject* type, std::string_view message) {
    // Invalid UTF-8 bytes in the message are replaced instead of failing. If the decoding fails
    // anyway, that failure stays set and nothing else is raised.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

namespace {

// How an error of each kind is raised: its type and the text around the detail, and
// the class of its own the command's module raises it as.
struct ErrorForm {
    // This is a pointer to the PyExc_* global, so the table can be built as a constant and the
    // type is read only when an error is raised.
    PyObject* const* type;  // null: the pending conversion failure as it is
    const char* prefix;
    const char* suffix;
    OwnError own = OwnError::none;
};

// In the order of ErrorKind.
const ErrorForm ERROR_FORMS[] = {
    {&PyExc_OSError, "Failed to open score: ", "", OwnError::chart},
    {&PyExc_OSError, "Failed to open SUS score: ", ""},
    {&PyExc_OSError, "Failed to open JSON score: ", ""},
    {&PyExc_ValueError, "Invalid score JSON: ", "", OwnError::chart},
    {&PyExc_ValueError, "Invalid JSON: ", ""},
    {&PyExc_ValueError, "Invalid rebase dict: ", ""},
    {&PyExc_ValueError, "Invalid rebase JSON: ", "", OwnError::rebase},
    {&PyExc_OSError, "Failed to read file object: ", ""},
    {&PyExc_OverflowError, "", " is out of the 64-bit fraction range"},
    {&PyExc_RuntimeError,
     "PNG/JPEG output requires the `skia-image` feature; install `quorvel-scores-rs-skia-image` or "
     "build with `--features python,skia-image`",
     ""},
    {&PyExc_TypeError, "score is required when Drawing was created without one", ""},
    {&PyExc_RuntimeError, "Already borrowed", ""},
    {&PyExc_RuntimeError, "Already mutably borrowed", ""},
    {&PyExc_ValueError, "picture too large: ", "", OwnError::too_large},
    {nullptr, "", "", OwnError::music_meta},
    {&PyExc_ValueError, "", "", OwnError::style},
};
// Ties the table's length to the enum, so a kind added without a row fails to compile. The order
// of the rows is not checked.
static_assert(std::size(ERROR_FORMS) == static_cast<std::size_t>(ErrorKind::unresolved_style) + 1);

// The class the running module raises a form as: its own, or the table's type.
PyObject* type_of(const ErrorForm& form) {
    // For example, open_score in a module whose own[chart] is set raises that class. In the public
    // module every own entry is null, so it raises OSError.
    if (form.own != OwnError::none) {
        if (PyObject* own = module_errors().own[static_cast<int>(form.own)]) return own;
    }
    return form.type ? *form.type : nullptr;
}

}  // namespace

// For example, fraction_range with detail "x" gives the message "x is out of the 64-bit fraction
// range". This function always throws.
void raise(ErrorKind kind, std::string_view detail) {
    const ErrorForm& form = ERROR_FORMS[static_cast<std::size_t>(kind)];
    std::string message = form.prefix;
    message.append(detail).append(form.suffix);
    set_error(type_of(form), message);
    error_is_set();
}

void raise_pending_as(ErrorKind kind) {
    const ErrorForm& form = ERROR_FORMS[static_cast<std::size_t>(kind)];
    PyObject* type = type_of(form);
    // Where the table gives no type (music_meta without an own class), or the pending error is not
    // a conversion failure, it is thrown on unchanged.
    if (!type || !conversion_failed()) error_is_set();
    PyObject* exc_type = nullptr;
    PyObject* cause = nullptr;
    PyObject* tb = nullptr;
    PyErr_Fetch(&exc_type, &cause, &tb);
    PyErr_NormalizeException(&exc_type, &cause, &tb);
    Ref owned_type(exc_type);
    Ref owned_cause(cause);
    Ref owned_tb(tb);
    // Puts the traceback on the normalized cause, so the chained original still shows where it was
    // raised.
    if (tb && cause) PyException_SetTraceback(cause, tb);
    Ref text(require(PyObject_Str(cause)));
    Py_ssize_t len = 0;
    const char* s = require(PyUnicode_AsUTF8AndSize(text.get(), &len));
    std::string message = form.prefix;
    message.append(s, static_cast<std::size_t>(len)).append(form.suffix);
    // From here on the new exception is pending. PyException_SetCause steals a reference, so
    // release() hands over the cause's reference instead of leaving Ref to drop it.
    set_error(type, message);
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* exc = PyErr_GetRaisedException();
    PyException_SetCause(exc, owned_cause.release());
    PyErr_SetRaisedException(exc);
#else
    PyObject* t2 = nullptr;
    PyObject* v2 = nullptr;
    PyObject* tb2 = nullptr;
    PyErr_Fetch(&t2, &v2, &tb2);
    PyErr_NormalizeException(&t2, &v2, &tb2);
    PyException_SetCause(v2, owned_cause.release());
    PyErr_Restore(t2, v2, tb2);
#endif
    error_is_set();
}

// Must be called inside a catch block, because the bare throw rethrows the exception being
// handled. PythonErrorSet means the error was set where it happened, and bad_alloc becomes
// MemoryError.
void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (const PythonErrorSet&) {
        // already set where it happened
    } catch (const CheckFailure& e) {
        set_internal_error(e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        set_internal_error(e.what());
    } catch (...) {
        set_internal_error("unexpected internal failure");
    }
}

bool conversion_failed() {
    return PyErr_ExceptionMatches(PyExc_Exception) && !PyErr_ExceptionMatches(PyExc_MemoryError);
}

// Only a conversion failure is cleared. Anything else, such as KeyboardInterrupt, is thrown on as
// PythonErrorSet with the error still pending.
void clear_conversion_failure() {
    if (!conversion_failed()) error_is_set();
    PyErr_Clear();
}

void add_note(const char* name) {
    // Does nothing when no error is pending or when the pending one is not a conversion failure.
    if (!PyErr_Occurred() || !conversion_failed()) return;
    std::string text = "while processing '";
    text += name;
    text += "'";
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* exc = PyErr_GetRaisedException();
    if (exc) {
        Ref note(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        Ref r(note ? PyObject_CallMethod(exc, "add_note", "O", note.get()) : nullptr);
        // A failure to attach the note is cleared, so the original exception is put back
        // unchanged.
        if (!r) PyErr_Clear();
    }
    PyErr_SetRaisedException(exc);
#else
    PyObject* type = nullptr;
    PyObject* val = nullptr;
    PyObject* tb = nullptr;
    PyErr_Fetch(&type, &val, &tb);
    PyErr_NormalizeException(&type, &val, &tb);
    if (val) {
        if (tb) PyException_SetTraceback(val, tb);
        Ref note(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        Ref r(note ? PyObject_CallMethod(val, "add_note", "O", note.get()) : nullptr);
        if (!r) PyErr_Clear();
    }
    PyErr_Restore(type, val, tb);
#endif
}

}  // namespace qs::py
