// Fraction, Meta and Event: small immutable values carried out of the core.
#include "python/classes.h"

#include <array>

namespace qs::py {

namespace {

// ---------------------------------------------------------------------------
// Fraction

struct FractionArgs {
    // Filled by the converters in NEW_PARAMS; this default of 1 matches the default text that
    // table shows for the denominator.
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};
struct BoundArgs {
    std::int64_t bound = 1000000;
};

// With None the default is kept, so limit_denominator(None) bounds the denominator by 1000000.
void bound_arg(PyObject* value, BoundArgs& out) {
    if (value != Py_None) out.bound = arg_int64(value);
}

constexpr Param<FractionArgs> NEW_PARAMS[] = {
    {"numerator", nullptr, Into<FractionArgs>::set<&FractionArgs::numerator, arg_int64>},
    {"denominator", "1", Into<FractionArgs>::set<&FractionArgs::denominator, arg_int64>},
};
constexpr Param<BoundArgs> LIMIT_PARAMS[] = {{"max_denominator", nullptr, bound_arg}};
constexpr Signature<FractionArgs> NEW_SIG{"Fraction.__new__", false, NEW_PARAMS};
constexpr Signature<BoundArgs> LIMIT_SIG{"Fraction.limit_denominator", true, LIMIT_PARAMS};

// Both arguments pass through arg_int64 before any object is made, so a bad argument raises first,
// and Fraction(3) takes its denominator from the default of 1.
PyObject* fraction_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded(reinterpret_cast<PyObject*>(type), [&]() -> PyObject* {
        FractionArgs a;
        collect<NEW_SIG>(args, kwargs).convert(a);
        return new_object_of(type, Fraction(a.numerator, a.denominator));
    });
}

template <class F>
PyObject* with_fraction(PyObject* self, F&& body) {
    return with_value<Fraction>(self, std::forward<F>(body));
}

// The getters read the stored Fraction through with_value and build a fresh int on each access.
PyObject* fraction_numerator(PyObject* self, void*) {
    return with_fraction(self, [](const Fraction& f) { return PyLong_FromLongLong(f.numerator); });
}

PyObject* fraction_denominator(PyObject* self, void*) {
    return with_fraction(self, [](const Fraction& f) { return PyLong_FromLongLong(f.denominator); });
}

PyObject* fraction_float(PyObject* self) {
    return with_fraction(self, [](const Fraction& f) { return PyFloat_FromDouble(to_float(f)); });
}

// This serves as both str and repr, so repr of a Fraction shows the same text as str.
PyObject* fraction_str(PyObject* self) {
    return with_fraction(self, [](const Fraction& f) { return to_str(to_text(f)); });
}

PyObject* fraction_limit_denominator(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
    return guarded(self, [&]() -> PyObject* {
        SharedAccess access;
        BoundArgs a;
        // Binding takes shared access on self, and the value is read while that access is still
        // held, until the lambda returns.
        bind_holding<LIMIT_SIG>(access, self, args, nargs, kwnames, a);
        return new_fraction(limit_denominator(value_of<Fraction>(self), a.bound));
    });
}

// These strings must be defined before the tables below, which keep their c_str pointers: within
// one file, dynamic initialization runs in order of definition, and the pointers must stay valid
// for the types' whole life.
const std::string LIMIT_DOC = doc_of(LIMIT_SIG);
const std::string NEW_DOC = doc_of(NEW_SIG);

PyMethodDef fraction_methods[] = {
    {"limit_denominator", cfunc(fraction_limit_denominator),
     METH_FASTCALL | METH_KEYWORDS, LIMIT_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef fraction_getset[] = {
    {"numerator", fraction_numerator, nullptr, nullptr, nullptr},
    {"denominator", fraction_denominator, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot fraction_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(fraction_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Fraction>)},
    {Py_tp_doc, const_cast<char*>(NEW_DOC.c_str())},
    {Py_tp_methods, fraction_methods},
    {Py_tp_getset, fraction_getset},
    {Py_tp_str, reinterpret_cast<void*>(fraction_str)},
    {Py_tp_repr, reinterpret_cast<void*>(fraction_str)},
    {Py_nb_float, reinterpret_cast<void*>(fraction_float)},
    {0, nullptr},
};

// With no Py_TPFLAGS_BASETYPE, Fraction cannot be subclassed, so exact type tests cover every
// instance; the name puts the class under builtins.
PyType_Spec fraction_type_spec = {
    "builtins.Fraction", static_cast<int>(sizeof(Object<Fraction>)), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    fraction_slots,
};

// ---------------------------------------------------------------------------
// Meta

template <class F>
PyObject* with_meta(PyObject* self, F&& body) {
    return with_value<Meta>(self, std::forward<F>(body));
}

// One getter for every field: the closure is the field's row of META_FIELDS.
PyObject* meta_field(PyObject* self, void* closure) {
    // The closure points at a row of META_FIELDS, and the row's kind picks which member pointer is
    // read: text becomes a str or None, anything else a float or None.
    const MetaField& f = *static_cast<const MetaField*>(closure);
    return with_meta(self, [&f](const Meta& m) {
        return f.kind == MetaKind::Text ? to_str_or_none(m.*(f.text)) : to_float_or_none(m.*(f.number));
    });
}

// An attribute per row of the field table, in its order.
std::array<PyGetSetDef, META_FIELD_COUNT + 1> meta_getset_table() {
    // Each name is the row's own name data, so it lives as long as META_FIELDS; the last entry
    // stays zeroed as the end marker CPython looks for.
    std::array<PyGetSetDef, META_FIELD_COUNT + 1> table{};
    for (std::size_t i = 0; i < META_FIELD_COUNT; ++i)
        table[i] = {META_FIELDS[i].name.data(), meta_field, nullptr, nullptr,
                    const_cast<MetaField*>(&META_FIELDS[i])};
    table[META_FIELD_COUNT] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    return table;
}

// This is initialized before meta_slots, which reads its data pointer, because it is defined
// earlier in the file.
std::array<PyGetSetDef, META_FIELD_COUNT + 1> meta_getset = meta_getset_table();

PyType_Slot meta_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Meta>)},
    {Py_tp_doc, const_cast<char*>("")},
    {Py_tp_getset, meta_getset.data()},
    {0, nullptr},
};

