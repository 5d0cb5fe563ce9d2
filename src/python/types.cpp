#include "python/types.h"

#include "python/classes.h"

#include <optional>

namespace qs::py {

namespace {

std::atomic<PyObject*> g_types[CLASS_COUNT];
std::atomic<PyObject*> g_internal_error{nullptr};

const char* const CLASS_NAMES[CLASS_COUNT] = {"Fraction", "Meta", "Event", "Score",
                                              "Lyric", "Rebase", "Drawing"};

PyType_Spec* spec_of(Cls cls) {
    switch (cls) {
        case Cls::Fraction: return fraction_spec();
        case Cls::Meta: return meta_spec();
        case Cls::Event: return event_spec();
        case Cls::Score: return score_spec();
        case Cls::Lyric: return lyric_spec();
        case Cls::Rebase: return rebase_spec();
        case Cls::Drawing: return drawing_spec();
    }
    return nullptr;
}

// Keeps the first object stored in `slot`; the loser of a race is released.
PyObject* publish_once(std::atomic<PyObject*>& slot, PyObject* made) {
    PyObject* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    Py_DECREF(made);
    return expected;
}

}  // namespace

const char* class_name(Cls cls) { return CLASS_NAMES[static_cast<int>(cls)]; }

PyTypeObject* class_type(Cls cls) {
    std::atomic<PyObject*>& slot = g_types[static_cast<int>(cls)];
    PyObject* tp = slot.load(std::memory_order_acquire);
    if (tp) return reinterpret_cast<PyTypeObject*>(tp);
    PyObject* made = PyType_FromSpec(spec_of(cls));
    if (!made) return nullptr;
    return reinterpret_cast<PyTypeObject*>(publish_once(slot, made));
}

const ModuleErrors& errors_outside_scope() {
    // Every kind as the table says; InternalError made on first use.
    thread_local ModuleErrors errors;
    errors.internal = internal_error_type();
    return errors;
}

PyObject* internal_error_type() {
    PyObject* tp = g_internal_error.load(std::memory_order_acquire);
    if (tp) return tp;
    PyObject* made = PyErr_NewExceptionWithDoc(
        "quorvel_scores_rs.InternalError",
        "A failed internal check; the call was abandoned and left no partial result.",
        PyExc_BaseException, nullptr);
    if (!made) return nullptr;
    return publish_once(g_internal_error, made);
}

Fraction arg_fraction(PyObject* value) {
    PyTypeObject* fraction_tp = require(class_type(Cls::Fraction));
    if (Py_TYPE(value) == fraction_tp) {
        SharedAccess access;
        access.take(value);
        return value_of<Fraction>(value);
    }
    {
        long long n = PyLong_AsLongLong(value);
        if (!(n == -1 && PyErr_Occurred())) return from_integer(n);
        clear_conversion_failure();
    }
    {
        double x = PyFloat_CheckExact(value) ? PyFloat_AS_DOUBLE(value) : PyFloat_AsDouble(value);
        if (!(x == -1.0 && PyErr_Occurred())) return from_float(x);
        clear_conversion_failure();
    }
    if (PyUnicode_Check(value)) {
        Py_ssize_t len = 0;
        const char* s = PyUnicode_AsUTF8AndSize(value, &len);
        if (s) {
            std::optional<Fraction> parsed = parse(std::string_view(s, static_cast<std::size_t>(len)));
            if (parsed) return *parsed;
        } else {
            clear_conversion_failure();
        }
    }
    set_error(PyExc_TypeError, "expected a Fraction-compatible value");
    error_is_set();
}

namespace {
template <class Access>
PyObject* instance_with(PyObject* value, Cls cls, Access& access) {
    PyTypeObject* tp = require(class_type(cls));
    if (Py_TYPE(value) != tp) not_instance(value, class_name(cls));
    access.take(value);
    return value;
}
}  // namespace

PyObject* arg_instance(PyObject* value, Cls cls, SharedAccess& access) {
    return instance_with(value, cls, access);
}

PyObject* arg_instance(PyObject* value, Cls cls, ExclusiveAccess& access) {
    return instance_with(value, cls, access);
}

}  // namespace qs::py
