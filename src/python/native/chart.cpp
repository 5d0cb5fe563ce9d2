// Chart and Page: a chart read (and re-timed) once, drawn as often as asked, with the
// picture's extras; the page's text and facts.
#include "python/native/native.h"

#include <structmember.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "python/arguments.h"
#include "python/object.h"
#include "python/option_lists.h"
#include "python/str_builder.h"
#include "python/unlocked.h"

#include "drawing/picture.h"
#include "lyric/lyric.h"
#include "rebase/rebase.h"
#include "score/load/load.h"

namespace qs::py::native {

namespace {

constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// Runs an entry point of the module `anchor` belongs to (self, the class for the static
// methods, or the module) with its state.
template <class F>
PyObject* entry(PyObject* anchor, F&& body) {
    return guarded(anchor, [&]() -> PyObject* { return body(current_state()); });
}

PyTypeObject* as_type(PyObject* type) { return reinterpret_cast<PyTypeObject*>(type); }

// ---------------------------------------------------------------------------
// Reading

struct OpenArgs {
    Text path;
    std::optional<std::string> rebase_json;
};
struct TextArgs {
    Text text;
    std::optional<std::string> rebase_json;
};

constexpr Param<OpenArgs> OPEN_PARAMS[] = {
    {"path", nullptr, Into<OpenArgs>::set<&OpenArgs::path, arg_path>, true, "_Path"},
    {"rebase_json", "None", Into<OpenArgs>::set<&OpenArgs::rebase_json, opt_text>, true, "str | None"},
};
constexpr Param<TextArgs> FROM_TEXT_PARAMS[] = {
    {"text", nullptr, Into<TextArgs>::set<&TextArgs::text, arg_text>, true, "str"},
    {"rebase_json", "None", Into<TextArgs>::set<&TextArgs::rebase_json, opt_text>, true, "str | None"},
};
constexpr Signature<OpenArgs> OPEN_SIG{"Chart.open", false, OPEN_PARAMS, 1};
constexpr Signature<TextArgs> FROM_TEXT_SIG{"Chart.from_text", false, FROM_TEXT_PARAMS, 1};

// Reads the chart and re-times it with the interpreter lock released.
template <class Read>
PyObject* new_chart(NativeState& st, ErrorKind read_kind, const std::optional<std::string>& rebase_json,
                    Read&& read) {
    using Failed = std::optional<std::pair<ErrorKind, Failure>>;
    Score chart;
    const Failed failed = unlocked([&]() -> Failed {
        Result<Score, Failure> got = read();
        if (!got.ok()) return std::pair{read_kind, got.error()};
        chart = std::move(got).value();
        if (rebase_json) {
            auto rebase = read_rebase_json(*rebase_json);
            if (!rebase.ok()) return std::pair{ErrorKind::rebase_argument, rebase.error()};
            chart = apply_rebase(rebase.value(), chart);
        }
        return std::nullopt;
    });
    if (failed) raise(failed->first, failed->second);
    return new_object_of(as_type(st.chart_type), std::move(chart));
}

PyObject* chart_open(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState& st) {
        OpenArgs a;
        bind<OPEN_SIG>(args, nargs, kwnames, a);
        return new_chart(st, ErrorKind::open_score, a.rebase_json, [&] { return open_score(a.path.sv()); });
    });
}

PyObject* chart_from_text(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(cls, [&](NativeState& st) {
        TextArgs a;
        bind<FROM_TEXT_SIG>(args, nargs, kwnames, a);
        return new_chart(st, ErrorKind::score_json, a.rebase_json, [&] { return load_score_text(a.text.sv()); });
    });
}

// A chart is never changed once made, so readers need no access of their own.
const Score& chart_of(PyObject* self) { return value_of<Score>(self); }

PyObject* chart_jacket(PyObject* self, void*) {
    return entry(self, [&](NativeState&) {
        const std::optional<std::string>& jacket = chart_of(self).meta.jacket;
        return jacket && !jacket->empty() ? to_str(*jacket) : none();
    });
}

PyObject* chart_has_notes(PyObject* self, void*) {
    return entry(self, [&](NativeState&) { return PyBool_FromLong(!chart_of(self).notes.empty()); });
}

PyObject* chart_note_count(PyObject* self, void*) {
    return entry(self, [&](NativeState&) { return PyLong_FromSize_t(chart_of(self).active_notes.size()); });
}

// ---------------------------------------------------------------------------
// Rendering

struct RenderArgs : OptionArgs {
    std::optional<std::string> lyric_content;
    PictureExtras extras;
};

