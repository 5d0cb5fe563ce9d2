// Drawing: configured once, renders a chart to SVG text.
#include "python/classes.h"
#include "python/option_lists.h"

#include "drawing/render.h"

namespace qs::py {

namespace {

// Every method in drawing_methods uses the fast-call convention with keyword names, so each one
// receives (self, args, nargs, kwnames) rather than a tuple and a dict.
constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// The DrawingData inside a Drawing. The methods and setters below take exclusive access on self
// (bind_holding or access.take) before they read or write it, and the getters go through
// with_value instead.
DrawingData& data(PyObject* self) { return value_of<DrawingData>(self); }

// ---------------------------------------------------------------------------
// Construction

struct NewArgs : OptionArgs {
    // Held until their contents have been copied.
    SharedAccess score_access;
    // Stays null when score is None. drawing_new reads through it only while score_access is still
    // held, then copies the chart and releases the access.
    PyObject* score = nullptr;
    // Follows the same pattern as score: the lyric is copied out first and this access is released
    // afterwards.
    SharedAccess lyric_access;
    PyObject* lyric = nullptr;
};

// With None the Drawing is made without a chart, and then every svg call must be given a score or
// it raises score_required.
void new_score_arg(PyObject* value, NewArgs& out) {
    if (value != Py_None) out.score = arg_instance(value, Cls::Score, out.score_access);
}

void new_lyric_arg(PyObject* value, NewArgs& out) {
    if (value != Py_None) out.lyric = arg_instance(value, Cls::Lyric, out.lyric_access);
}

constexpr auto NEW_PARAMS = drawing_new_params<NewArgs, new_score_arg, new_lyric_arg>();
constexpr Signature<NewArgs> NEW_SIG{"Drawing.__new__", false, NEW_PARAMS};

// Steps run in order: convert the arguments, finish the options, then copy the chart and the
// lyric, releasing each access right after its copy. The DrawingData is then moved into a new
// object. A failure at any step throws, and guarded returns null with the error set.
PyObject* drawing_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded(reinterpret_cast<PyObject*>(type), [&]() -> PyObject* {
        NewArgs a;
        collect<NEW_SIG>(args, kwargs).convert(a);
        DrawingData made;
        made.options = finish_options(a);
        // Copies the Score, so later changes to the Python Score object do not show in this
        // Drawing.
        if (a.score) made.chart = chart_of(a.score);
        a.score_access.release();
        if (a.lyric) made.lyric = value_of<Lyric>(a.lyric);
        a.lyric_access.release();
        return new_object_of(type, std::move(made));
    });
}

// ---------------------------------------------------------------------------
// Rendering

struct RenderArgs {
    // Held by RenderArgs for the whole call, so chart_of(score) can be read while rendering.
    // Construction, by contrast, copies the chart and releases at once.
    ExclusiveAccess score_access;
    PyObject* score = nullptr;
    // Unlike score, the lyric is copied out inside render_lyric_arg while a local shared access is
    // held. No access outlives the argument's handler.
    std::optional<Lyric> lyric;
};

void render_score_arg(PyObject* value, RenderArgs& out) {
    if (value != Py_None) out.score = arg_instance(value, Cls::Score, out.score_access);
}

void render_lyric_arg(PyObject* value, RenderArgs& out) {
    if (value == Py_None) return;
    SharedAccess access;
    out.lyric = value_of<Lyric>(arg_instance(value, Cls::Lyric, access));
}

// The raster forms only check the lyric.
void raster_lyric_arg(PyObject* value, RenderArgs&) {
    if (value == Py_None) return;
    SharedAccess access;
    // Only checks that the argument is a Lyric under shared access. The result is dropped because
    // the raster methods never render.
    arg_instance(value, Cls::Lyric, access);
}

// Both parameters default to None, and then the Drawing's own chart and lyric are used.
constexpr Param<RenderArgs> SVG_PARAMS[] = {
    {"score", "None", render_score_arg},
    {"lyric", "None", render_lyric_arg},
};
// PNG_SIG takes only the first two entries, so it has no jpeg_quality. JPG and JPEG use all three.
// jpeg_quality is checked with arg_uint8 but not stored in RenderArgs.
constexpr Param<RenderArgs> RASTER_PARAMS[] = {
    {"score", "None", render_score_arg},
    {"lyric", "None", raster_lyric_arg},
    {"jpeg_quality", "90", Into<RenderArgs>::check<arg_uint8>},
};
constexpr Signature<RenderArgs> SVG_SIG{"Drawing.svg", true, SVG_PARAMS};
constexpr Signature<RenderArgs> PNG_SIG{"Drawing.png", true, std::span(RASTER_PARAMS).first(2)};
constexpr Signature<RenderArgs> JPG_SIG{"Drawing.jpg", true, RASTER_PARAMS};
constexpr Signature<RenderArgs> JPEG_SIG{"Drawing.jpeg", true, RASTER_PARAMS};

// An argument beats the stored value, for the chart and for the lyric alike. For example, svg() on
// a Drawing made with a score renders that score, while svg(score=s) renders s. The SVG parts from
// render_svg_to are gathered by StrBuilder through the callback and turned into a str by finish.
PyObject* drawing_svg(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(self, [&]() -> PyObject* {
        ExclusiveAccess self_access;
        RenderArgs a;
        bind_holding<SVG_SIG>(self_access, self, args, nargs, kwnames, a);
        DrawingData& d = data(self);
        const Lyric* lyric = a.lyric ? &*a.lyric : (d.lyric ? &*d.lyric : nullptr);
        const Score* chart = a.score ? &chart_of(a.score) : (d.chart ? &*d.chart : nullptr);
        // raise throws, so past this line chart is never null.
        if (!chart) raise(ErrorKind::score_required);
        StrBuilder svg;
        // A failed render becomes a too_large ValueError carrying its detail. The value the render
        // returns is then checked with require, which throws when it is false or null.
        require(value_or_raise(
            render_svg_to(d.options, *chart, lyric,
                          [&](TextBuffer& part, std::size_t expected) { return svg.add(part, expected); }),
            ErrorKind::too_large));
        return svg.finish();
    });
}

// Binds and checks the arguments just as svg does. It reports a missing chart before anything
// else, so png() on an empty Drawing says score_required. Otherwise it always raises no_raster and
// never returns a value.
template <const Signature<RenderArgs>& Sig>
PyObject* raster(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(self, [&]() -> PyObject* {
        ExclusiveAccess self_access;
        RenderArgs a;
        bind_holding<Sig>(self_access, self, args, nargs, kwnames, a);
        if (!a.score && !data(self).chart) raise(ErrorKind::score_required);
        raise(ErrorKind::no_raster);
    });
}

// ---------------------------------------------------------------------------
// Font lists

struct FontListArgs {
    std::vector<std::string> entries;
};
struct FontArgs {
    Text entry;
};

constexpr Param<FontListArgs> PATHS_PARAMS[] = {{"paths", nullptr, Into<FontListArgs>::set<&FontListArgs::entries, arg_path_list>}};
constexpr Param<FontListArgs> DIRS_PARAMS[] = {{"dirs", nullptr, Into<FontListArgs>::set<&FontListArgs::entries, arg_path_list>}};
constexpr Param<FontArgs> PATH_PARAMS[] = {{"path", nullptr, Into<FontArgs>::set<&FontArgs::entry, arg_path>}};
constexpr Param<FontArgs> DIR_PARAMS[] = {{"dir", nullptr, Into<FontArgs>::set<&FontArgs::entry, arg_path>}};
constexpr Signature<FontListArgs> SET_FONT_PATHS_SIG{"Drawing.set_font_paths", true, PATHS_PARAMS};
constexpr Signature<FontListArgs> SET_FONT_DIRS_SIG{"Drawing.set_font_dirs", true, DIRS_PARAMS};
constexpr Signature<FontArgs> ADD_FONT_PATH_SIG{"Drawing.add_font_path", true, PATH_PARAMS};
constexpr Signature<FontArgs> ADD_FONT_DIR_SIG{"Drawing.add_font_dir", true, DIR_PARAMS};

// Replaces the whole list that List names (font_paths or font_dirs) with the given entries.
template <const Signature<FontListArgs>& Sig, std::vector<std::string> DrawingOptions::*List>
PyObject* set_fonts(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(self, [&]() -> PyObject* {
        ExclusiveAccess access;
        FontListArgs a;
        bind_holding<Sig>(access, self, args, nargs, kwnames, a);
        replace_font_list(data(self).options.*List, a.entries);
        return none();
    });
}

// Adds one entry to the list that List names, through add_font_entry.
template <const Signature<FontArgs>& Sig, std::vector<std::string> DrawingOptions::*List>
PyObject* add_font(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(self, [&]() -> PyObject* {
        ExclusiveAccess access;
        FontArgs a;
        bind_holding<Sig>(access, self, args, nargs, kwnames, a);
        add_font_entry(data(self).options.*List, a.entry.str());
        return none();
    });
}

// ---------------------------------------------------------------------------
// Geometry properties

template <class T, T DrawingOptions::*Field, T (*Convert)(PyObject*)>
int set_option(PyObject* self, PyObject* value, void*) {
    // Deleting the property passes a null value and raises AttributeError. The new value is
    // converted before exclusive access is taken, so a failed conversion leaves the options
    // unchanged.
    return guarded<int>(-1, self, [&]() -> int {
        if (!value) {
            PyErr_SetString(PyExc_AttributeError, "property has no deleter");
            error_is_set();
        }
        const T v = noting("v", [&] { return Convert(value); });
        ExclusiveAccess access;
        access.take(self);
        data(self).options.*Field = v;
        return 0;
    });
}

template <std::int32_t DrawingOptions::*Field>
PyObject* get_int(PyObject* self, void*) {
    return with_value<DrawingData>(self, [](const DrawingData& d) { return PyLong_FromLong(d.options.*Field); });
}

PyObject* get_time_height(PyObject* self, void*) {
    return with_value<DrawingData>(self, [](const DrawingData& d) { return PyFloat_FromDouble(d.options.time_height); });
}

// These strings are declared before drawing_methods and drawing_slots. Dynamic initialisation
// within one file follows declaration order, so the c_str() pointers taken there point into
// strings that are already built and live for the whole program.
const std::string SVG_DOC = doc_of(SVG_SIG, "Generate SVG string from a score");
const std::string PNG_DOC = doc_of(PNG_SIG, "Generate PNG bytes from a score via direct Skia rendering");
const std::string JPG_DOC = doc_of(JPG_SIG, "Generate JPEG bytes from a score via direct Skia rendering");
const std::string JPEG_DOC = doc_of(JPEG_SIG, "Generate JPEG bytes from a score via direct Skia rendering");
const std::string SET_FONT_PATHS_DOC = doc_of(SET_FONT_PATHS_SIG);
const std::string ADD_FONT_PATH_DOC = doc_of(ADD_FONT_PATH_SIG);
const std::string SET_FONT_DIRS_DOC = doc_of(SET_FONT_DIRS_SIG);
const std::string ADD_FONT_DIR_DOC = doc_of(ADD_FONT_DIR_SIG);
const std::string NEW_DOC = doc_of(NEW_SIG, "Python wrapper for Drawing");

// CPython reads this table up to the all-null entry at its end.
PyMethodDef drawing_methods[] = {
    {"svg", cfunc(drawing_svg), FAST, SVG_DOC.c_str()},
    {"png", cfunc(raster<PNG_SIG>), FAST, PNG_DOC.c_str()},
    {"jpg", cfunc(raster<JPG_SIG>), FAST, JPG_DOC.c_str()},
    {"jpeg", cfunc(raster<JPEG_SIG>), FAST, JPEG_DOC.c_str()},
    {"set_font_paths", cfunc(set_fonts<SET_FONT_PATHS_SIG, &DrawingOptions::font_paths>), FAST,
     SET_FONT_PATHS_DOC.c_str()},
    {"add_font_path", cfunc(add_font<ADD_FONT_PATH_SIG, &DrawingOptions::font_paths>), FAST,
     ADD_FONT_PATH_DOC.c_str()},
    {"set_font_dirs", cfunc(set_fonts<SET_FONT_DIRS_SIG, &DrawingOptions::font_dirs>), FAST,
     SET_FONT_DIRS_DOC.c_str()},
    {"add_font_dir", cfunc(add_font<ADD_FONT_DIR_SIG, &DrawingOptions::font_dirs>), FAST, ADD_FONT_DIR_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// Three properties, each with a getter and a converting setter. The int fields go through
// arg_int32 and time_height goes through arg_float.
PyGetSetDef drawing_getset[] = {
    {"note_size", get_int<&DrawingOptions::note_size>,
     set_option<std::int32_t, &DrawingOptions::note_size, arg_int32>, nullptr, nullptr},
    {"lane_width", get_int<&DrawingOptions::lane_width>,
     set_option<std::int32_t, &DrawingOptions::lane_width, arg_int32>, nullptr, nullptr},
    {"time_height", get_time_height, set_option<double, &DrawingOptions::time_height, arg_float>, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// tp_dealloc is dealloc_object<DrawingData>, and tp_new is drawing_new, which builds the
// DrawingData.
PyType_Slot drawing_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(drawing_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<DrawingData>)},
    {Py_tp_doc, const_cast<char*>(NEW_DOC.c_str())},
    {Py_tp_methods, drawing_methods},
    {Py_tp_getset, drawing_getset},
    {0, nullptr},
};

// The basic size is Object<DrawingData>, so every instance holds its DrawingData inline.
// Py_TPFLAGS_IMMUTABLETYPE keeps the type's attributes from being set.
PyType_Spec drawing_type_spec = {
    "builtins.Drawing", static_cast<int>(sizeof(Object<DrawingData>)), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    drawing_slots,
};

}  // namespace

PyType_Spec* drawing_spec() { return &drawing_type_spec; }

}  // namespace qs::py
