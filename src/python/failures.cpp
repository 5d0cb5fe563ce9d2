#include "python/failures.h"

#include <exception>
#include <new>
#include <string>

#include "python/types.h"

namespace qs::py {

void set_internal_error(const char* message) {
    PyObject* tp = internal_error_type();
    if (!tp) return;  // the creation failure stays set
    PyErr_SetString(tp, message);
}

void set_error(PyObject* type, std::string_view message) {
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

namespace {

// How an error of each kind is raised: its type and the text around the detail.
struct ErrorForm {
    PyObject* const* type;
    const char* prefix;
    const char* suffix;
};

// In the order of ErrorKind.
const ErrorForm ERROR_FORMS[] = {
    {&PyExc_OSError, "Failed to open score: ", ""},
    {&PyExc_OSError, "Failed to open SUS score: ", ""},
    {&PyExc_OSError, "Failed to open JSON score: ", ""},
    {&PyExc_ValueError, "Invalid score JSON: ", ""},
    {&PyExc_ValueError, "Invalid JSON: ", ""},
    {&PyExc_ValueError, "Invalid rebase dict: ", ""},
    {&PyExc_ValueError, "Invalid rebase JSON: ", ""},
    {&PyExc_OSError, "Failed to read file object: ", ""},
    {&PyExc_OverflowError, "", " is out of the 64-bit fraction range"},
    {&PyExc_RuntimeError,
     "PNG/JPEG output requires the `skia-image` feature; install `quorvel-scores-rs-skia-image` or "
     "build with `--features python,skia-image`",
     ""},
    {&PyExc_TypeError, "score is required when Drawing was created without one", ""},
    {&PyExc_RuntimeError, "Already borrowed", ""},
    {&PyExc_RuntimeError, "Already mutably borrowed", ""},
    {&PyExc_ValueError, "picture too large: ", ""},
};
static_assert(std::size(ERROR_FORMS) == static_cast<std::size_t>(ErrorKind::too_large) + 1);

}  // namespace

void raise(ErrorKind kind, std::string_view detail) {
    const ErrorForm& form = ERROR_FORMS[static_cast<std::size_t>(kind)];
    std::string message = form.prefix;
    message.append(detail).append(form.suffix);
    set_error(*form.type, message);
    error_is_set();
}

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

void clear_conversion_failure() {
    if (!conversion_failed()) error_is_set();
    PyErr_Clear();
}

void add_note(const char* name) {
    if (!PyErr_Occurred() || !conversion_failed()) return;
    std::string text = "while processing '";
    text += name;
    text += "'";
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* exc = PyErr_GetRaisedException();
    if (exc) {
        Ref note(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        Ref r(note ? PyObject_CallMethod(exc, "add_note", "O", note.get()) : nullptr);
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