[[noreturn]] void value_error(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    error_is_set();
}

Theme arg_theme(PyObject* value) {
    const Text text = arg_text(value);
    if (text.sv() == "plain") return Theme::plain;
    if (text.sv() == "light") return Theme::light;
    if (text.sv() == "dark") return Theme::dark;
    value_error("the theme is 'plain', 'light' or 'dark'");
}

// The bytes of any bytes-like object.
std::string arg_bytes(PyObject* value) {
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
    Ref seq(require(PyList_CheckExact(value) ? PyList_AsTuple(value) : PySequence_Fast(value, what)));
    if (n >= 0 && PySequence_Fast_GET_SIZE(seq.get()) != n) value_error(what);
    return seq;
}

EmbeddedFile arg_embedded_file(PyObject* value) {
    Ref pair = sequence_of(value, 2, "expected a (media type, bytes) pair");
    PyObject* const* items = PySequence_Fast_ITEMS(pair.get());
    return EmbeddedFile{arg_text(items[0]).str(), arg_bytes(items[1])};
}

std::optional<EmbeddedFile> opt_embedded_file(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_embedded_file(value);
}

std::vector<EmbeddedFile> arg_embedded_files(PyObject* value) {
    Ref seq = sequence_of(value, -1, "expected a sequence of (media type, bytes) pairs");
    std::vector<EmbeddedFile> out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(arg_embedded_file(PySequence_Fast_GET_ITEM(seq.get(), i)));
    return out;
}

std::optional<Viewport> opt_viewport(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    Ref seq = sequence_of(value, 4, "expected (x, y, width, height)");
    PyObject* const* items = PySequence_Fast_ITEMS(seq.get());
    return Viewport{arg_float(items[0]), arg_float(items[1]), arg_float(items[2]), arg_float(items[3])};
}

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
           std::array<Param<RenderArgs>, 7>{{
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
           }});
constexpr Signature<RenderArgs> RENDER_SIG{"Chart.render", true, RENDER_PARAMS, 0};

PyObject* new_page(NativeState& st, Ref svg, const PageFacts& facts);

PyObject* chart_render(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return entry(self, [&](NativeState& st) -> PyObject* {
        RenderArgs a;
        bind<RENDER_SIG>(args, nargs, kwnames, a);
        if (a.music_meta_dict) {
            try {
                a.music_meta = read_music_meta(a.music_meta_dict);
            } catch (const PythonErrorSet&) {
                raise_pending_as(ErrorKind::music_meta);
            }
            a.music_meta_dict = nullptr;
        }
        DrawingOptions options = finish_options(a);
        const Score& chart = chart_of(self);
        // Nothing below touches a Python object but the str being built, and that
        // with the lock taken again.
        StrBuilder svg;
        PageFacts facts;
        Result<bool, Failure> rendered = true;
        {
            Unlocked released;
            std::optional<Lyric> lyric;
            if (a.lyric_content) lyric = read_lyrics(*a.lyric_content);
            rendered = render_picture_to(options, a.extras, chart, lyric ? &*lyric : nullptr,
                                         [&](TextBuffer& part, std::size_t expected) {
                                             return svg.hold(part, expected) ||
                                                    released.locked([&] { return svg.add(part, expected); });
                                         },
                                         &facts);
        }
        if (!rendered.ok()) {
            const bool style = rendered.error().kind == FailureKind::unresolved_style;
            raise(style ? ErrorKind::unresolved_style : ErrorKind::too_large, rendered.error());
        }
        Ref text(require(svg.finish(true)));
        return new_page(st, std::move(text), facts);
    });
}

const std::string OPEN_DOC =
    doc_of(OPEN_SIG, "Read a chart file (SUS or chart JSON), re-timed by rebase_json when given.");
const std::string FROM_TEXT_DOC =
    doc_of(FROM_TEXT_SIG, "Read chart text of either format, re-timed by rebase_json when given.");
const std::string RENDER_DOC = doc_of(RENDER_SIG, "Draw the chart with the options and the picture's extras.");

