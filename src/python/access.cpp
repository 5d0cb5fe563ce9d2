#include "python/access.h"


namespace qs::py {

bool SharedAccess::take(PyObject* o) {
    AccessWord& w = access_of(o);
    Py_ssize_t seen = w.load(std::memory_order_acquire);
    for (;;) {
        if (seen < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
        if (w.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_acquire)) {
            word_ = &w;
            return true;
        }
    }
}

bool ExclusiveAccess::take(PyObject* o) {
    AccessWord& w = access_of(o);
    Py_ssize_t expected = 0;
    if (!w.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed)) {
        PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        return false;
    }
    word_ = &w;
    return true;
}

}  // namespace qs::py
