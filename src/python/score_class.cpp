// Score: loading charts, metadata, counts, events and timing questions.
#include "python/classes.h"

#include <charconv>

#include "score/load/load.h"
#include "score/sus.h"
#include "score_json/score_json.h"

namespace qs::py {

namespace {

// Shorthand for chart_of, used where the chart itself is written or read under exclusive access
// (set_meta, get_bar_by_time).
Score& chart(PyObject* self) { return chart_of(self); }

// The chart's timing map, built on first use.
TimingMap& timing_of(PyObject* self) {
    // The map is built from the chart's events and then kept in ScoreData. set_meta changes only
    // meta, so it leaves the stored map in step with the events.
    ScoreData& data = value_of<ScoreData>(self);
    if (!data.timing) data.timing = build_timing_map(data.chart.events);
    return *data.timing;
}

// The answer as a Fraction, or OverflowError naming what was asked when even the
// rounded value lies outside 64-bit fractions.
template <class Describe>
PyObject* fraction_or_overflow(const Exact& value, Describe describe) {
    // describe is called only on this failing path, so successful calls never format the message.
    if (std::optional<Fraction> f = to_fraction(value)) return new_fraction(*f);
    raise(ErrorKind::fraction_range, describe());
}

// ---------------------------------------------------------------------------
// Loading

struct PathArgs {
    // Filled by arg_path, then read as a string_view inside the unlocked loader call.
    Text path;
};
struct TextArgs {
    Text text;
};
struct ValueArgs {
    // Taken by as_given with no conversion; score_load then chooses a loader by the value's type.
    PyObject* value = nullptr;
};

constexpr Param<PathArgs> PATH_PARAMS[] = {{"path", nullptr, Into<PathArgs>::set<&PathArgs::path, arg_path>}};
constexpr Param<TextArgs> CONTENT_PARAMS[] = {{"content", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_text>}};
// The value and dict lists differ only in the parameter's name. Both convert through
// arg_json_text, so from_json and from_dict accept the same values.
constexpr Param<TextArgs> JSON_VALUE_PARAMS[] = {
    {"value", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_json_text>, false}};
constexpr Param<TextArgs> JSON_DICT_PARAMS[] = {
    {"dict", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_json_text>, false}};
constexpr Param<ValueArgs> VALUE_PARAMS[] = {
    {"value", nullptr, Into<ValueArgs>::set<&ValueArgs::value, as_given>, false}};

constexpr Signature<PathArgs> OPEN_SIG{"Score.open", false, PATH_PARAMS};
constexpr Signature<PathArgs> OPEN_SUS_SIG{"Score.open_sus", false, PATH_PARAMS};
constexpr Signature<PathArgs> OPEN_JSON_SIG{"Score.open_json", false, PATH_PARAMS};
constexpr Signature<TextArgs> FROM_STR_SIG{"Score.from_str", false, CONTENT_PARAMS};
constexpr Signature<TextArgs> FROM_JSON_SIG{"Score.from_json", false, JSON_VALUE_PARAMS};
constexpr Signature<TextArgs> FROM_DICT_SIG{"Score.from_dict", false, JSON_DICT_PARAMS};
constexpr Signature<ValueArgs> LOAD_SIG{"Score.load", false, VALUE_PARAMS};

// One path parameter, one loader, one error.
template <const Signature<PathArgs>& Sig, Result<Score, Failure> (*Open)(std::string_view), ErrorKind Kind>
PyObject* open_with(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // One body serves open, open_sus and open_json, which differ only in the loader and error
    // kind. A failed Result becomes an error of Kind through value_or_raise.
    return guarded(cls, [&]() -> PyObject* {
        PathArgs a;
        bind<Sig>(args, nargs, kwnames, a);
        return new_score(value_or_raise(unlocked([&] { return Open(a.path.sv()); }), Kind));
    });
}

PyObject* score_from_str(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        TextArgs a;
        bind<FROM_STR_SIG>(args, nargs, kwnames, a);
        // read_sus returns the Score directly rather than a Result, so no error kind is applied
        // here, unlike the file and JSON loaders.
        return new_score(unlocked([&] { return read_sus(a.text.sv()); }));
    });
}

// Shared by from_json and from_dict: text from arg_json_text is parsed by read_chart_json, and a
// failure is reported as score_json.
template <const Signature<TextArgs>& Sig>
PyObject* from_json_text(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        TextArgs a;
        bind<Sig>(args, nargs, kwnames, a);
        return new_score(value_or_raise(unlocked([&] { return read_chart_json(a.text.sv()); }), ErrorKind::score_json));
    });
}