PyMethodDef chart_static_methods[] = {
    {"open", cfunc(chart_open), STATIC_METHOD_FLAGS, OPEN_DOC.c_str()},
    {"from_text", cfunc(chart_from_text), STATIC_METHOD_FLAGS, FROM_TEXT_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef chart_methods[] = {
    {"render", cfunc(chart_render), FAST, RENDER_DOC.c_str()},
    {"facts", chart_facts_method, METH_NOARGS,
     "facts($self, /)\n--\n\nThe chart's facts: metadata, length, tempi, note counts, combo, density, bars, events."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef chart_getset[] = {
    {"jacket", chart_jacket, nullptr, "The jacket name the chart gives; None when it gives none or an empty one.",
     nullptr},
    {"has_notes", chart_has_notes, nullptr, "Whether the chart has any note.", nullptr},
    {"note_count", chart_note_count, nullptr,
     "The number of active notes; a page without columns and a positive count has all of them at bar 0.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot chart_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Score>)},
    {Py_tp_doc, const_cast<char*>("A chart, read and re-timed once; render draws it.")},
    {Py_tp_methods, chart_methods},
    {Py_tp_getset, chart_getset},
    {0, nullptr},
};

PyType_Spec chart_type_spec = {
    "quorvel_scores_cli._native.Chart", static_cast<int>(sizeof(Object<Score>)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, chart_slots,
};

// ---------------------------------------------------------------------------
// Page

struct PageObject {
    PyObject_HEAD
    PyObject* svg;
    PyObject* columns;
    double width;
    double height;
};

PyObject* new_page(NativeState& st, Ref svg, const PageFacts& facts) {
    Ref columns(require(PyList_New(static_cast<Py_ssize_t>(facts.columns.size()))));
    for (std::size_t i = 0; i < facts.columns.size(); ++i) {
        PyObject* column = require(Py_BuildValue("(dd)", facts.columns[i].first, facts.columns[i].second));
        PyList_SET_ITEM(columns.get(), static_cast<Py_ssize_t>(i), column);
    }
    PyTypeObject* tp = as_type(st.page_type);
    auto* page = reinterpret_cast<PageObject*>(require(tp->tp_alloc(tp, 0)));
    page->svg = svg.release();
    page->columns = columns.release();
    page->width = facts.width;
    page->height = facts.height;
    return reinterpret_cast<PyObject*>(page);
}

int page_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* page = reinterpret_cast<PageObject*>(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(page->svg);
    Py_VISIT(page->columns);
    return 0;
}

int page_clear(PyObject* self) {
    auto* page = reinterpret_cast<PageObject*>(self);
    Py_CLEAR(page->svg);
    Py_CLEAR(page->columns);
    return 0;
}

void page_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    page_clear(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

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

PyType_Spec page_type_spec = {
    "quorvel_scores_cli._native.Page", static_cast<int>(sizeof(PageObject)), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_HAVE_GC,
    page_slots,
};

// ---------------------------------------------------------------------------
// The parameter tables, for the stub generator

// Drawing's list described with conversions that are never run.
struct DescribedNew : OptionArgs {};
void not_converted(PyObject*, DescribedNew&) {}
constexpr auto DESCRIBED_NEW_PARAMS = drawing_new_params<DescribedNew, not_converted, not_converted>();
constexpr Signature<DescribedNew> DESCRIBED_NEW_SIG{"Drawing.__new__", false, DESCRIBED_NEW_PARAMS};

PyObject* parameter_tables(PyObject* module, PyObject*) {
    return entry(module, [&](NativeState&) -> PyObject* {
        Ref tables(require(PyDict_New()));
        constexpr const char* PUBLIC = "quorvel_scores_rs";
#define QS_DESCRIBE(fn, params, output) describe(tables.get(), PUBLIC, one_call_signature(#fn, params, output));
        QS_ONE_CALL_FUNCTIONS(QS_DESCRIBE)
#undef QS_DESCRIBE
        describe(tables.get(), PUBLIC, DESCRIBED_NEW_SIG);
        constexpr const char* NATIVE = "quorvel_scores_cli._native";
        describe(tables.get(), NATIVE, OPEN_SIG);
        describe(tables.get(), NATIVE, FROM_TEXT_SIG);
        describe(tables.get(), NATIVE, RENDER_SIG);
        describe_check_tables(tables.get());
        return tables.release();
    });
}

}  // namespace

PyMethodDef TABLES_DEF = {"_parameter_tables", parameter_tables, METH_NOARGS,
                          "_parameter_tables($module)\n--\n\n"
                          "Every parameter list made from the tables: qualified name -> (module, whether it is a "
                          "method, how many may be given by position, [(name, shown default, stub type)])."};

PyType_Spec* chart_spec() { return &chart_type_spec; }
PyMethodDef* chart_static_methods_defs() { return chart_static_methods; }
PyType_Spec* page_spec() { return &page_type_spec; }

}  // namespace qs::py::native
