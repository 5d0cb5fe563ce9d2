// quorvel_scores_cli._native: what its two files offer each other. Everything the
// module makes lives in its state, one per interpreter that imports it.
#pragma once

#include "python/failures.h"
#include "python/ref.h"

namespace qs::py::native {

// Error, its subclasses and InternalError (first: an entry point puts them in scope),
// and the two classes.
struct NativeState {
    ModuleErrors errors;
    PyObject* chart_type = nullptr;
    PyObject* page_type = nullptr;
};

extern PyModuleDef module_def;

NativeState& state_of_module(PyObject* module);
// The state of the module whose entry point runs; SystemError outside one.
NativeState& current_state();

PyType_Spec* chart_spec();
// Chart's static methods, for add_static_methods.
PyMethodDef* chart_static_methods_defs();
PyType_Spec* page_spec();

// _parameter_tables(): the parameter lists made from the tables, for the stub generator.
extern PyMethodDef TABLES_DEF;

}  // namespace qs::py::native
