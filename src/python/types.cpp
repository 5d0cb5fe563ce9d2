/*
 * Maps each of the seven classes to its name, type spec and static methods, and finds a module's
 * state either from an object or from the errors an entry point put in scope. class_type,
 * new_object and the argument conversions find their class through current_state, so they work
 * only inside an entry point. arg_fraction and arg_instance test exact types, then take the
 * caller's access on the value before reading it.
 */
#include "python/types.h"

#include "python/classes.h"

#include <optional>
#include <type_traits>

namespace qs::py {

namespace {

// Indexed by the Cls value, so the order must follow the enum's, from Fraction at 0 to Drawing at
// 6.
const char* const CLASS_NAMES[CLASS_COUNT] = {"Fraction", "Meta", "Event", "Score",
                                              "Lyric", "Rebase", "Drawing"};

// With standard layout, the state and its first member share an address, which is what lets
// current_state cast the scope's errors back to the whole state.
static_assert(std::is_standard_layout_v<ModuleState>, "the scope's errors are the state's first member");

}  // namespace

const char* class_name(Cls cls) { return CLASS_NAMES[static_cast<int>(cls)]; }

PyType_Spec* class_spec(Cls cls) {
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

PyMethodDef* class_static_methods(Cls cls) {
    switch (cls) {
        case Cls::Score: return score_static_methods_defs();
        case Cls::Lyric: return lyric_static_methods_defs();
        case Cls::Rebase: return rebase_static_methods_defs();
        default: return nullptr;
    }
}

const ModuleErrors* errors_of(PyObject* anchor) {
    PyObject* module = anchor;
    // An instance or a type leads to the module through its class; PyType_GetModuleByDef sets an
    // error when no class in the MRO belongs to this module.
    if (!PyModule_Check(anchor)) {
        PyTypeObject* tp = PyType_Check(anchor) ? reinterpret_cast<PyTypeObject*>(anchor) : Py_TYPE(anchor);
        module = PyType_GetModuleByDef(tp, &module_def);
        if (!module) return nullptr;
    }
    // This check matters for a module passed in directly, since a module found by its definition
    // already matches.
    if (PyModule_GetDef(module) != &module_def) {
        PyErr_SetString(PyExc_SystemError, "not a quorvel_scores_rs entry point");
        return nullptr;
    }
    return &static_cast<ModuleState*>(PyModule_GetState(module))->errors;
}

ModuleState& current_state() {
    // In this module's library only its own entry points put errors in scope, and they
    // put those of their state.
    const ModuleErrors* errors = errors_in_scope();
    if (!errors) {
        PyErr_SetString(PyExc_SystemError, "quorvel_scores_rs used outside its entry points");
        error_is_set();
    }
    return *reinterpret_cast<ModuleState*>(const_cast<ModuleErrors*>(errors));
}

PyTypeObject* class_type(Cls cls) {
    return reinterpret_cast<PyTypeObject*>(current_state().types[static_cast<int>(cls)]);
}

Fraction arg_fraction(PyObject* value) {
    PyTypeObject* fraction_tp = require(class_type(Cls::Fraction));
    // The test is on the exact type; the class has no Py_TPFLAGS_BASETYPE, so there are no
    // subclasses to accept.
    if (Py_TYPE(value) == fraction_tp) {
        SharedAccess access;
        access.take(value);
        return value_of<Fraction>(value);
    }
    {
        // A genuine -1 is told from a failure only by the pending error, so -1 becomes
        // from_integer(-1).
        long long n = PyLong_AsLongLong(value);
        if (!(n == -1 && PyErr_Occurred())) return from_integer(n);
        clear_conversion_failure();
    }
    {
        // An int too large for long long, such as 2**70, fails the step above and arrives here as
        // a float.
        double x = PyFloat_CheckExact(value) ? PyFloat_AS_DOUBLE(value) : PyFloat_AsDouble(value);
        if (!(x == -1.0 && PyErr_Occurred())) return from_float(x);
        clear_conversion_failure();
    }
    // Text such as "3/4" gets here only after both numeric conversions fail; a str that cannot be
    // encoded falls through to the TypeError.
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
