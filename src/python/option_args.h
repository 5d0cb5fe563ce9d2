// The drawing-option arguments shared by Drawing and the one-call functions: their
// fields, their conversions and their place at the end of both parameter tables.
#pragma once

#include "python/arguments.h"

#include <array>
#include <optional>
#include <string>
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

// The parameters both tables end with, in this order.
template <class Args>
constexpr std::array<Param<Args>, 7> option_tail() {
    using I = Into<Args>;
    return {{
        {"skill", "False", I::template set<&Args::skill, arg_flag>},
        {"music_meta", "None", I::template set<&Args::music_meta_dict, opt_dict>},
        {"target_segment_seconds", "None", I::template check<opt_discarded_float>},
        {"generator", "None", I::template set<&Args::generator, opt_text>},
        {"note_asset_extension", "None", I::template set<&Args::note_asset_extension, opt_text>},
        {"font_paths", "None", I::template set<&Args::font_paths, opt_path_list>},
        {"font_dirs", "None", I::template set<&Args::font_dirs, opt_path_list>},
    }};
}

template <class T, std::size_t A, std::size_t B>
constexpr std::array<T, A + B> joined(const std::array<T, A>& a, const std::array<T, B>& b) {
    std::array<T, A + B> out{};
    for (std::size_t i = 0; i < A; ++i) out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i) out[A + i] = b[i];
    return out;
}

// Reads the `music_meta` dict (when given) and builds the options; the reading error is
// raised without a note.
DrawingOptions finish_options(OptionArgs& args);

}  // namespace qs::py
