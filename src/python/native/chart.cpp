// Chart and Page: a chart read (and re-timed) once, drawn as often as asked, with the
// picture's extras; the page's text and facts.
#include "python/native/native.h"

#include <structmember.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "python/arguments.h"
#include "python/object.h"
#include "python/score_data.h"
#include "python/option_lists.h"
#include "python/str_builder.h"
#include "python/unlocked.h"

#include "check/check.h"
#include "drawing/page_preview.h"
#include "drawing/picture.h"
#include "drawing/texts.h"
#include "lyric/lyric.h"
#include "rebase/rebase.h"
#include "score/load/load.h"

namespace qs::py::native {

namespace {

// Flags for methods that take a vector of arguments and a tuple of keyword names.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// Runs an entry point of the module `anchor` belongs to (self, the class for the static
// methods, or the module) with its state.
template <class F>
PyObject* entry(PyObject* anchor, F&& body) {
    // Every entry point below goes through here, so each body receives the NativeState, and
    // guarded handles its raised errors the same way.
    return guarded(anchor, [&]() -> PyObject* { return body(current_state()); });
}

// The state keeps its types as PyObject pointers; allocation and new_object_of need the
// PyTypeObject view.
PyTypeObject* as_type(PyObject* type) { return reinterpret_cast<PyTypeObject*>(type); }

// ---------------------------------------------------------------------------
// Reading

struct OpenArgs {
    // Converted by arg_path, so path-like objects are accepted along with str.
    Text path;
    // Empty when rebase_json is None; otherwise the JSON that re-times the chart after reading.
    std::optional<std::string> rebase_json;
};
struct TextArgs {
    Text text;
    std::optional<std::string> rebase_json;
};

// The true field and the type string feed the stub descriptions; the default text "None" is what
// the stub shows.
constexpr Param<OpenArgs> OPEN_PARAMS[] = {
    {"path", nullptr, Into<OpenArgs>::set<&OpenArgs::path, arg_path>, true, "_Path"},
    {"rebase_json", "None", Into<OpenArgs>::set<&OpenArgs::rebase_json, opt_text>, true, "str | None"},
};
constexpr Param<TextArgs> FROM_TEXT_PARAMS[] = {
    {"text", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_text>, true, "str"},
    {"rebase_json", "None", Into<TextArgs>::set<&TextArgs::rebase_json, opt_text>, true, "str | None"},
};
// The last field is how many parameters may be given by position. Here it is 1, so only path is
// positional and rebase_json must be named.
constexpr Signature<OpenArgs> OPEN_SIG{"Chart.open", false, OPEN_PARAMS, 1};
constexpr Signature<TextArgs> FROM_TEXT_SIG{"Chart.from_text", false, FROM_TEXT_PARAMS, 1};

// Reads the chart and re-times it with the interpreter lock released.
template <class Read>
PyObject* new_chart(NativeState& st, ErrorKind read_kind, const std::optional<std::string>& rebase_json,
                    Read&& read) {
    using Failed = std::optional<std::pair<ErrorKind, Failure>>;
    // Declared outside the lambda so the chart read without the lock is still here after the lock
    // is taken back.
    Score chart;
    const Failed failed = unlocked([&]() -> Failed {
        Result<Score, Failure> got = read();
        // The caller chooses read_kind: open_score for files, score_json for text.
        if (!got.ok()) return std::pair{read_kind, got.error()};
        chart = std::move(got).value();
        if (rebase_json) {
            auto rebase = read_rebase_json(*rebase_json);
            // A bad rebase_json is always rebase_argument, whichever way the chart was read.
            if (!rebase.ok()) return std::pair{ErrorKind::rebase_argument, rebase.error()};
            chart = apply_rebase(rebase.value(), chart);
        }
        return std::nullopt;
    });
    // Raised only after unlocked returns, so the Python error is set with the lock held.
    if (failed) raise(failed->first, failed->second);
    // The chart is moved into a new object of this interpreter's Chart type.
    return new_object_of(as_type(st.chart_type), std::move(chart));
}

PyObject* chart_open(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState& st) {
        OpenArgs a;
        bind<OPEN_SIG>(args, nargs, kwnames, a);
        // The read lambda captures the bound path, which stays alive until new_chart returns.
        return new_chart(st, ErrorKind::open_score, a.rebase_json, [&] { return open_score(a.path.sv()); });
    });
}

PyObject* chart_from_text(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState& st) {
        TextArgs a;
        bind<FROM_TEXT_SIG>(args, nargs, kwnames, a);
        // Text of either format is accepted; any read failure is reported as score_json.
        return new_chart(st, ErrorKind::score_json, a.rebase_json, [&] { return load_score_text(a.text.sv()); });
    });
}

