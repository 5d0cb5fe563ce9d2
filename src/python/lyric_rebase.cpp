// Lyric and Rebase: the optional inputs of a drawing.
#include "python/classes.h"

namespace qs::py {

namespace {

// Flags for methods that take a vector of arguments and a tuple of keyword names.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// ---------------------------------------------------------------------------
// Lyric

struct TextArgs {
    // The lyric text, converted from a str or read from a file-like object.
    Text text;
};
struct ValueArgs {
    // The argument exactly as given, with no conversion, so the method can branch on its type or
    // check its class itself.
    PyObject* value = nullptr;
};

// The single content parameter accepts text or a file-like object, through arg_text_or_file.
constexpr Param<TextArgs> LYRIC_LOAD_PARAMS[] = {
    {"content", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_text_or_file>, false}};
// The false marks Lyric.load as a static method, not one bound to an instance.
constexpr Signature<TextArgs> LYRIC_LOAD_SIG{"Lyric.load", false, LYRIC_LOAD_PARAMS};

// The argument is bound with the lock held. Lyrics are parsed with it released, and the result is
// wrapped in a new Lyric object.
PyObject* lyric_load(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        TextArgs a;
        bind<LYRIC_LOAD_SIG>(args, nargs, kwnames, a);
        // read_lyrics has no failure branch here, so any text produces a Lyric.
        return new_object(Cls::Lyric, unlocked([&] { return read_lyrics(a.text.sv()); }));
    });
}

// with_value hands the body the wrapped Lyric, and the count is the size of its words list.
PyObject* lyric_word_count(PyObject* self, PyObject*) {
    return with_value<Lyric>(self, [](const Lyric& l) { return PyLong_FromSize_t(l.words.size()); });
}

// Built once at load time; the method table below keeps a pointer into this string.
const std::string LYRIC_LOAD_DOC = doc_of(LYRIC_LOAD_SIG, "Load lyrics from a string or a file-like object");

// Static methods, given their class (add_static_methods).
PyMethodDef lyric_static_methods[] = {
    {"load", cfunc(lyric_load), STATIC_METHOD_FLAGS, LYRIC_LOAD_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// word_count takes no arguments, so its signature text is written out by hand rather than made by
// doc_of.
PyMethodDef lyric_methods[] = {
    {"word_count", lyric_word_count, METH_NOARGS, "word_count($self)\n--\n\nGet the number of words"},
    {nullptr, nullptr, 0, nullptr},
};

// dealloc_object<Lyric> is the only cleanup, so the Lyric value needs nothing beyond its
// destructor.
PyType_Slot lyric_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Lyric>)},
    {Py_tp_doc, const_cast<char*>("Python wrapper for Lyric")},
    {Py_tp_methods, lyric_methods},
    {0, nullptr},
};

// With instantiation disallowed, Lyric() raises, and Lyric objects come only from Lyric.load. The
// immutable flag stops attributes being set on the class.
PyType_Spec lyric_type_spec = {
    "builtins.Lyric", static_cast<int>(sizeof(Object<Lyric>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, lyric_slots,
};

// ---------------------------------------------------------------------------
// Rebase

PyObject* rebase_or_raise(std::string_view text, ErrorKind kind) {
    // The JSON is parsed without the lock. A parse failure is raised with the caller's kind, so
    // dict input and text input report different error kinds.
    return new_object(Cls::Rebase, value_or_raise(unlocked([&] { return read_rebase_json(text); }), kind));
}

// Taken as given, so that rebase_load can test for a dict before choosing how to turn it into
// text.
constexpr Param<ValueArgs> REBASE_LOAD_PARAMS[] = {
    {"value", nullptr, Into<ValueArgs>::set<&ValueArgs::value, as_given>, false}};
constexpr Param<TextArgs> JSON_STR_PARAMS[] = {
    {"json_str", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_text>}};
// The dict is converted to JSON text while binding, so from_dict and load_from_dict parse the same
// way from_json does.
constexpr Param<TextArgs> DICT_PARAMS[] = {{"dict", nullptr, Into<TextArgs>::set<&TextArgs::text, json_dumps>, false}};
constexpr Param<ValueArgs> SCORE_PARAMS[] = {
    {"score", nullptr, Into<ValueArgs>::set<&ValueArgs::value, as_given>, false}};

// The second field tells whether the signature is a method. The load and from_ signatures are
// static; apply, rebase and __call__ are bound to a Rebase.
constexpr Signature<ValueArgs> REBASE_LOAD_SIG{"Rebase.load", false, REBASE_LOAD_PARAMS};
constexpr Signature<TextArgs> FROM_JSON_SIG{"Rebase.from_json", false, JSON_STR_PARAMS};
constexpr Signature<TextArgs> FROM_DICT_SIG{"Rebase.from_dict", false, DICT_PARAMS};
constexpr Signature<TextArgs> LOAD_FROM_DICT_SIG{"Rebase.load_from_dict", false, DICT_PARAMS};
// The three bound forms share SCORE_PARAMS and differ only in the name that errors and docs show.
constexpr Signature<ValueArgs> APPLY_SIG{"Rebase.apply", true, SCORE_PARAMS};
constexpr Signature<ValueArgs> REBASE_SIG{"Rebase.rebase", true, SCORE_PARAMS};
constexpr Signature<ValueArgs> CALL_SIG{"Rebase.__call__", true, SCORE_PARAMS};

// A dict is dumped to JSON and failures report as rebase_dict. Anything else goes through
// arg_text_or_file, so a str or a file-like object works, and failures report as rebase_text.
PyObject* rebase_load(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        ValueArgs a;
        bind<REBASE_LOAD_SIG>(args, nargs, kwnames, a);
        if (PyDict_Check(a.value)) return rebase_or_raise(json_dumps(a.value).sv(), ErrorKind::rebase_dict);
        return rebase_or_raise(arg_text_or_file(a.value).sv(), ErrorKind::rebase_text);
    });
}

