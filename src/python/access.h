// The per-object access state: shared readers or one exclusive holder, refused (not
// waited for) when taken.
#pragma once

#include "python/ref.h"

#include <atomic>

namespace qs::py {

// Object layout shared by the seven classes: the access state sits right after the
// object header, the owned core value after it.
using AccessWord = std::atomic<Py_ssize_t>;

struct ObjectHead {
    PyObject ob_base;
    AccessWord access;
};

inline AccessWord& access_of(PyObject* o) { return reinterpret_cast<ObjectHead*>(o)->access; }

// Shared access: any number of readers, refused while a writer holds the object.
class SharedAccess {
public:
    SharedAccess() = default;
    SharedAccess(const SharedAccess&) = delete;
    SharedAccess& operator=(const SharedAccess&) = delete;
    ~SharedAccess() { release(); }
    // Raises "Already mutably borrowed" while a writer holds the object.
    void take(PyObject* o);
    void release() {
        if (word_) word_->fetch_sub(1, std::memory_order_release);
        word_ = nullptr;
    }

private:
    AccessWord* word_ = nullptr;
};

// Exclusive access: one holder, refused while anyone else holds the object.
class ExclusiveAccess {
public:
    ExclusiveAccess() = default;
    ExclusiveAccess(const ExclusiveAccess&) = delete;
    ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;
    ~ExclusiveAccess() { release(); }
    // Raises "Already borrowed" while anyone else holds the object.
    void take(PyObject* o);
    void release() {
        if (word_) word_->store(0, std::memory_order_release);
        word_ = nullptr;
    }

private:
    AccessWord* word_ = nullptr;
};

}  // namespace qs::py