// A chart is never changed once made, so readers need no access of their own.
const Score& chart_of(PyObject* self) { return value_of<Score>(self); }

// An empty jacket string gives None, the same as no jacket.
PyObject* chart_jacket(PyObject* self, void*) {
    return entry(self, [&](NativeState&) {
        const std::optional<std::string>& jacket = chart_of(self).meta.jacket;
        return jacket && !jacket->empty() ? to_str(*jacket) : none();
    });
}

// True when the notes list is non-empty.
PyObject* chart_has_notes(PyObject* self, void*) {
    return entry(self, [&](NativeState&) { return PyBool_FromLong(!chart_of(self).notes.empty()); });
}

// This counts active_notes, a different list from the notes that has_notes checks.
PyObject* chart_note_count(PyObject* self, void*) {
    return entry(self, [&](NativeState&) { return PyLong_FromSize_t(chart_of(self).active_notes.size()); });
}

// The song the chart names, for the preview: the file (#WAVE) and its offset in seconds
// (#WAVEOFFSET, read as the readers read a float literal; None when it is none).
PyObject* chart_wave(PyObject* self, void*) {
    // As with jacket, an empty #WAVE gives None.
    return entry(self, [&](NativeState&) {
        const std::optional<std::string>& wave = chart_of(self).meta.wave;
        return wave && !wave->empty() ? to_str(*wave) : none();
    });
}

// The offset text is parsed on each access. Text that does not parse gives None, and so does a
// value that parses as infinite or NaN.
PyObject* chart_wave_offset(PyObject* self, void*) {
    return entry(self, [&](NativeState&) -> PyObject* {
        const std::optional<std::string>& text = chart_of(self).meta.waveoffset;
        const std::optional<double> offset = text ? parse_float_literal(*text) : std::nullopt;
        return offset && std::isfinite(*offset) ? require(PyFloat_FromDouble(*offset)) : none();
    });
}

// ---------------------------------------------------------------------------
// The characters a picture needs, and a chart copied out of the public module's Score

struct CodePointsArgs {
    // Lyric text whose characters are included; None means no lyric.
    std::optional<std::string> lyric_content;
    // Generator text whose characters are included; None is passed on as empty text.
    std::optional<std::string> generator;
};
// Both parameters default to None.
constexpr Param<CodePointsArgs> CODE_POINTS_PARAMS[] = {
    {"lyric_content", "None", Into<CodePointsArgs>::set<&CodePointsArgs::lyric_content, opt_text>, true,
     "str | None"},
    {"generator", "None", Into<CodePointsArgs>::set<&CodePointsArgs::generator, opt_text>, true, "str | None"},
};
// The positional count of 0 makes both parameters keyword-only.
constexpr Signature<CodePointsArgs> CODE_POINTS_SIG{"Chart.code_points", true, CODE_POINTS_PARAMS, 0};

// Lyric parsing and collecting the code points both run with the lock released. The result is
// returned as one str holding each character once.
PyObject* chart_code_points(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(self, [&](NativeState&) -> PyObject* {
        CodePointsArgs a;
        bind<CODE_POINTS_SIG>(args, nargs, kwnames, a);
        std::u32string points;
        {
            // The guard releases the lock for this block and takes it back when the block ends,
            // before the str is built.
            Unlocked released;
            std::optional<Lyric> lyric;
            if (a.lyric_content) lyric = read_lyrics(*a.lyric_content);
            points = picture_code_points(chart_of(self), lyric ? &*lyric : nullptr, a.generator.value_or(""));
        }
        // The u32string already holds whole code points, so it is handed over as 4-byte data and
        // its length is the number of characters.
        return require(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, points.data(),
                                                 static_cast<Py_ssize_t>(points.size())));
    });
}

struct FromScoreArgs {
    // Stored unchecked; chart_from_score checks its class after binding.
    PyObject* score = nullptr;
};
// A plain function rather than Into::set, since the object is kept as given.
void arg_object(PyObject* value, FromScoreArgs& out) { out.score = value; }
constexpr Param<FromScoreArgs> FROM_SCORE_PARAMS[] = {
    {"score", nullptr, arg_object, true, "quorvel_scores_rs.Score"},
};
// One positional parameter, so Chart.from_score(score) works.
constexpr Signature<FromScoreArgs> FROM_SCORE_SIG{"Chart.from_score", false, FROM_SCORE_PARAMS, 1};

// The public module's Score class, as that module (imported here) has it.
Ref public_score_type() {
    // Each call imports the public module by name and looks up Score. A failure of either step
    // raises through require.
    Ref module(require(PyImport_ImportModule("quorvel_scores_rs")));
    return Ref(require(PyObject_GetAttrString(module.get(), "Score")));
}

