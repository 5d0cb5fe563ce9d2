// The fixed texts of the elements every column repeats — lines across the lanes, event
// flags, speed marks — shared by their writers (body.cpp, events.cpp) and by the count
// of a page's size before it is written (render.cpp), with the size each comes to.
#pragma once

#include <cstdint>
#include <string_view>

namespace qs::element {

// <line x1="X1" y1="Y1" x2="X2" y2="Y2" class="CLASS"/>: its pieces in order, the
// tail with the class one per kind of line.
inline constexpr std::string_view LINE_X1 = "<line x1=\"";
inline constexpr std::string_view LINE_Y1 = "\" y1=\"";
inline constexpr std::string_view LINE_X2 = "\" x2=\"";
inline constexpr std::string_view LINE_Y2 = "\" y2=\"";
inline constexpr std::string_view LANE_LINE_END = "\" class=\"lane-line\"/>";
inline constexpr std::string_view BAR_LINE_END = "\" class=\"bar-line\"/>";
inline constexpr std::string_view BEAT_LINE_END = "\" class=\"beat-line\"/>";
inline constexpr std::string_view SPEED_LINE_END = "\" class=\"speed-line\"/>";
inline constexpr std::string_view EVENT_FLAG_END = "\" class=\"event-flag\"/>";
inline constexpr std::string_view BAR_COUNT_FLAG_END = "\" class=\"bar-count-flag\"/>";

// The size of a line whose numbers take the given lengths.
constexpr std::uint64_t line_size(std::uint64_t x1, std::uint64_t y1, std::uint64_t x2, std::uint64_t y2,
                                  std::string_view end) {
    return LINE_X1.size() + x1 + LINE_Y1.size() + y1 + LINE_X2.size() + x2 + LINE_Y2.size() + y2 + end.size();
}

// <text x="X" y="Y" class="speed-text">NUMBERx</text>, beside a speed line.
inline constexpr std::string_view TEXT_X = "<text x=\"";
inline constexpr std::string_view TEXT_Y = "\" y=\"";
inline constexpr std::string_view SPEED_TEXT_CLASS = "\" class=\"speed-text\">";
inline constexpr std::string_view SPEED_TEXT_END = "x</text>";

constexpr std::uint64_t speed_text_size(std::uint64_t x, std::uint64_t y, std::uint64_t number) {
    return TEXT_X.size() + x + TEXT_Y.size() + y + SPEED_TEXT_CLASS.size() + number + SPEED_TEXT_END.size();
}

}  // namespace qs::element
