#include "python/failures.h"

#include <exception>
#include <new>

#include "common/check.h"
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

void set_error_from_current_exception() noexcept {
    try {
        throw;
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


PyObject* noted(const char* name) {
    if (!PyErr_Occurred()) return nullptr;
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
    return nullptr;
}

int noted_int(const char* name) {
    noted(name);
    return -1;
}

}  // namespace qs::py
