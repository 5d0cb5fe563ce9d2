// Module entry: multi-phase initialisation registering the fifteen attributes.
#include "python/classes.h"

// The package version; the build passes it, this is for builds that do not.
#ifndef QS_VERSION
#define QS_VERSION "0.1.0"
#endif

namespace qs::py {

namespace {

// The type objects are process-wide, so the module lives in one interpreter only.
std::atomic<std::int64_t> g_owner_interpreter{-1};

void claim_interpreter() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    require(id >= 0);
    std::int64_t expected = -1;
    if (g_owner_interpreter.compare_exchange_strong(expected, id) || expected == id) return;
    PyErr_SetString(PyExc_ImportError, "quorvel_scores_rs can be loaded in one interpreter per process only");
    error_is_set();
}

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
    return guarded<int>(-1, [&]() -> int {
        claim_interpreter();
        for (int i = 0; i < CLASS_COUNT; ++i) {
            const Cls cls = static_cast<Cls>(i);
            PyTypeObject* tp = require(class_type(cls));
            Py_INCREF(tp);
            register_name(module, class_name(cls), reinterpret_cast<PyObject*>(tp));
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

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#ifdef Py_mod_multiple_interpreters
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "quorvel_scores_rs",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace qs::py

PyMODINIT_FUNC PyInit_quorvel_scores_rs(void) { return PyModuleDef_Init(&qs::py::module_def); }
