// The eight one-call functions: load, re-time, attach lyrics, configure, render.
#include "python/classes.h"
#include "python/option_lists.h"

#include "drawing/render.h"
#include "score/load/load.h"

namespace qs::py {

namespace {

// Each instantiation is one module function. It binds every argument through Sig, then opens the
// score, re-times it and reads the lyric with the lock released. It then builds the drawing
// options, checks the output kind and streams the SVG into a str.
template <const Signature<OneCallArgs>& Sig, Output output>
PyObject* one_call(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded(module, [&]() -> PyObject* {
        // Every argument is converted before any work starts.
        OneCallArgs a;
        // A bad argument raises here, before any file is opened.
        bind<Sig>(args, nargs, kwnames, a);
        // Reading, re-timing and rendering hold no Python object: other threads run
        // meanwhile. The music_meta dict is read with the lock, between the two.
        Score score;
        std::optional<Lyric> lyric;
        using Failed = std::optional<std::pair<ErrorKind, Failure>>;
        // A failure leaves the unlocked lambda as a kind and Failure pair and is raised only once
        // the lock is held again. Opening errors report as open_score and bad rebase JSON as
        // rebase_argument.
        const Failed failed = unlocked([&]() -> Failed {
            auto opened = open_score(a.path.sv());
            if (!opened.ok()) return std::pair{ErrorKind::open_score, opened.error()};
            score = std::move(opened).value();
            if (a.rebase_json) {
                auto rebase = read_rebase_json(*a.rebase_json);
                if (!rebase.ok()) return std::pair{ErrorKind::rebase_argument, rebase.error()};
                // The re-timed score replaces the one just read, so only the re-timed form is
                // drawn.
                score = apply_rebase(rebase.value(), score);
            }
            // Lyrics are read here without a failure path, so a lyric problem cannot stop the call
            // at this point.
            if (a.lyric_content) lyric = read_lyrics(*a.lyric_content);
            return std::nullopt;
        });
        if (failed) raise(failed->first, failed->second);
        DrawingOptions options = finish_options(a);
        // This check comes after reading, so a PNG or JPEG call still opens and re-times the file
        // before it raises no_raster.
        if (output != Output::Svg) raise(ErrorKind::no_raster);
        StrBuilder svg;
        Result<bool, Failure> rendered = true;
        {
            Unlocked released;
            // The sink passes the release guard to svg.add, which lets the builder take the lock
            // back while it touches the str. The lyric pointer is null when no lyric_content was
            // given.
            rendered = render_svg_to(options, score, lyric ? &*lyric : nullptr,
                                     [&](TextBuffer& part, std::size_t expected) {
                                         return svg.add(part, expected, &released);
                                     });
        }
        // Every render failure surfaces as too_large, whatever its Failure says.
        require(value_or_raise(std::move(rendered), ErrorKind::too_large));
        return svg.finish(true);
    });
}

// For each entry of the list, the macro makes a constexpr signature named fn_sig and the function
// fn as the one_call instance over it. DOCS below refers to those _sig names.
#define QS_ONE_CALL(fn, params, output)                                                           \
    constexpr Signature<OneCallArgs> fn##_sig = one_call_signature(#fn, params, output);         \
    constexpr auto fn = one_call<fn##_sig, output>;

QS_ONE_CALL_FUNCTIONS(QS_ONE_CALL)

#undef QS_ONE_CALL

constexpr const char* SVG_DOC = "Convenience function: parse a score file and generate SVG in one call";
constexpr const char* PNG_DOC = "Convenience function: parse a score file and generate PNG bytes in one call";
constexpr const char* JPEG_DOC = "Convenience function: parse a score file and generate JPEG bytes in one call";

// The order must match the FUNCTION_DEFS entries, which pick their docstring by index: 2 and 3
// both use the JPEG text.
const std::string DOCS[] = {
    doc_of(sus_to_svg_sig, SVG_DOC),     doc_of(sus_to_png_sig, PNG_DOC),
    doc_of(sus_to_jpg_sig, JPEG_DOC),    doc_of(sus_to_jpeg_sig, JPEG_DOC),
    doc_of(score_to_svg_sig, SVG_DOC),   doc_of(score_to_png_sig, PNG_DOC),
    doc_of(score_to_jpg_sig, JPEG_DOC),  doc_of(score_to_jpeg_sig, JPEG_DOC),
};

constexpr int FAST = METH_FASTCALL | METH_KEYWORDS;

}  // namespace

// The final all-null entry ends the table. FAST lets each function receive its arguments as a
// vector plus keyword names.
PyMethodDef FUNCTION_DEFS[] = {
    {"sus_to_svg", cfunc(sus_to_svg), FAST, DOCS[0].c_str()},
    {"sus_to_png", cfunc(sus_to_png), FAST, DOCS[1].c_str()},
    {"sus_to_jpg", cfunc(sus_to_jpg), FAST, DOCS[2].c_str()},
    {"sus_to_jpeg", cfunc(sus_to_jpeg), FAST, DOCS[3].c_str()},
    {"score_to_svg", cfunc(score_to_svg), FAST, DOCS[4].c_str()},
    {"score_to_png", cfunc(score_to_png), FAST, DOCS[5].c_str()},
    {"score_to_jpg", cfunc(score_to_jpg), FAST, DOCS[6].c_str()},
    {"score_to_jpeg", cfunc(score_to_jpeg), FAST, DOCS[7].c_str()},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace qs::py