// Meta and Event cannot be called from Python; their instances come only from new_meta and
// new_event.
PyType_Spec meta_type_spec = {
    "builtins.Meta", static_cast<int>(sizeof(Object<Meta>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, meta_slots,
};

// ---------------------------------------------------------------------------
// Event

template <class F>
PyObject* with_event(PyObject* self, F&& body) {
    return with_value<Event>(self, std::forward<F>(body));
}

PyObject* fraction_or_none(const std::optional<Fraction>& f) {
    if (!f) return none();
    return new_fraction(*f);
}

// The bar is always set, so this getter always gives a Fraction; the other getters give None for
// empty fields.
PyObject* event_bar(PyObject* self, void*) {
    return with_event(self, [](const Event& e) { return new_fraction(e.bar); });
}
PyObject* event_bpm(PyObject* self, void*) {
    return with_event(self, [](const Event& e) { return fraction_or_none(e.bpm); });
}
PyObject* event_bar_length(PyObject* self, void*) {
    return with_event(self, [](const Event& e) { return fraction_or_none(e.bar_length); });
}
PyObject* event_sentence_length(PyObject* self, void*) {
    return with_event(self, [](const Event& e) {
        // A present count of zero still gives 0, not None; only an empty optional becomes None.
        return e.sentence_length ? PyLong_FromLong(*e.sentence_length) : none();
    });
}
PyObject* event_speed(PyObject* self, void*) {
    return with_event(self, [](const Event& e) { return to_float_or_none(e.speed); });
}
PyObject* event_section(PyObject* self, void*) {
    return with_event(self, [](const Event& e) { return to_str_or_none(e.section); });
}
PyObject* event_text(PyObject* self, void*) {
    return with_event(self, [](const Event& e) { return to_str_or_none(e.text); });
}

PyGetSetDef event_getset[] = {
    {"bar", event_bar, nullptr, nullptr, nullptr},
    {"bpm", event_bpm, nullptr, nullptr, nullptr},
    {"bar_length", event_bar_length, nullptr, nullptr, nullptr},
    {"sentence_length", event_sentence_length, nullptr, nullptr, nullptr},
    {"speed", event_speed, nullptr, nullptr, nullptr},
    {"section", event_section, nullptr, nullptr, nullptr},
    {"text", event_text, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot event_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Event>)},
    {Py_tp_doc, const_cast<char*>("Lightweight event view exposed to Python")},
    {Py_tp_getset, event_getset},
    {0, nullptr},
};

PyType_Spec event_type_spec = {
    "builtins.Event", static_cast<int>(sizeof(Object<Event>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, event_slots,
};

}  // namespace

// The specs are static and shared; class_spec hands them out so that the module builds one type
// from each spec per interpreter.
PyType_Spec* fraction_spec() { return &fraction_type_spec; }
PyType_Spec* meta_spec() { return &meta_type_spec; }
PyType_Spec* event_spec() { return &event_type_spec; }

// These go through new_object, so they need a running entry point to find the class in its
// module's state.
PyObject* new_fraction(const Fraction& value) { return new_object(Cls::Fraction, value); }
PyObject* new_meta(const Meta& value) { return new_object(Cls::Meta, value); }
PyObject* new_event(const Event& value) { return new_object(Cls::Event, value); }

}  // namespace qs::py
