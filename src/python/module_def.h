// What both modules declare alike: their slots (the exec function, support for an own
// GIL per interpreter and for running without the GIL) and freeing the state by clearing it.
#pragma once

#include "python/ref.h"

namespace qs::py {

template <int (*Exec)(PyObject*), int (*Clear)(PyObject*)>
struct ModuleParts {
    static void free(void* module) { Clear(static_cast<PyObject*>(module)); }

    static inline PyModuleDef_Slot slots[] = {
        {Py_mod_exec, reinterpret_cast<void*>(Exec)},
#ifdef Py_mod_multiple_interpreters
        {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
#ifdef Py_mod_gil
        {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
        {0, nullptr},
    };

    static PyModuleDef definition(const char* name, const char* doc, Py_ssize_t state_size,
                                  traverseproc traverse) {
        return {PyModuleDef_HEAD_INIT, name, doc, state_size, nullptr, slots, traverse, Clear, free};
    }
};

}  // namespace qs::py