PyObject* score_load(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(cls, [&]() -> PyObject* {
        ValueArgs a;
        bind<LOAD_SIG>(args, nargs, kwnames, a);
        // A dict is serialized with json_dumps and parsed as chart JSON. Anything else becomes
        // text through arg_text_or_file and goes to load_score_text. In both branches the text is
        // a named local, so the view stays valid through the unlocked call.
        if (PyDict_Check(a.value)) {
            const Text text = json_dumps(a.value);
            return new_score(
                value_or_raise(unlocked([&] { return read_chart_json(text.sv()); }), ErrorKind::score_json));
        }
        const Text text = arg_text_or_file(a.value);
        return new_score(value_or_raise(unlocked([&] { return load_score_text(text.sv()); }), ErrorKind::score_json));
    });
}

// ---------------------------------------------------------------------------
// Shared readers.

template <class F>
PyObject* reading(PyObject* self, F&& body) {
    // with_value supplies the ScoreData, but body sees only the chart, so these readers never
    // build or touch the timing map.
    return with_value<ScoreData>(self, [&](const ScoreData& d) { return body(d.chart); });
}

PyObject* score_meta(PyObject* self, void*) {
    return reading(self, [](const Score& s) { return new_meta(s.meta); });
}

// One method per Meta text field; a field that holds no value returns None.
template <std::optional<std::string> Meta::*Field>
PyObject* score_meta_text(PyObject* self, PyObject*) {
    return reading(self, [](const Score& s) { return to_str_or_none(s.meta.*Field); });
}

// Counts active_notes, whereas event_count counts events, a separate list.
PyObject* score_note_count(PyObject* self, PyObject*) {
    return reading(self, [](const Score& s) { return PyLong_FromSize_t(s.active_notes.size()); });
}

PyObject* score_event_count(PyObject* self, PyObject*) {
    return reading(self, [](const Score& s) { return PyLong_FromSize_t(s.events.size()); });
}

PyObject* score_events(PyObject* self, PyObject*) {
    return reading(self, [](const Score& s) -> PyObject* {
        // The list is made at full length and each slot is filled by SET_ITEM, which steals the
        // new event. If new_event yields null, require stops there and Ref releases the partly
        // filled list.
        Ref list(require(PyList_New(static_cast<Py_ssize_t>(s.events.size()))));
        for (std::size_t i = 0; i < s.events.size(); ++i)
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), require(new_event(s.events[i])));
        return list.release();
    });
}

// ---------------------------------------------------------------------------
// Writers.

struct MetaArgs {
    Meta given;  // only the text fields below are set
};

// None leaves the field empty in MetaArgs, which set_meta reads as "keep". Any other value must
// convert through arg_text.
template <std::size_t Field>
void meta_text_arg(PyObject* value, MetaArgs& out) {
    if (value != Py_None) out.given.*(META_FIELDS[Field].text) = arg_text(value).str();
}

// The pointer distance from META_FIELDS is the row index; a field found at META_FIELDS + 2 gives
// 2.
constexpr std::size_t meta_index(std::string_view name) {
    return static_cast<std::size_t>(find_meta_field(name) - META_FIELDS);
}

// The keyword parameter of a text field: named as the field, None leaves it as it is.
template <std::size_t Field>
constexpr Param<MetaArgs> meta_param() {
    // Rejects at compile time any field that is not Text, since meta_text_arg writes through the
    // field's text member.
    static_assert(META_FIELDS[Field].kind == MetaKind::Text);
    return {META_FIELDS[Field].name.data(), "None", meta_text_arg<Field>};
}

// The keyword order of set_meta. Each name is taken from META_FIELDS, so a parameter always sets
// the field it is named after.
constexpr Param<MetaArgs> SET_META_PARAMS[] = {
    meta_param<meta_index("title")>(),
    meta_param<meta_index("artist")>(),
    meta_param<meta_index("difficulty")>(),
    meta_param<meta_index("playlevel")>(),
    meta_param<meta_index("jacket")>(),
    meta_param<meta_index("songid")>(),
    meta_param<meta_index("subtitle")>(),
};
constexpr Signature<MetaArgs> SET_META_SIG{"Score.set_meta", true, SET_META_PARAMS};

PyObject* score_set_meta(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(self, [&]() -> PyObject* {
        ExclusiveAccess access;
        MetaArgs a;
        bind_holding<SET_META_SIG>(access, self, args, nargs, kwnames, a);
        // Only once every argument converted: a failure above leaves the chart as it was.
        Meta& m = chart(self).meta;
        // Only fields holding a value are written. For example, title="" sets an empty title,
        // while title=None keeps the old one. The kind check skips non-text fields, which MetaArgs
        // never fills.
        for (const MetaField& f : META_FIELDS)
            if (f.kind == MetaKind::Text && a.given.*(f.text)) m.*(f.text) = std::move(a.given.*(f.text));
        return none();
    });
}