// Takes only text, with no file or dict handling, and reports failures as rebase_text.
PyObject* rebase_from_json(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        TextArgs a;
        bind<FROM_JSON_SIG>(args, nargs, kwnames, a);
        return rebase_or_raise(a.text.sv(), ErrorKind::rebase_text);
    });
}

// One body serves from_dict and load_from_dict. The separate Sig instances give each its own name
// in errors and docs, and both report rebase_dict.
template <const Signature<TextArgs>& Sig>
PyObject* from_any_dumped(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        TextArgs a;
        bind<Sig>(args, nargs, kwnames, a);
        return rebase_or_raise(a.text.sv(), ErrorKind::rebase_dict);
    });
}

// apply, rebase and the call slot share this body once their argument is bound.
PyObject* apply_to(PyObject* self, PyObject* score_arg) {
    // Shared access to the Rebase is taken first, then exclusive access to the Score, which
    // arg_instance takes while it checks the argument's class.
    SharedAccess self_access;
    self_access.take(self);
    ExclusiveAccess score_access;
    // noting attaches the name score to any error raised while checking the argument.
    PyObject* score = noting("score", [&] { return arg_instance(score_arg, Cls::Score, score_access); });
    // The re-timed chart is wrapped in a new Score object by new_score and returned.
    return new_score(apply_rebase(value_of<Rebase>(self), chart_of(score)));
}

template <const Signature<ValueArgs>& Sig>
PyObject* apply_named(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // This serves the apply and rebase methods, which arrive with fastcall arguments.
    return guarded(self, [&]() -> PyObject* {
        ValueArgs a;
        bind<Sig>(args, nargs, kwnames, a);
        return apply_to(self, a.value);
    });
}

// The call slot receives a tuple and a dict, not a vector, so collect gathers them against
// CALL_SIG and convert fills the fields.
PyObject* rebase_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded(self, [&]() -> PyObject* {
        ValueArgs a;
        const auto given = collect<CALL_SIG>(args, kwargs);
        given.convert(a);
        return apply_to(self, a.value);
    });
}

// load, load_from_dict and rebase get only the generated signature text, without a description.
const std::string REBASE_LOAD_DOC = doc_of(REBASE_LOAD_SIG);
const std::string FROM_JSON_DOC = doc_of(FROM_JSON_SIG, "Load from JSON string");
const std::string FROM_DICT_DOC = doc_of(FROM_DICT_SIG, "Load from a Python dict (serialised to JSON internally)");
const std::string LOAD_FROM_DICT_DOC = doc_of(LOAD_FROM_DICT_SIG);
const std::string APPLY_DOC = doc_of(APPLY_SIG, "Apply rebase to a score");
const std::string REBASE_DOC = doc_of(REBASE_SIG);

// Static methods, attached to the class by add_static_methods with STATIC_METHOD_FLAGS.
PyMethodDef rebase_static_methods[] = {
    {"load", cfunc(rebase_load), STATIC_METHOD_FLAGS, REBASE_LOAD_DOC.c_str()},
    {"from_json", cfunc(rebase_from_json), STATIC_METHOD_FLAGS, FROM_JSON_DOC.c_str()},
    {"from_dict", cfunc(from_any_dumped<FROM_DICT_SIG>), STATIC_METHOD_FLAGS, FROM_DICT_DOC.c_str()},
    {"load_from_dict", cfunc(from_any_dumped<LOAD_FROM_DICT_SIG>), STATIC_METHOD_FLAGS, LOAD_FROM_DICT_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef rebase_methods[] = {
    {"apply", cfunc(apply_named<APPLY_SIG>), FAST, APPLY_DOC.c_str()},
    {"rebase", cfunc(apply_named<REBASE_SIG>), FAST, REBASE_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// Py_tp_call makes an instance callable, so rebase(score) does the same as rebase.apply(score).
PyType_Slot rebase_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Rebase>)},
    {Py_tp_doc, const_cast<char*>("Python wrapper for Rebase")},
    {Py_tp_methods, rebase_methods},
    {Py_tp_call, reinterpret_cast<void*>(rebase_call)},
    {0, nullptr},
};

// As with Lyric, Rebase() raises; instances come only from the static loaders.
PyType_Spec rebase_type_spec = {
    "builtins.Rebase", static_cast<int>(sizeof(Object<Rebase>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, rebase_slots,
};

}  // namespace

// These accessors expose the tables held in the anonymous namespace to the module setup.
PyType_Spec* lyric_spec() { return &lyric_type_spec; }
PyType_Spec* rebase_spec() { return &rebase_type_spec; }
PyMethodDef* lyric_static_methods_defs() { return lyric_static_methods; }
PyMethodDef* rebase_static_methods_defs() { return rebase_static_methods; }

}  // namespace qs::py
