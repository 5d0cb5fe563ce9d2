// The drawing-option arguments shared by Drawing, the one-call functions and the
// command's Chart.render: their fields, their conversions and the one table of them
// every such parameter list takes its option parameters from.
#pragma once

#include "python/arguments.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/options.h"

namespace qs::py {

// The options as given; `music_meta` is read only when the options are built.
struct OptionArgs : OptionInputs {
    PyObject* music_meta_dict = nullptr;  // borrowed; the `music_meta` dict when given
};

// Conversions of option values; None leaves the output untouched, except where it is
// refused (a flag, a quality).
std::optional<std::string> opt_text(PyObject* value);
std::optional<std::vector<std::string>> opt_path_list(PyObject* value);
PyObject* opt_dict(PyObject* value);
// Validated, then dropped: columns are cut by the chart, not by a time target.
void opt_discarded_float(PyObject* value);

// The drawing options, one row each: a new option is a field of OptionInputs and a row
// here. Every parameter list that takes options (`Args` derives from OptionArgs) takes
// all of them: the ones it places itself by name (option_params), then the rest in
// this order (other_option_params).
template <class Args>
inline constexpr Param<Args> OPTION_TABLE[] = {
    {"note_host", "None", Into<Args>::template set<&Args::note_host, opt_text>, true, "str | None"},
    {"style_sheet", "None", Into<Args>::template set<&Args::style_sheet, opt_text>, true, "str | None"},
    {"skill", "False", Into<Args>::template set<&Args::skill, arg_flag>, true, "bool"},
    {"music_meta", "None", Into<Args>::template set<&Args::music_meta_dict, opt_dict>, true, "_MusicMeta | None"},
    {"target_segment_seconds", "None", Into<Args>::template check<opt_discarded_float>, true, "_FloatLike | None"},
    {"generator", "None", Into<Args>::template set<&Args::generator, opt_text>, true, "str | None"},
    {"note_asset_extension", "None", Into<Args>::template set<&Args::note_asset_extension, opt_text>, true,
     "str | None"},
    {"font_paths", "None", Into<Args>::template set<&Args::font_paths, opt_path_list>, true,
     "Sequence[_Path] | None"},
    {"font_dirs", "None", Into<Args>::template set<&Args::font_dirs, opt_path_list>, true, "Sequence[_Path] | None"},
};

template <class Args>
inline constexpr std::size_t OPTION_COUNT = std::size(OPTION_TABLE<Args>);

// The index of the named row; a name the table lacks does not compile.
template <class Args>
constexpr std::size_t option_index(std::string_view name) {
    for (std::size_t i = 0; i < OPTION_COUNT<Args>; ++i) {
        if (name == OPTION_TABLE<Args>[i].name) return i;
    }
    throw "no such drawing option";
}

// The named rows, in the order given.
template <class Args, std::size_t K>
constexpr std::array<Param<Args>, K> option_params(const std::array<std::string_view, K>& names) {
    std::array<Param<Args>, K> out{};
    for (std::size_t k = 0; k < K; ++k) out[k] = OPTION_TABLE<Args>[option_index<Args>(names[k])];
    return out;
}

// Every row but the named ones, in table order.
template <class Args, std::size_t K = 0>
constexpr std::array<Param<Args>, OPTION_COUNT<Args> - K> other_option_params(
    const std::array<std::string_view, K>& placed = {}) {
    std::array<Param<Args>, OPTION_COUNT<Args> - K> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < OPTION_COUNT<Args>; ++i) {
        bool is_placed = false;
        for (std::string_view name : placed) is_placed = is_placed || name == OPTION_TABLE<Args>[i].name;
        if (!is_placed) out[n++] = OPTION_TABLE<Args>[i];
    }
    if (n != out.size()) throw "a placed option named twice";
    return out;
}

// The parts of a parameter list, one after the other.
template <class T, std::size_t... N>
constexpr std::array<T, (N + ...)> joined(const std::array<T, N>&... parts) {
    std::array<T, (N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
    return out;
}

// Reads a `music_meta` dict; raises the conversion error.
MusicMeta read_music_meta(PyObject* dict);

// Reads the `music_meta` dict (when given) and builds the options; the reading error is
// raised without a note.
DrawingOptions finish_options(OptionArgs& args);

}  // namespace qs::py
