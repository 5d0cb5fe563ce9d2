// The command's private extension module: its state, classes and exceptions.
#include "python/native/native.h"
#include "python/module_def.h"

#include "python/object.h"

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>

namespace qs::py::native {

// This is the state memory sized by module_def; exec_module constructs the NativeState in it.
NativeState& state_of_module(PyObject* module) { return *static_cast<NativeState*>(PyModule_GetState(module)); }

NativeState& current_state() {
    // In this module's library only its own entry points put errors in scope, and they
    // put those of their state.
    const ModuleErrors* errors = errors_in_scope();
    // No ModuleErrors in scope means no entry point of this module is running; the SystemError is
    // raised through error_is_set.
    if (!errors) {
        PyErr_SetString(PyExc_SystemError, "quorvel_scores_cli._native used outside its entry points");
        error_is_set();
    }
    // The cast is valid because errors is the first member of a standard-layout NativeState, so
    // its address is also the state's address.
    return *reinterpret_cast<NativeState*>(const_cast<ModuleErrors*>(errors));
}
static_assert(std::is_standard_layout_v<NativeState>, "the scope's errors are the state's first member");

namespace {

// The exceptions by OwnError, with their names and docs: Error derives from Exception,
// the others from Error.
struct ErrorClass {
    OwnError own;
    const char* name;
    const char* doc;
};

// Error must stay first, because each later class reads the base class from st.errors.own while
// the loop runs.
constexpr ErrorClass ERROR_CLASSES[] = {
    {OwnError::base, "Error", "A failure of the chart or the picture the command asked for."},
    {OwnError::chart, "ChartError", "The chart cannot be read: the file, its encoding or its content."},
    {OwnError::rebase, "RebaseError", "The rebase description is not valid."},
    {OwnError::music_meta, "MusicMetaError", "The contents of the music_meta dict are not what a drawing takes."},
    {OwnError::too_large, "TooLargeError", "The picture is beyond the drawing's work budget."},
    {OwnError::style, "StyleError",
     "The style sheet uses a custom property no rule defines, so the renderer's form cannot be written."},
    {OwnError::internal, "InternalError",
     "A failed internal check; the call was abandoned and left no partial result."},
};
// There is one row for each OwnError value.
static_assert(std::size(ERROR_CLASSES) == OWN_ERROR_COUNT);

// PyModule_AddObjectRef does not take the caller's reference, so the state keeps its own reference
// to the type.
void add_type(PyObject* module, const char* name, PyObject* type) {
    require(PyModule_AddObjectRef(module, name, type) == 0);
}

int exec_module(PyObject* module) {
    // Placement new builds the state in the module's memory. The scope makes failures during setup
    // use this state's error classes, and guarded turns any such failure into -1.
    NativeState& st = *new (PyModule_GetState(module)) NativeState{};
    ErrorsInScope scope(st.errors);
    return guarded<int>(-1, [&]() -> int {
        st.chart_type = require(PyType_FromModuleAndSpec(module, chart_spec(), nullptr));
        // The static methods are added before the type is published with add_type, while no other
        // code can see it yet.
        add_static_methods(reinterpret_cast<PyTypeObject*>(st.chart_type), chart_static_methods_defs());
        add_type(module, "Chart", st.chart_type);
        st.page_type = require(PyType_FromModuleAndSpec(module, page_spec(), nullptr));
        add_type(module, "Page", st.page_type);
        for (const ErrorClass& c : ERROR_CLASSES) {
            const std::string qualified = std::string("quorvel_scores_cli._native.") + c.name;
            PyObject* base =
                c.own == OwnError::base ? PyExc_Exception : st.errors.own[static_cast<int>(OwnError::base)];
            PyObject* made = require(PyErr_NewExceptionWithDoc(qualified.c_str(), c.doc, base, nullptr));
            st.errors.own[static_cast<int>(c.own)] = made;
            add_type(module, c.name, made);
        }
        // internal is an alias of own[internal] and holds no reference of its own, so traverse and
        // clear handle only the own array.
        st.errors.internal = st.errors.own[static_cast<int>(OwnError::internal)];
        Ref module_name(require(PyModule_GetNameObject(module)));
        // The tables function is bound with the module as self, and the module's name becomes its
        // __module__.
        Ref tables(require(PyCFunction_NewEx(&TABLES_DEF, module, module_name.get())));
        require(PyModule_AddObjectRef(module, TABLES_DEF.ml_name, tables.get()) == 0);
        require(PyModule_AddFunctions(module, CHECK_FUNCTIONS) == 0);
        return 0;
    });
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
    NativeState* st = static_cast<NativeState*>(PyModule_GetState(module));
    // The state is null when it was never allocated, and then there is nothing to visit.
    if (!st) return 0;
    Py_VISIT(st->chart_type);
    Py_VISIT(st->page_type);
    for (PyObject* e : st->errors.own) Py_VISIT(e);
    return 0;
}

int clear_module(PyObject* module) {
    NativeState* st = static_cast<NativeState*>(PyModule_GetState(module));
    if (!st) return 0;
    Py_CLEAR(st->chart_type);
    Py_CLEAR(st->page_type);
    for (PyObject*& e : st->errors.own) Py_CLEAR(e);
    // The alias is reset without Py_CLEAR because its reference was already released through own.
    st->errors.internal = nullptr;
    return 0;
}

using Parts = ModuleParts<exec_module, clear_module>;

}  // namespace

// Giving sizeof(NativeState) as the size makes Python allocate one state per module object;
// exec_module and clear_module come from Parts.
PyModuleDef module_def =
    Parts::definition("quorvel_scores_cli._native",
                      "What the quorvel-scores command draws with: charts read and re-timed, pictures with their page facts.",
                      static_cast<Py_ssize_t>(sizeof(NativeState)), traverse_module);

}  // namespace qs::py::native

namespace qs::py {

// The anchor may be the module itself, a type or an instance. A type or instance is traced through
// PyType_GetModuleByDef, which sets an exception when no such module is found.
const ModuleErrors* errors_of(PyObject* anchor) {
    PyObject* module = anchor;
    if (!PyModule_Check(anchor)) {
        PyTypeObject* tp = PyType_Check(anchor) ? reinterpret_cast<PyTypeObject*>(anchor) : Py_TYPE(anchor);
        module = PyType_GetModuleByDef(tp, &native::module_def);
        if (!module) return nullptr;
    }
    // This rejects a module object that belongs to another extension.
    if (PyModule_GetDef(module) != &native::module_def) {
        PyErr_SetString(PyExc_SystemError, "not a quorvel_scores_cli._native entry point");
        return nullptr;
    }
    return &native::state_of_module(module).errors;
}

}  // namespace qs::py

// Multi-phase initialization: this only returns the definition, and exec_module runs later for
// each module object that is created.
PyMODINIT_FUNC PyInit__native(void) { return PyModuleDef_Init(&qs::py::native::module_def); }
