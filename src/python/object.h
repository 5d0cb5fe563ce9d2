// The object layout every class of both modules shares (the access state, then the
// owned core value), making and freeing instances, and the entry point that holds an
// object's access around its body.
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

// Method tables store every entry point as PyCFunction.

// One entry point reading (or, with ExclusiveAccess, changing) an object's value:
// the access is taken for the body and let go after it.
template <class T, class Access = SharedAccess, class F>
PyObject* with_value(PyObject* self, F&& body) {
    return guarded(self, [&]() -> PyObject* {
        Access access;
        access.take(self);
        return body(value_of<T>(self));
    });
}

// Static methods that know their class: a static method declared in a type's method
// table is given null, so it could not find its module's state. These are ordinary functions
// (STATIC_METHOD_FLAGS) bound to the class and put in its dict as static methods while
// the type is still private to the caller; each is given the class as its first
// argument. Raises on failure.
inline constexpr int STATIC_METHOD_FLAGS = METH_FASTCALL | METH_KEYWORDS;

inline void add_static_methods(PyTypeObject* type, PyMethodDef* defs) {
    for (PyMethodDef* def = defs; def->ml_name; ++def) {
        Ref function(require(PyCFunction_NewEx(def, reinterpret_cast<PyObject*>(type), nullptr)));
        Ref method(require(PyStaticMethod_New(function.get())));
        require(PyDict_SetItemString(type->tp_dict, def->ml_name, method.get()) == 0);
    }
    PyType_Modified(type);
}

}  // namespace qs::py
