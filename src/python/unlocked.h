// Core work with the interpreter lock released, so other Python threads run meanwhile.
#pragma once

#include "python/ref.h"

namespace qs::py {

// Releases the interpreter lock for its lifetime and takes it again on every way out,
// exceptions included. Nothing in its scope may touch a Python object: only core work
// on values converted before (the core is Python-free). Only entry points that hold no
// module object use it; methods keep the lock, so threads sharing an object see one
// call at a time.
class Unlocked {
public:
    Unlocked() : state_(PyEval_SaveThread()) {}
    ~Unlocked() { PyEval_RestoreThread(state_); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

    // Runs `body` with the lock taken again, then releases it again.
    template <class F>
    decltype(auto) locked(F&& body) {
        PyEval_RestoreThread(state_);
        struct Release {
            PyThreadState*& state;
            ~Release() { state = PyEval_SaveThread(); }
        } release{state_};
        return body();
    }

private:
    PyThreadState* state_;
};

// `body()` with the lock released.
template <class F>
auto unlocked(F&& body) -> decltype(body()) {
    Unlocked released;
    return body();
}

}  // namespace qs::py