PyObject* chart_from_score(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState& st) -> PyObject* {
        FromScoreArgs a;
        bind<FROM_SCORE_SIG>(args, nargs, kwnames, a);
        // The public type is looked up again on each call, not cached in the state.
        const Ref score_type = public_score_type();
        // Exactly the class: only its objects have the shared layout with a ScoreData.
        if (reinterpret_cast<PyObject*>(Py_TYPE(a.score)) != score_type.get())
            not_instance(a.score, "quorvel_scores_rs.Score");
        // Read as the public module reads it: refused while a writer holds the object.
        SharedAccess access;
        // Taking shared access is refused while a writer holds the Score, so the copy is never
        // taken mid-change.
        access.take(a.score);
        // The Score value is copied, so later changes to the public Score do not reach the new
        // Chart.
        Score copy = value_of<ScoreData>(a.score).chart;
        return new_object_of(as_type(st.chart_type), std::move(copy));
    });
}

// ---------------------------------------------------------------------------
// Rendering

struct RenderArgs : OptionArgs {
    // Lyric text read without the lock during rendering; None means no lyric.
    std::optional<std::string> lyric_content;
    // Filled field by field by set_extra as each extra parameter is bound.
    PictureExtras extras;
    // The page's measures, where given (the public module sets them on a Drawing).
    std::optional<std::int32_t> lane_width;
    // Empty unless the caller passes note_size; when given, it replaces the value finish_options
    // made.
    std::optional<std::int32_t> note_size;
    // Empty unless the caller passes time_height; when given, it replaces the value finish_options
    // made.
    std::optional<double> time_height;
};

// Sets a ValueError and leaves through error_is_set, so callers can end a branch with it without
// returning a value.
[[noreturn]] void value_error(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    error_is_set();
}

// The match is exact and case-sensitive: 'Dark' raises a ValueError.
Theme arg_theme(PyObject* value) {
    const Text text = arg_text(value);
    if (text.sv() == "plain") return Theme::plain;
    if (text.sv() == "light") return Theme::light;
    if (text.sv() == "dark") return Theme::dark;
    value_error("the theme is 'plain', 'light' or 'dark'");
}

// The bytes of any bytes-like object.
std::string arg_bytes(PyObject* value) {
    // A simple contiguous buffer is requested. Its bytes are copied into the string before the
    // view is released, so the result outlives the caller's object.
    Py_buffer view;
    require(PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) == 0);
    std::string out(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    return out;
}

// A sequence of exactly `n` items, as a tuple (or a list of this call's own) to index.
// A list the caller passed is copied first: another thread may change it meanwhile, and
// indexing it in place would borrow items that the change lets go.
Ref sequence_of(PyObject* value, Py_ssize_t n, const char* what) {
    // An exact list is copied to a tuple; anything else goes through PySequence_Fast. A negative n
    // skips the length check. The same message serves a non-sequence and a wrong length.
    Ref seq(require(PyList_CheckExact(value) ? PyList_AsTuple(value) : PySequence_Fast(value, what)));
    if (n >= 0 && PySequence_Fast_GET_SIZE(seq.get()) != n) value_error(what);
    return seq;
}

EmbeddedFile arg_embedded_file(PyObject* value) {
    // The first item must be text (the media type) and the second bytes-like.
    Ref pair = sequence_of(value, 2, "expected a (media type, bytes) pair");
    PyObject* const* items = PySequence_Fast_ITEMS(pair.get());
    // Both items are copied out, so the pair can be dropped when it leaves scope.
    return EmbeddedFile{arg_text(items[0]).str(), arg_bytes(items[1])};
}

// None means no embedded file; anything else must be a valid pair.
std::optional<EmbeddedFile> opt_embedded_file(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_embedded_file(value);
}

// Any length is accepted, including zero; each item must be a pair.
std::vector<EmbeddedFile> arg_embedded_files(PyObject* value) {
    Ref seq = sequence_of(value, -1, "expected a sequence of (media type, bytes) pairs");
    std::vector<EmbeddedFile> out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    // The vector is reserved to the sequence's length, since every item yields exactly one file.
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(arg_embedded_file(PySequence_Fast_GET_ITEM(seq.get(), i)));
    return out;
}

// Four numbers in x, y, width, height order. A three-item sequence raises a ValueError with the
// expected form.
std::optional<Viewport> opt_viewport(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    Ref seq = sequence_of(value, 4, "expected (x, y, width, height)");
    PyObject* const* items = PySequence_Fast_ITEMS(seq.get());
    return Viewport{arg_float(items[0]), arg_float(items[1]), arg_float(items[2]), arg_float(items[3])};
}

// Time marks and the preview's map ----------------------------------------

