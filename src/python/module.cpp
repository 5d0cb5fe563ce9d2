// Module entry: multi-phase initialisation registering the fifteen attributes; what it
// makes lives in its state, one per interpreter that imports it.
#include "python/classes.h"
#include "python/module_def.h"

#include <new>

// The package version; the build passes it, this is for builds that do not.
#ifndef QS_VERSION
#define QS_VERSION "0.1.0"
#endif

namespace qs::py {

namespace {

// Appends the name to __all__ (made on the first registration), then sets the attribute.
void register_name(PyObject* module, const char* name, PyObject* value) {
    Ref owned(require(value));
    Ref all_ref(PyObject_GetAttrString(module, "__all__"));
    if (!all_ref) {
        require(PyErr_ExceptionMatches(PyExc_AttributeError) != 0);
        PyErr_Clear();
        all_ref = Ref(require(PyList_New(0)));
        require(PyModule_AddObjectRef(module, "__all__", all_ref.get()) == 0);
    }
    Ref text(require(PyUnicode_FromString(name)));
    if (!PyList_Check(all_ref.get())) {
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
        error_is_set();
    }
    require(PyList_Append(all_ref.get(), text.get()) == 0);
    require(PyModule_AddObjectRef(module, name, owned.get()) == 0);
}

int exec_module(PyObject* module) {
    ModuleState& st = *new (PyModule_GetState(module)) ModuleState{};
    ErrorsInScope scope(st.errors);
    return guarded<int>(-1, [&]() -> int {
        // Not a module attribute: a failed internal check is no error a caller handles.
        st.errors.internal = require(PyErr_NewExceptionWithDoc(
            "quorvel_scores_rs.InternalError",
            "A failed internal check; the call was abandoned and left no partial result.", PyExc_BaseException,
            nullptr));
        for (int i = 0; i < CLASS_COUNT; ++i) {
            const Cls cls = static_cast<Cls>(i);
            PyObject* tp = require(PyType_FromModuleAndSpec(module, class_spec(cls), nullptr));
            st.types[i] = tp;
            if (PyMethodDef* statics = class_static_methods(cls)) {
                add_static_methods(reinterpret_cast<PyTypeObject*>(tp), statics);
            }
            register_name(module, class_name(cls), Py_NewRef(tp));
        }
        Ref module_name(require(PyModule_GetNameObject(module)));
        for (int i = 0; i < FUNCTION_COUNT; ++i) {
            PyMethodDef* def = &FUNCTION_DEFS[i];
            register_name(module, def->ml_name, PyCFunction_NewEx(def, module, module_name.get()));
        }
        // A dunder, so outside __all__ and the public names dir() lists.
        require(PyModule_AddStringConstant(module, "__version__", QS_VERSION) == 0);
        return 0;
    });
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
    auto* st = static_cast<ModuleState*>(PyModule_GetState(module));
    if (!st) return 0;
    for (PyObject* tp : st->types) Py_VISIT(tp);
    Py_VISIT(st->errors.internal);
    return 0;
}

int clear_module(PyObject* module) {
    auto* st = static_cast<ModuleState*>(PyModule_GetState(module));
    if (!st) return 0;
    for (PyObject*& tp : st->types) Py_CLEAR(tp);
    Py_CLEAR(st->errors.internal);
    return 0;
}

using Parts = ModuleParts<exec_module, clear_module>;

}  // namespace

PyModuleDef module_def =
    Parts::definition("quorvel_scores_rs", "", static_cast<Py_ssize_t>(sizeof(ModuleState)), traverse_module);

}  // namespace qs::py

PyMODINIT_FUNC PyInit_quorvel_scores_rs(void) { return PyModuleDef_Init(&qs::py::module_def); }
