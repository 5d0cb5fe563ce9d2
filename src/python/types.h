// The seven classes of quorvel_scores_rs: type objects made on first use, instances,
// and the conversions that check an argument's class.
#pragma once

#include "python/access.h"
#include "python/failures.h"
#include "python/object.h"

#include <utility>

#include "fraction/fraction.h"

namespace qs::py {

// The seven classes. Type objects are made on first use and kept for the process.
enum class Cls : int { Fraction = 0, Meta, Event, Score, Lyric, Rebase, Drawing };
inline constexpr int CLASS_COUNT = 7;

// Null with an exception set when the type cannot be created.
PyTypeObject* class_type(Cls cls);
const char* class_name(Cls cls);
// The module's InternalError; null with an exception set when it cannot be created.
PyObject* internal_error_type();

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