TimeMarks arg_time_marks(PyObject* value) {
    // Exact, case-sensitive names; anything else raises a ValueError listing the three.
    const Text text = arg_text(value);
    if (text.sv() == "none") return TimeMarks::none;
    if (text.sv() == "seconds") return TimeMarks::seconds;
    if (text.sv() == "bars") return TimeMarks::bars;
    value_error("the time marks are 'none', 'seconds' or 'bars'");
}

// Whole seconds between two marks: an int from 1 to a day.
int arg_mark_seconds(PyObject* value) {
    // bool is a subclass of int, so it is refused explicitly; otherwise True would pass as 1.
    if (!PyLong_Check(value) || PyBool_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "time_mark_seconds must be an int");
        error_is_set();
    }
    const std::int64_t n = arg_int64(value);
    // Both ends are included: 1 and 86400 pass, while 0 and 86401 raise a ValueError.
    if (n < 1 || n > 86400) value_error("time_mark_seconds is from 1 to 86400");
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------

std::optional<std::int32_t> opt_int32(PyObject* value) {
    // None keeps the option unset; any other value must convert to a 32-bit int.
    if (value == Py_None) return std::nullopt;
    return arg_int32(value);
}

// None keeps the option unset; any other value must convert to a float.
std::optional<double> opt_float(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_float(value);
}

// A generic setter that converts the value and writes it into one member of extras, so each extra
// parameter needs only a table entry.
template <auto Field, auto Convert>
void set_extra(PyObject* value, RenderArgs& out) {
    out.extras.*Field = Convert(value);
}

using R = Into<RenderArgs>;

// Every parameter is keyword-only: the lyric, the drawing options, the extras.
constexpr auto RENDER_PARAMS =
    joined(std::array<Param<RenderArgs>, 1>{{
               {"lyric_content", "None", R::set<&RenderArgs::lyric_content, opt_text>, true, "str | None"},
           }},
           other_option_params<RenderArgs>(),
           std::array<Param<RenderArgs>, 10>{{
               {"theme", "'plain'", set_extra<&PictureExtras::theme, arg_theme>, true, "_Theme"},
               {"fit_title", "False", set_extra<&PictureExtras::fit_title, arg_flag>, true, "bool"},
               {"embed_note_art", "False", set_extra<&PictureExtras::embed_note_art, arg_flag>, true, "bool"},
               {"jacket", "None", set_extra<&PictureExtras::jacket, opt_embedded_file>, true,
                "tuple[str, bytes] | None"},
               {"fonts", "()", set_extra<&PictureExtras::fonts, arg_embedded_files>, true,
                "Sequence[tuple[str, bytes]]"},
               {"raster_form", "False", set_extra<&PictureExtras::raster_form, arg_flag>, true, "bool"},
               {"viewport", "None", set_extra<&PictureExtras::viewport, opt_viewport>, true,
                "tuple[float, float, float, float] | None"},
               {"header_facts", "False", set_extra<&PictureExtras::header_facts, arg_flag>, true, "bool"},
               {"legend", "False", set_extra<&PictureExtras::legend, arg_flag>, true, "bool"},
               {"density", "False", set_extra<&PictureExtras::density, arg_flag>, true, "bool"},
           }},
           std::array<Param<RenderArgs>, 5>{{
               {"time_marks", "'none'", set_extra<&PictureExtras::time_marks, arg_time_marks>, true, "_TimeMarks"},
               {"time_mark_seconds", "10", set_extra<&PictureExtras::time_mark_seconds, arg_mark_seconds>, true,
                "int"},
               {"lane_width", "None", R::set<&RenderArgs::lane_width, opt_int32>, true, "SupportsIndex | None"},
               {"note_size", "None", R::set<&RenderArgs::note_size, opt_int32>, true, "SupportsIndex | None"},
               {"time_height", "None", R::set<&RenderArgs::time_height, opt_float>, true, "_FloatLike | None"},
           }});
// A method with no positional parameters, matching the keyword-only list above.
constexpr Signature<RenderArgs> RENDER_SIG{"Chart.render", true, RENDER_PARAMS, 0};

// Declared ahead because render builds the Page before the Page section defines it.
PyObject* new_page(NativeState& st, Ref svg, const PageFacts& facts);

// The drawing options of bound render arguments (the music_meta dict read here).
DrawingOptions render_options(RenderArgs& a) {
    // The music_meta dict is converted here with the lock held. A Python error while reading it is
    // raised again as a music_meta error. The pointer is then cleared, leaving only the converted
    // music_meta.
    if (a.music_meta_dict) {
        try {
            a.music_meta = read_music_meta(a.music_meta_dict);
        } catch (const PythonErrorSet&) {
            raise_pending_as(ErrorKind::music_meta);
        }
        a.music_meta_dict = nullptr;
    }
    // Page measures passed as arguments replace those finish_options chose; None keeps its value.
    DrawingOptions options = finish_options(a);
    if (a.lane_width) options.lane_width = *a.lane_width;
    if (a.note_size) options.note_size = *a.note_size;
    if (a.time_height) options.time_height = *a.time_height;
    return options;
}

