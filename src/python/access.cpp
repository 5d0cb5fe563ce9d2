/*
 * Takes the per-object access word. The value -1 means one exclusive holder, 0 means free, and n >
 * 0 means n shared readers.
 */
#include "python/access.h"

#include "python/failures.h"

namespace qs::py {

void SharedAccess::take(PyObject* o) {
    AccessWord& w = access_of(o);
    Py_ssize_t seen = w.load(std::memory_order_acquire);
    for (;;) {
        // On failure, compare_exchange_weak reloads `seen`, so a writer that arrives between tries
        // is still refused here.
        if (seen < 0) raise(ErrorKind::mutably_borrowed);
        if (w.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_acquire)) {
            word_ = &w;
            return;
        }
    }
}

void ExclusiveAccess::take(PyObject* o) {
    AccessWord& w = access_of(o);
    Py_ssize_t expected = 0;
    // Succeeds only from 0: any reader or writer refuses it.
    if (!w.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed))
        raise(ErrorKind::borrowed);
    word_ = &w;
}

}  // namespace qs::py
