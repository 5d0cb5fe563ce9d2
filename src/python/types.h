// The seven classes: object layout, type objects made on first use, instances.
#pragma once

#include "python/access.h"
#include "python/failures.h"

#include <new>
#include <type_traits>
#include <utility>

namespace qs::py {

template <class T>
struct Object {
    ObjectHead head;
    T value;
};

template <class T>
T& value_of(PyObject* o) {
    return reinterpret_cast<Object<T>*>(o)->value;
}

// The seven classes. Type objects are made on first use and kept for the process.
enum class Cls : int { Fraction = 0, Meta, Event, Score, Lyric, Rebase, Drawing };
inline constexpr int CLASS_COUNT = 7;

// Null with an exception set when the type cannot be created.
PyTypeObject* class_type(Cls cls);
const char* class_name(Cls cls);
// The module's InternalError; null with an exception set when it cannot be created.
PyObject* internal_error_type();

template <class T>
void dealloc_object(PyObject* o) {
    auto* obj = reinterpret_cast<Object<T>*>(o);
    obj->value.~T();
    obj->head.access.~AccessWord();
    PyTypeObject* tp = Py_TYPE(o);
    tp->tp_free(o);
    Py_DECREF(tp);
}

// Allocates an instance of `tp` owning `value`. Null with an exception set on failure.
template <class T>
PyObject* new_object_of(PyTypeObject* tp, T&& value) {
    using V = std::decay_t<T>;
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) return nullptr;
    auto* obj = reinterpret_cast<Object<V>*>(o);
    new (&obj->head.access) AccessWord(0);
    try {
        new (&obj->value) V(std::forward<T>(value));
    } catch (...) {
        // The value was never built: free the memory without running its destructor.
        obj->head.access.~AccessWord();
        tp->tp_free(o);
        Py_DECREF(tp);
        throw;
    }
    return o;
}

template <class T>
PyObject* new_object(Cls cls, T&& value) {
    PyTypeObject* tp = class_type(cls);
    if (!tp) return nullptr;
    return new_object_of(tp, std::forward<T>(value));
}

// Method tables store every entry point as PyCFunction.

// One entry point reading (or, with ExclusiveAccess, changing) an object's value:
// the access is taken for the body and let go after it.
template <class T, class Access = SharedAccess, class F>
PyObject* with_value(PyObject* self, F&& body) {
    return guarded([&]() -> PyObject* {
        Access access;
        access.take(self);
        return body(value_of<T>(self));
    });
}

}  // namespace qs::py