// Binding and option conversion happen with the lock held, drawing happens without it, and the
// result is a Page with the SVG and its facts.
PyObject* chart_render(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(self, [&](NativeState& st) -> PyObject* {
        RenderArgs a;
        bind<RENDER_SIG>(args, nargs, kwnames, a);
        DrawingOptions options = render_options(a);
        const Score& chart = chart_of(self);
        // Nothing below touches a Python object but the str being built, and that
        // with the lock taken again.
        StrBuilder svg;
        // The renderer fills the page's width, height and columns here for new_page.
        PageFacts facts;
        Result<bool, Failure> rendered = true;
        {
            // The lock is released only for lyric parsing and drawing; svg.add takes it back
            // through this guard when it touches the str.
            Unlocked released;
            std::optional<Lyric> lyric;
            if (a.lyric_content) lyric = read_lyrics(*a.lyric_content);
            rendered = render_picture_to(options, a.extras, chart, lyric ? &*lyric : nullptr,
                                         [&](TextBuffer& part, std::size_t expected) {
                                             return svg.add(part, expected, &released);
                                         },
                                         &facts);
        }
        // Unresolved style failures keep their own kind, and every other failure is reported as
        // too_large.
        if (!rendered.ok()) {
            const bool style = rendered.error().kind == FailureKind::unresolved_style;
            raise(style ? ErrorKind::unresolved_style : ErrorKind::too_large, rendered.error());
        }
        // A failure to finish the str raises here, before a Page is made.
        Ref text(require(svg.finish(true)));
        return new_page(st, std::move(text), facts);
    });
}

// The preview's map of the page render draws with the same arguments -----------------

constexpr Signature<RenderArgs> TIME_MAP_SIG{"Chart.time_map", true, RENDER_PARAMS, 0};

// PyList_SET_ITEM takes over each new float's reference, so the list owns its items with no extra
// decrement.
Ref float_list(const std::vector<double>& values) {
    Ref list(require(PyList_New(static_cast<Py_ssize_t>(values.size()))));
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), require(PyFloat_FromDouble(values[i])));
    }
    return list;
}

// PyDict_SetItemString does not take the reference, so the Ref drops its own once the item is
// stored.
void set_item(PyObject* dict, const char* key, Ref value) {
    require(PyDict_SetItemString(dict, key, value.get()) == 0);
}

// This takes the same parameters as render, so the map describes the same page render would draw
// with those arguments.
PyObject* chart_time_map(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(self, [&](NativeState&) -> PyObject* {
        RenderArgs a;
        bind<TIME_MAP_SIG>(args, nargs, kwnames, a);
        const DrawingOptions options = render_options(a);
        const Score& chart = chart_of(self);
        // Lyric parsing and the preview run with the lock released; the dict is built after the
        // lock is back.
        PagePreview p = unlocked([&] {
            std::optional<Lyric> lyric;
            if (a.lyric_content) lyric = read_lyrics(*a.lyric_content);
            return page_preview(options, a.extras, chart, lyric ? &*lyric : nullptr);
        });
        const PageTimeMap& m = p.map;
        // One dict per column with nine keys. The bar numbers are cast to long long to match the L
        // format code.
        Ref segments(require(PyList_New(static_cast<Py_ssize_t>(m.segments.size()))));
        for (std::size_t i = 0; i < m.segments.size(); ++i) {
            const TimeSegment& g = m.segments[i];
            PyList_SET_ITEM(segments.get(), static_cast<Py_ssize_t>(i),
                            require(Py_BuildValue("{s:d,s:d,s:L,s:L,s:d,s:d,s:d,s:d,s:d}", "start", g.start_seconds,
                                                  "end", g.end_seconds, "start_bar",
                                                  static_cast<long long>(g.start_bar), "end_bar",
                                                  static_cast<long long>(g.end_bar), "left", g.left, "width",
                                                  g.width, "top", g.top, "y_start", g.y_start, "y_end", g.y_end)));
        }
        // Each digest becomes an unsigned 64-bit Python int, one per bar.
        Ref digests(require(PyList_New(static_cast<Py_ssize_t>(p.digests.size()))));
        for (std::size_t i = 0; i < p.digests.size(); ++i) {
            PyList_SET_ITEM(digests.get(), static_cast<Py_ssize_t>(i),
                            require(PyLong_FromUnsignedLongLong(p.digests[i])));
        }
        Ref out(require(PyDict_New()));
        set_item(out.get(), "width", Ref(require(PyFloat_FromDouble(m.width))));
        set_item(out.get(), "height", Ref(require(PyFloat_FromDouble(m.height))));
        set_item(out.get(), "time_height", Ref(require(PyFloat_FromDouble(m.time_height))));
        // The lanes entry is a (left, width) float pair.
        set_item(out.get(), "lanes", Ref(require(Py_BuildValue("(dd)", m.lanes_offset, m.lanes_width))));
        set_item(out.get(), "segments", std::move(segments));
        set_item(out.get(), "bars", float_list(m.bar_seconds));
        set_item(out.get(), "notes", float_list(p.note_seconds));
        set_item(out.get(), "digests", std::move(digests));
        // release hands the caller the one reference, so the Ref does not drop it at scope end.
        return out.release();
    });
}