// Timing questions fill the timing map's caches, so they hold the chart alone.
struct BarArgs {
    // An exact bar position, converted by arg_fraction.
    Fraction bar;
};
struct BarsArgs {
    Fraction from;
    Fraction to;
};
struct TimeArgs {
    // Seconds as a double; get_bar_by_time starts from this float, not from an exact value.
    double time = 0.0;
};

constexpr Param<BarArgs> BAR_PARAMS[] = {{"bar", nullptr, Into<BarArgs>::set<&BarArgs::bar, arg_fraction>, false}};
constexpr Param<BarsArgs> BARS_PARAMS[] = {
    {"bar_from", nullptr, Into<BarsArgs>::set<&BarsArgs::from, arg_fraction>, false},
    {"bar_to", nullptr, Into<BarsArgs>::set<&BarsArgs::to, arg_fraction>, false},
};
constexpr Param<TimeArgs> TIME_PARAMS[] = {{"time", nullptr, Into<TimeArgs>::set<&TimeArgs::time, arg_float>}};
constexpr Signature<BarArgs> GET_TIME_SIG{"Score.get_time", true, BAR_PARAMS};
constexpr Signature<BarArgs> GET_EVENT_SIG{"Score.get_event", true, BAR_PARAMS};
constexpr Signature<BarsArgs> GET_TIME_DELTA_SIG{"Score.get_time_delta", true, BARS_PARAMS};
constexpr Signature<TimeArgs> GET_BAR_BY_TIME_SIG{"Score.get_bar_by_time", true, TIME_PARAMS};

// ArgsOf<Sig> picks the argument struct from the signature, so one body serves BarArgs, BarsArgs
// and TimeArgs. The access stays held for the whole body, including timing_of's first build.
template <const auto& Sig, class F>
PyObject* timing(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, F&& body) {
    return guarded(self, [&]() -> PyObject* {
        ExclusiveAccess access;
        ArgsOf<Sig> a;
        bind_holding<Sig>(access, self, args, nargs, kwnames, a);
        return body(a);
    });
}

PyObject* score_get_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return timing<GET_TIME_SIG>(self, args, nargs, kwnames, [&](const BarArgs& a) {
        // exact_time yields an exact value, which becomes a Fraction or an OverflowError
        // mentioning "the time at bar" followed by the bar.
        return fraction_or_overflow(exact_time(timing_of(self), a.bar),
                                    [&] { return "the time at bar " + to_text(a.bar); });
    });
}

PyObject* score_get_event(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The event is wrapped directly; unlike the other three questions, no fraction range check
    // applies.
    return timing<GET_EVENT_SIG>(self, args, nargs, kwnames,
                  [&](const BarArgs& a) { return new_event(event_at(timing_of(self), a.bar)); });
}

PyObject* score_get_time_delta(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return timing<GET_TIME_DELTA_SIG>(self, args, nargs, kwnames, [&](const BarsArgs& a) {
        // Both bars appear in the overflow message, from first to second.
        return fraction_or_overflow(time_delta(timing_of(self), a.from, a.to), [&] {
            return "the time from bar " + to_text(a.from) + " to bar " + to_text(a.to);
        });
    });
}

PyObject* score_get_bar_by_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return timing<GET_BAR_BY_TIME_SIG>(self, args, nargs, kwnames, [&](const TimeArgs& a) {
        // Reads the chart's events directly instead of going through timing_of, so this question
        // never builds the timing map.
        return fraction_or_overflow(bar_at_time(chart(self).events, a.time), [&] {
            // 32 bytes exceed the longest shortest-form double that to_chars writes. A time of 1.5
            // gives "the bar at 1.5 s".
            char text[32];
            const auto end = std::to_chars(text, text + sizeof text, a.time).ptr;
            return "the bar at " + std::string(text, end) + " s";
        });
    });
}

// Declared before the method tables, so within this file they are initialized first, and their
// c_str() pointers stay valid for as long as the tables exist.
const std::string OPEN_DOC = doc_of(OPEN_SIG, "Open and parse a score file (.sus or Quorvel custom chart JSON)");
const std::string OPEN_SUS_DOC = doc_of(OPEN_SUS_SIG, "Open and parse a .sus file");
const std::string OPEN_JSON_DOC = doc_of(OPEN_JSON_SIG, "Open and parse Quorvel custom chart JSON");
const std::string FROM_STR_DOC = doc_of(FROM_STR_SIG, "Parse from .sus string content");
const std::string FROM_JSON_DOC =
    doc_of(FROM_JSON_SIG, "Parse from Quorvel custom chart JSON string, dict, or file-like object");
