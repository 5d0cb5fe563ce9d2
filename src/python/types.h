// The seven classes of quorvel_scores_rs: type objects made on first use, instances,
// and the conversions that check an argument's class.
#pragma once

#include "python/access.h"
#include "python/failures.h"
#include "python/object.h"

#include <utility>

#include "fraction/fraction.h"

namespace qs::py {

// The seven classes. Their type objects live in the module's state, one per
// interpreter that imports the module.
enum class Cls : int { Fraction = 0, Meta, Event, Score, Lyric, Rebase, Drawing };
inline constexpr int CLASS_COUNT = 7;

// What the module makes for itself: its InternalError (in `errors`, first, which is
// what an entry point puts in scope) and its classes.
struct ModuleState {
    ModuleErrors errors;
    PyObject* types[CLASS_COUNT] = {};
};

extern PyModuleDef module_def;

// The state of the module whose entry point runs; SystemError outside one.
ModuleState& current_state();
// The class in the running module's state (PythonErrorSet outside an entry point).
PyTypeObject* class_type(Cls cls);
const char* class_name(Cls cls);
PyType_Spec* class_spec(Cls cls);
// The class's static methods, or null when it has none.
PyMethodDef* class_static_methods(Cls cls);

template <class T>
PyObject* new_object(Cls cls, T&& value) {
    PyTypeObject* tp = class_type(cls);
    if (!tp) return nullptr;
    return new_object_of(tp, std::forward<T>(value));
}

// A Fraction, an integer, a float or a text such as "3/4"; TypeError for anything else.
Fraction arg_fraction(PyObject* value);
// Checks the class and takes the access.
PyObject* arg_instance(PyObject* value, Cls cls, SharedAccess& access);
PyObject* arg_instance(PyObject* value, Cls cls, ExclusiveAccess& access);

}  // namespace qs::py