// The bar of each line that writes a note, for placing the check's findings ---------

struct LineBarsFileArgs {
    // Converted by arg_path, so path-like objects are accepted along with str.
    Text path;
};
struct LineBarsTextArgs {
    // The chart text whose note lines are mapped.
    Text text;
    // Empty means the format is judged from the content.
    std::optional<bool> json;
};
// None becomes an empty value; anything else is read as a flag.
std::optional<bool> opt_json_flag(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_flag(value);
}
constexpr Param<LineBarsFileArgs> LINE_BARS_FILE_PARAMS[] = {
    {"path", nullptr, Into<LineBarsFileArgs>::set<&LineBarsFileArgs::path, arg_path>, true, "_Path"},
};
// The json flag defaults to None and is keyword-only.
constexpr Param<LineBarsTextArgs> LINE_BARS_TEXT_PARAMS[] = {
    {"text", nullptr, Into<LineBarsTextArgs>::set<&LineBarsTextArgs::text, arg_text>, true, "str"},
    {"json", "None", Into<LineBarsTextArgs>::set<&LineBarsTextArgs::json, opt_json_flag>, true, "bool | None"},
};
constexpr Signature<LineBarsFileArgs> LINE_BARS_FILE_SIG{"Chart.line_bars_file", false, LINE_BARS_FILE_PARAMS};
// Only text may be positional; json must be named.
constexpr Signature<LineBarsTextArgs> LINE_BARS_TEXT_SIG{"Chart.line_bars_text", false, LINE_BARS_TEXT_PARAMS, 1};

// Each (line, bar) pair becomes a dict entry. If a line appears twice, the later bar replaces the
// earlier.
PyObject* line_bars_dict(const std::vector<std::pair<std::int64_t, std::int64_t>>& bars) {
    Ref out(require(PyDict_New()));
    for (const auto& [line, bar] : bars) {
        Ref key(require(PyLong_FromLongLong(line)));
        Ref value(require(PyLong_FromLongLong(bar)));
        require(PyDict_SetItem(out.get(), key.get(), value.get()) == 0);
    }
    return out.release();
}

PyObject* chart_line_bars_file(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState&) {
        LineBarsFileArgs a;
        bind<LINE_BARS_FILE_SIG>(args, nargs, kwnames, a);
        // The file is read and scanned without the lock, and the dict is built after it is taken
        // back.
        return line_bars_dict(unlocked([&] { return note_line_bars_file(a.path.sv()); }));
    });
}

PyObject* chart_line_bars_text(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState&) {
        LineBarsTextArgs a;
        bind<LINE_BARS_TEXT_SIG>(args, nargs, kwnames, a);
        return line_bars_dict(unlocked([&] {
            // An explicit json flag wins; with None, looks_like_json decides from the text.
            return note_line_bars(a.text.sv(), a.json ? *a.json : looks_like_json(a.text.sv()));
        }));
    });
}

// These are built once at load time; the tables below keep pointers into them.
const std::string LINE_BARS_FILE_DOC = doc_of(
    LINE_BARS_FILE_SIG,
    "The chart file's lines that write notes: {line: the bar (whole) of its earliest note}; where the picture "
    "shows what a finding of check_file on that line is about.");
const std::string LINE_BARS_TEXT_DOC =
    doc_of(LINE_BARS_TEXT_SIG, "As line_bars_file, of chart text; json=None tells the format by the content.");

const std::string OPEN_DOC =
    doc_of(OPEN_SIG, "Read a chart file (SUS or chart JSON), re-timed by rebase_json when given.");
const std::string FROM_TEXT_DOC =
    doc_of(FROM_TEXT_SIG, "Read chart text of either format, re-timed by rebase_json when given.");
const std::string RENDER_DOC = doc_of(RENDER_SIG, "Draw the chart with the options and the picture's extras.");
const std::string FROM_SCORE_DOC =
    doc_of(FROM_SCORE_SIG, "A copy of the chart a quorvel_scores_rs.Score holds, as it is now (re-timed too).");
const std::string CODE_POINTS_DOC = doc_of(
    CODE_POINTS_SIG,
    "Every character the picture's texts can hold (with this lyric and generator), each once, in order.");
