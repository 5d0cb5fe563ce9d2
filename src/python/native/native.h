// quorvel_scores_cli._native: what its two files offer each other. Everything the
// module makes lives in its state, one per interpreter that imports it.
#pragma once

#include "python/arguments.h"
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

// qualified name -> (module, whether it is a method, how many may be given by position,
// [(name, shown default, stub type)]).
template <class Args>
inline void describe(PyObject* tables, const char* module, const Signature<Args>& sig) {
    Ref rows(require(PyList_New(0)));
    for (const Param<Args>& p : sig.params) {
        Ref row(require(Py_BuildValue("(szs)", p.name, p.shown_default, p.stub_type ? p.stub_type : "")));
        require(PyList_Append(rows.get(), row.get()) == 0);
    }
    Ref described(require(Py_BuildValue("(sOnO)", module, sig.method ? Py_True : Py_False,
                                    static_cast<Py_ssize_t>(sig.positional), rows.get())));
    require(PyDict_SetItemString(tables, sig.qualified, described.get()) == 0);
}

// check_file and check_text (check.cpp), and their rows for _parameter_tables().
extern PyMethodDef CHECK_FUNCTIONS[];
void describe_check_tables(PyObject* tables);
// Chart.facts().
PyObject* chart_facts_method(PyObject* self, PyObject*);

}  // namespace qs::py::native
