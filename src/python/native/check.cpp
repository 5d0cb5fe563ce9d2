// check_file, check_text and Chart.facts: a chart's diagnostics and facts for the
// command's check and info.
#include "python/native/native.h"

#include <optional>
#include <string>
#include <vector>

#include "python/arguments.h"
#include "python/object.h"
#include "python/str_builder.h"
#include "python/unlocked.h"

#include "check/check.h"
#include "score/load/load.h"

namespace qs::py::native {

namespace {

constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

// None becomes an empty optional so that check_text can tell a json argument that was not given
// apart from an explicit False; any other value is converted by arg_flag.
std::optional<bool> opt_flag(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_flag(value);
}

// Filled by bind from CHECK_FILE_PARAMS; the Text keeps the path for the view handed to
// check_chart_file.
struct CheckFileArgs {
    Text path;
};
struct CheckTextArgs {
    Text text;
    std::optional<bool> json;
};

// Each row gives the Python name, the default shown in docs and stubs (nullptr when there is
// none), the setter that converts the argument into its field, and the stub type that describe
// reports.
constexpr Param<CheckFileArgs> CHECK_FILE_PARAMS[] = {
    {"path", nullptr, Into<CheckFileArgs>::set<&CheckFileArgs::path, arg_path>, true, "_Path"},
};
constexpr Param<CheckTextArgs> CHECK_TEXT_PARAMS[] = {
    {"text", nullptr, Into<CheckTextArgs>::set<&CheckTextArgs::text, arg_text>, true, "str"},
    {"json", "None", Into<CheckTextArgs>::set<&CheckTextArgs::json, opt_flag>, true, "bool | None"},
};

constexpr Signature<CheckFileArgs> CHECK_FILE_SIG{"check_file", false, CHECK_FILE_PARAMS};
// The final 1 lets only text be given by position, so json must always be passed by keyword.
constexpr Signature<CheckTextArgs> CHECK_TEXT_SIG{"check_text", false, CHECK_TEXT_PARAMS, 1};

// require raises when the Python constructor fails; the new reference is owned by the returned
// Ref.
Ref int_of(std::int64_t v) { return Ref(require(PyLong_FromLongLong(v))); }
Ref float_of(double v) { return Ref(require(PyFloat_FromDouble(v))); }

// [(line, column, "error" | "warning", code, message)]
PyObject* diagnostics_list(const std::vector<Diagnostic>& ds) {
    // The list is created at full length and each slot is filled below; PyList_SET_ITEM takes over
    // the reference from Py_BuildValue, so the item is not released here.
    Ref list(require(PyList_New(static_cast<Py_ssize_t>(ds.size()))));
    for (std::size_t i = 0; i < ds.size(); ++i) {
        const Diagnostic& d = ds[i];
        // Any severity other than Severity::error is reported as "warning".
        const char* severity = d.severity == Severity::error ? "error" : "warning";
        PyObject* item = require(Py_BuildValue("(LLss#s#)", static_cast<long long>(d.line),
                                               static_cast<long long>(d.column), severity, d.code.data(),
                                               static_cast<Py_ssize_t>(d.code.size()), d.message.data(),
                                               static_cast<Py_ssize_t>(d.message.size())));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    // The caller receives the list's only reference.
    return list.release();
}

// PyDict_SetItemString adds its own reference, so the Ref's reference is dropped on return and the
// dict holds the only one.
void put(PyObject* dict, const char* key, Ref value) { require(PyDict_SetItemString(dict, key, value.get()) == 0); }

// An empty optional becomes None; otherwise the string is converted with to_str.
Ref text_or_none(const std::optional<std::string>& v) { return Ref(v ? to_str(*v) : none()); }

PyObject* check_file(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(module, [&]() -> PyObject* {
        CheckFileArgs a;
        bind<CHECK_FILE_SIG>(args, nargs, kwnames, a);
        // The lambda uses only C++ values, and the Python list is built only after unlocked
        // returns.
        const std::vector<Diagnostic> ds = unlocked([&] { return check_chart_file(a.path.sv()); });
        return diagnostics_list(ds);
    });
}

PyObject* check_text(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(module, [&]() -> PyObject* {
        CheckTextArgs a;
        bind<CHECK_TEXT_SIG>(args, nargs, kwnames, a);
        const std::vector<Diagnostic> ds = unlocked([&] {
            // An explicit json=True or json=False decides the format. Only json=None falls back to
            // looks_like_json, so json=False parses as the other format even when the content
            // looks like JSON.
            const bool json = a.json ? *a.json : looks_like_json(a.text.sv());
            return check_chart_text(a.text.sv(), json);
        });
        return diagnostics_list(ds);
    });
}

// These strings must be defined above CHECK_FUNCTIONS, whose initializer reads their c_str()
// pointers; namespace-scope storage keeps those pointers valid for the life of the program.
const std::string CHECK_FILE_DOC = doc_of(
    CHECK_FILE_SIG,
    "What loading the chart file would say, in file order: [(line, column, 'error' | 'warning', code, message)].");
const std::string CHECK_TEXT_DOC = doc_of(
    CHECK_TEXT_SIG,
    "What loading the chart text would say, as check_file; json=None tells the format by the content.");

}  // namespace

// The null row ends the table. exec_module adds it with PyModule_AddFunctions, which binds the
// module as each function's self, and guarded uses that module to find its state.
PyMethodDef CHECK_FUNCTIONS[] = {
    {"check_file", cfunc(check_file), FAST, CHECK_FILE_DOC.c_str()},
    {"check_text", cfunc(check_text), FAST, CHECK_TEXT_DOC.c_str()},
    {nullptr, nullptr, 0, nullptr},
};

// Adds the rows for check_file and check_text, keyed by qualified name, to the dict that
// _parameter_tables() returns.
void describe_check_tables(PyObject* tables) {
    constexpr const char* NATIVE = "quorvel_scores_cli._native";
    describe(tables, NATIVE, CHECK_FILE_SIG);
    describe(tables, NATIVE, CHECK_TEXT_SIG);
}

PyObject* chart_facts_method(PyObject* self, PyObject*) {
    return guarded(self, [&]() -> PyObject* {
        // All facts are computed first; the nested dicts below are then moved into the outer dict,
        // so each nested Ref lets go of its reference once the parent holds one.
        const ChartFacts f = chart_facts(value_of<Score>(self));
        Ref d(require(PyDict_New()));
        put(d.get(), "title", text_or_none(f.title));
        put(d.get(), "subtitle", text_or_none(f.subtitle));
        put(d.get(), "artist", text_or_none(f.artist));
        put(d.get(), "designer", text_or_none(f.designer));
        put(d.get(), "difficulty", text_or_none(f.difficulty));
        put(d.get(), "level", text_or_none(f.level));
        put(d.get(), "length_seconds", float_of(f.length_seconds));
        put(d.get(), "duration_seconds", float_of(f.duration_seconds));
        Ref bpm(require(PyDict_New()));
        put(bpm.get(), "start", float_of(f.bpm.start));
        put(bpm.get(), "min", float_of(f.bpm.min));
        put(bpm.get(), "max", float_of(f.bpm.max));
        put(bpm.get(), "main", float_of(f.bpm.main));
        put(d.get(), "bpm", std::move(bpm));
        Ref notes(require(PyDict_New()));
        const NoteCounts& c = f.notes;
        put(notes.get(), "tap", int_of(c.tap));
        put(notes.get(), "critical", int_of(c.critical));
        put(notes.get(), "flick", int_of(c.flick));
        put(notes.get(), "trace", int_of(c.trace));
        put(notes.get(), "slide_start", int_of(c.slide_start));
        put(notes.get(), "slide_end", int_of(c.slide_end));
        put(notes.get(), "slide_relay", int_of(c.slide_relay));
        put(notes.get(), "guide", int_of(c.guide));
        put(notes.get(), "total", int_of(c.total));
        put(d.get(), "notes", std::move(notes));
        put(d.get(), "combo", int_of(f.combo));
        Ref nps(require(PyDict_New()));
        put(nps.get(), "peak", int_of(f.nps_peak));
        put(nps.get(), "peak_at_seconds", float_of(f.nps_peak_at_seconds));
        put(nps.get(), "average", float_of(f.nps_average));
        put(d.get(), "nps", std::move(nps));
        put(d.get(), "bars", int_of(f.bars));
        Ref events(require(PyDict_New()));
        put(events.get(), "skill", int_of(f.skill_events));
        put(events.get(), "fever", int_of(f.fever_events));
        put(d.get(), "events", std::move(events));
        return d.release();
    });
}

}  // namespace qs::py::native