const std::string TIME_MAP_DOC = doc_of(
    TIME_MAP_SIG,
    "Where each moment lies on the page render draws with the same arguments: {'width', 'height', 'time_height', "
    "'lanes': (left, width) in a column, 'segments': one dict per column (start and end seconds and bars, left, "
    "width, top, y_start, y_end), 'bars': the seconds of each bar line, 'notes': the seconds of the notes that "
    "count, 'digests': one int per bar, what it draws (empty for very long slides)}.");

// Static methods, attached to the class by add_static_methods with STATIC_METHOD_FLAGS.
PyMethodDef chart_static_methods[] = {
    {"open", cfunc(chart_open), STATIC_METHOD_FLAGS, OPEN_DOC.c_str()},
    {"from_text", cfunc(chart_from_text), STATIC_METHOD_FLAGS, FROM_TEXT_DOC.c_str()},
    {"from_score", cfunc(chart_from_score), STATIC_METHOD_FLAGS, FROM_SCORE_DOC.c_str()},
    {"line_bars_file", cfunc(chart_line_bars_file), STATIC_METHOD_FLAGS, LINE_BARS_FILE_DOC.c_str()},
    {"line_bars_text", cfunc(chart_line_bars_text), STATIC_METHOD_FLAGS, LINE_BARS_TEXT_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// Instance methods. render, code_points and time_map take fastcall arguments; facts takes none.
PyMethodDef chart_methods[] = {
    {"render", cfunc(chart_render), FAST, RENDER_DOC.c_str()},
    {"code_points", cfunc(chart_code_points), FAST, CODE_POINTS_DOC.c_str()},
    {"time_map", cfunc(chart_time_map), FAST, TIME_MAP_DOC.c_str()},
    {"facts", chart_facts_method, METH_NOARGS,
     "facts($self, /)\n--\n\nThe chart's facts: metadata, length, tempi, note counts, combo, density, bars, events."},
    {nullptr, nullptr, 0, nullptr},
};

// Every entry has no setter, so these attributes are read-only.
PyGetSetDef chart_getset[] = {
    {"jacket", chart_jacket, nullptr, "The jacket name the chart gives; None when it gives none or an empty one.",
     nullptr},
    {"has_notes", chart_has_notes, nullptr, "Whether the chart has any note.", nullptr},
    {"wave", chart_wave, nullptr, "The song file the chart names (#WAVE); None when it names none.", nullptr},
    {"wave_offset", chart_wave_offset, nullptr,
     "The song's offset the chart gives (#WAVEOFFSET) in seconds; None when it gives none or not a number.", nullptr},
    {"note_count", chart_note_count, nullptr,
     "The number of active notes; a page without columns and a positive count has all of them at bar 0.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// dealloc_object<Score> frees the chart value held in the object.
PyType_Slot chart_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Score>)},
    {Py_tp_doc, const_cast<char*>("A chart, read and re-timed once; render draws it.")},
    {Py_tp_methods, chart_methods},
    {Py_tp_getset, chart_getset},
    {0, nullptr},
};

// With instantiation disallowed, Chart() raises; charts come only from open, from_text and
// from_score.
PyType_Spec chart_type_spec = {
    "quorvel_scores_cli._native.Chart", static_cast<int>(sizeof(Object<Score>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, chart_slots,
};

// ---------------------------------------------------------------------------
// Page

struct PageObject {
    // The SVG str built by render; owned by the page.
    PyObject_HEAD
    PyObject* svg;
    // A list of (left, width) float tuples, one per column.
    PyObject* columns;
    // The page width reported by the renderer.
    double width;
    // The page height reported by the renderer.
    double height;
};

// The column list is built before the object is allocated, so a failure while building it leaves
// no half-made Page. The page takes over the svg reference.
PyObject* new_page(NativeState& st, Ref svg, const PageFacts& facts) {
    Ref columns(require(PyList_New(static_cast<Py_ssize_t>(facts.columns.size()))));
    for (std::size_t i = 0; i < facts.columns.size(); ++i) {
        PyObject* column = require(Py_BuildValue("(dd)", facts.columns[i].first, facts.columns[i].second));
        PyList_SET_ITEM(columns.get(), static_cast<Py_ssize_t>(i), column);
    }
    PyTypeObject* tp = as_type(st.page_type);
    // tp_alloc zero-fills the object, so svg and columns are null until they are set below.
    auto* page = reinterpret_cast<PageObject*>(require(tp->tp_alloc(tp, 0)));
    page->svg = svg.release();
    page->columns = columns.release();
    page->width = facts.width;
    page->height = facts.height;
    return reinterpret_cast<PyObject*>(page);
}

int page_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* page = reinterpret_cast<PageObject*>(self);
    // The type is visited too, because each instance holds a reference to its heap type.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(page->svg);
    Py_VISIT(page->columns);
    return 0;
}

int page_clear(PyObject* self) {
    auto* page = reinterpret_cast<PageObject*>(self);
    // Py_CLEAR sets each pointer to null before dropping it, so clearing twice is harmless.
    Py_CLEAR(page->svg);
    Py_CLEAR(page->columns);
    return 0;
}

void page_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    // The page is untracked before its fields are cleared, so the collector never visits a page
    // that is half torn down.
    PyObject_GC_UnTrack(self);
    page_clear(self);
    tp->tp_free(self);
    // The type reference is dropped last, after the memory is freed through tp_free.
    Py_DECREF(tp);
}

// T_OBJECT_EX raises AttributeError instead of returning None if a field was cleared. All members
// are read-only.
PyMemberDef page_members[] = {
    {"svg", T_OBJECT_EX, offsetof(PageObject, svg), READONLY, "The SVG document."},
    {"width", T_DOUBLE, offsetof(PageObject, width), READONLY, "The page's width."},
    {"height", T_DOUBLE, offsetof(PageObject, height), READONLY, "The page's height."},
    {"columns", T_OBJECT_EX, offsetof(PageObject, columns), READONLY,
     "Each column's left edge and width on the page, left to right."},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot page_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(page_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(page_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(page_clear)},
    {Py_tp_doc, const_cast<char*>("A drawn page: its SVG text and what the caller learns of it.")},
    {Py_tp_members, page_members},
    {0, nullptr},
};

// Py_TPFLAGS_HAVE_GC is needed because a page holds Python objects, which the traverse and clear
// slots report and break.
PyType_Spec page_type_spec = {
    "quorvel_scores_cli._native.Page", static_cast<int>(sizeof(PageObject)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC,
    page_slots,
};

// ---------------------------------------------------------------------------
// The parameter tables, for the stub generator

// Drawing's list described with conversions that are never run.
struct DescribedNew : OptionArgs {};
// A no-op conversion; this signature is only described, never bound.
void not_converted(PyObject*, DescribedNew&) {}
// Drawing's parameter list, built from the shared table with no-op conversions, so the stub
// matches the real Drawing.__new__.
constexpr auto DESCRIBED_NEW_PARAMS = drawing_new_params<DescribedNew, not_converted, not_converted>();
constexpr Signature<DescribedNew> DESCRIBED_NEW_SIG{"Drawing.__new__", false, DESCRIBED_NEW_PARAMS};

// The dict is keyed by qualified name. Each describe call adds one signature under the module it
// belongs to.
PyObject* parameter_tables(PyObject* module, PyObject*) {
    return entry(module, [&](NativeState&) -> PyObject* {
        Ref tables(require(PyDict_New()));
        constexpr const char* PUBLIC = "quorvel_scores_rs";
// The same function list that made the one-call functions is expanded again here, so their
// descriptions cannot fall out of step with them.
#define QS_DESCRIBE(fn, params, output) describe(tables.get(), PUBLIC, one_call_signature(#fn, params, output));
        QS_ONE_CALL_FUNCTIONS(QS_DESCRIBE)
#undef QS_DESCRIBE
        describe(tables.get(), PUBLIC, DESCRIBED_NEW_SIG);
        constexpr const char* NATIVE = "quorvel_scores_cli._native";
        describe(tables.get(), NATIVE, OPEN_SIG);
        describe(tables.get(), NATIVE, FROM_TEXT_SIG);
        describe(tables.get(), NATIVE, RENDER_SIG);
        describe(tables.get(), NATIVE, FROM_SCORE_SIG);
        describe(tables.get(), NATIVE, CODE_POINTS_SIG);
        describe(tables.get(), NATIVE, TIME_MAP_SIG);
        describe(tables.get(), NATIVE, LINE_BARS_FILE_SIG);
        describe(tables.get(), NATIVE, LINE_BARS_TEXT_SIG);
        // The check tables are added to the same dict after the native ones.
        describe_check_tables(tables.get());
        return tables.release();
    });
}

}  // namespace

// A module-level function taking no arguments, reached only through this definition.
PyMethodDef TABLES_DEF = {"_parameter_tables", parameter_tables, METH_NOARGS,
                          "_parameter_tables($module)\n--\n\n"
                          "Every parameter list made from the tables: qualified name -> (module, whether it is a "
                          "method, how many may be given by position, [(name, shown default, stub type)])."};

// These accessors expose the tables held in the anonymous namespace to the module setup.
PyType_Spec* chart_spec() { return &chart_type_spec; }
PyMethodDef* chart_static_methods_defs() { return chart_static_methods; }
PyType_Spec* page_spec() { return &page_type_spec; }

}  // namespace qs::py::native
