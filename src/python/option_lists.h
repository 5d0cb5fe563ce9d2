// The parameter lists of quorvel_scores_rs that take the drawing options: the one-call
// functions' and Drawing's. Here, in the frame, so that the command's module can list
// them for the stub generator too.
#pragma once

#include "python/option_args.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qs::py {

enum class Output { Svg, Png, Jpeg };

struct OneCallArgs : OptionArgs {
    Text path;
    std::optional<std::string> rebase_json;
    std::optional<std::string> lyric_content;
};

// The options placed before the chart's own inputs; the others follow those.
inline constexpr std::array<std::string_view, 2> ONE_CALL_FIRST_OPTIONS{"note_host", "style_sheet"};

// The first parameter names the file; the last, jpeg_quality, belongs to JPEG output.
constexpr auto params_with_path(const char* path_name) {
    using I = Into<OneCallArgs>;
    return joined(std::array<Param<OneCallArgs>, 1>{{
                      {path_name, nullptr, I::set<&OneCallArgs::path, arg_path>, true, "_Path"},
                  }},
                  option_params<OneCallArgs>(ONE_CALL_FIRST_OPTIONS),
                  std::array<Param<OneCallArgs>, 2>{{
                      {"rebase_json", "None", I::set<&OneCallArgs::rebase_json, opt_text>, true, "str | None"},
                      {"lyric_content", "None", I::set<&OneCallArgs::lyric_content, opt_text>, true, "str | None"},
                  }},
                  other_option_params<OneCallArgs>(ONE_CALL_FIRST_OPTIONS),
                  std::array<Param<OneCallArgs>, 1>{{
                      {"jpeg_quality", "90", I::check<arg_uint8>, true, "SupportsIndex"},
                  }});
}

inline constexpr auto SUS_PARAMS = params_with_path("sus_path");
inline constexpr auto SCORE_PARAMS = params_with_path("score_path");

// Every output but JPEG leaves out the last parameter.
constexpr Signature<OneCallArgs> one_call_signature(const char* name, std::span<const Param<OneCallArgs>> params,
                                                    Output output) {
    return {name, false, output == Output::Jpeg ? params : params.first(params.size() - 1)};
}

// The eight functions: name, parameter list, output.
#define QS_ONE_CALL_FUNCTIONS(X)                \
    X(sus_to_svg, SUS_PARAMS, Output::Svg)      \
    X(sus_to_png, SUS_PARAMS, Output::Png)      \
    X(sus_to_jpg, SUS_PARAMS, Output::Jpeg)     \
    X(sus_to_jpeg, SUS_PARAMS, Output::Jpeg)    \
    X(score_to_svg, SCORE_PARAMS, Output::Svg)  \
    X(score_to_png, SCORE_PARAMS, Output::Png)  \
    X(score_to_jpg, SCORE_PARAMS, Output::Jpeg) \
    X(score_to_jpeg, SCORE_PARAMS, Output::Jpeg)

// Drawing's constructor: the chart and the lyric (converted by the class's own
// functions), then the options, these two first and the others after them.
inline constexpr std::array<std::string_view, 2> DRAWING_FIRST_OPTIONS{"style_sheet", "note_host"};

template <class Args, void (*Score)(PyObject*, Args&), void (*Lyric)(PyObject*, Args&)>
constexpr auto drawing_new_params() {
    return joined(std::array<Param<Args>, 2>{{
                      {"score", "None", Score, true, "Score | None"},
                      {"lyric", "None", Lyric, true, "Lyric | None"},
                  }},
                  option_params<Args>(DRAWING_FIRST_OPTIONS), other_option_params<Args>(DRAWING_FIRST_OPTIONS));
}

}  // namespace qs::py