const std::string FROM_DICT_DOC = doc_of(FROM_DICT_SIG, "Load from a Python dict");
const std::string LOAD_DOC =
    doc_of(LOAD_SIG, "Load from .sus string content, JSON string content, dict, or file-like object");
const std::string SET_META_DOC = doc_of(SET_META_SIG, "Set metadata fields (keyword args, all optional)");
// Given only the signature, with no summary text.
const std::string GET_TIME_DOC = doc_of(GET_TIME_SIG);
const std::string GET_EVENT_DOC = doc_of(GET_EVENT_SIG);
const std::string GET_TIME_DELTA_DOC = doc_of(GET_TIME_DELTA_SIG);
const std::string GET_BAR_BY_TIME_DOC = doc_of(GET_BAR_BY_TIME_SIG);

// Calling convention for the (self, args, nargs, kwnames) functions that cfunc casts.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// Static methods, given their class (add_static_methods).
PyMethodDef score_static_methods[] = {
    {"open", cfunc(open_with<OPEN_SIG, open_score, ErrorKind::open_score>), STATIC_METHOD_FLAGS, OPEN_DOC.c_str()},
    {"open_sus", cfunc(open_with<OPEN_SUS_SIG, open_sus_file, ErrorKind::open_sus>), STATIC_METHOD_FLAGS,
     OPEN_SUS_DOC.c_str()},
    {"open_json", cfunc(open_with<OPEN_JSON_SIG, open_json_file, ErrorKind::open_json>), STATIC_METHOD_FLAGS,
     OPEN_JSON_DOC.c_str()},
    {"from_str", cfunc(score_from_str), STATIC_METHOD_FLAGS, FROM_STR_DOC.c_str()},
    {"from_json", cfunc(from_json_text<FROM_JSON_SIG>), STATIC_METHOD_FLAGS, FROM_JSON_DOC.c_str()},
    {"from_dict", cfunc(from_json_text<FROM_DICT_SIG>), STATIC_METHOD_FLAGS, FROM_DICT_DOC.c_str()},
    {"load", cfunc(score_load), STATIC_METHOD_FLAGS, LOAD_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// Only title, artist, difficulty and playlevel get getters here; the other set_meta fields are
// reachable through the meta property.
PyMethodDef score_methods[] = {
    {"set_meta", cfunc(score_set_meta), FAST, SET_META_DOC.c_str()},
    {"title", score_meta_text<&Meta::title>, METH_NOARGS, "title($self)\n--\n\nGet the title"},
    {"artist", score_meta_text<&Meta::artist>, METH_NOARGS, "artist($self)\n--\n\nGet the artist"},
    {"difficulty", score_meta_text<&Meta::difficulty>, METH_NOARGS, "difficulty($self)\n--\n\nGet the difficulty"},
    {"playlevel", score_meta_text<&Meta::playlevel>, METH_NOARGS, "playlevel($self)\n--\n\nGet the play level"},
    {"note_count", score_note_count, METH_NOARGS, "note_count($self)\n--\n\nGet the number of active notes"},
    {"event_count", score_event_count, METH_NOARGS, "event_count($self)\n--\n\nGet the number of events"},
    {"events", score_events, METH_NOARGS, "events($self)\n--\n\nGet all events as a list of Event objects"},
    {"get_time", cfunc(score_get_time), FAST, GET_TIME_DOC.c_str()},
    {"get_event", cfunc(score_get_event), FAST, GET_EVENT_DOC.c_str()},
    {"get_time_delta", cfunc(score_get_time_delta), FAST, GET_TIME_DELTA_DOC.c_str()},
    {"get_bar_by_time", cfunc(score_get_bar_by_time), FAST, GET_BAR_BY_TIME_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// meta has no setter, so changes go through set_meta.
PyGetSetDef score_getset[] = {
    {"meta", score_meta, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static methods are not in these slots; score_static_methods_defs hands them out separately.
PyType_Slot score_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<ScoreData>)},
    {Py_tp_doc, const_cast<char*>("Python wrapper for Score")},
    {Py_tp_methods, score_methods},
    {Py_tp_getset, score_getset},
    {0, nullptr},
};

// DISALLOW_INSTANTIATION stops Python code from calling Score() directly, so objects come only
// from new_score through the loaders. IMMUTABLETYPE stops attributes being set on the type.
PyType_Spec score_type_spec = {
    "builtins.Score", static_cast<int>(sizeof(Object<ScoreData>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, score_slots,
};

}  // namespace

PyType_Spec* score_spec() { return &score_type_spec; }
PyMethodDef* score_static_methods_defs() { return score_static_methods; }

// Every new Score starts with no timing map; the first timing question builds it.
PyObject* new_score(Score&& value) { return new_object(Cls::Score, ScoreData{std::move(value), std::nullopt}); }

}  // namespace qs::py
