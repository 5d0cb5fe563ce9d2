// The integer codes of the chart JSON format: what each value of an event's
// "eventType" and of a note's "category", "noteBaseType", "direction" and
// "noteLineType" stands for in this reader. Values not named here are read and kept;
// they simply match none of the rules that test for a named one.
#pragma once

#include <cstdint>

namespace qs::chart_json {

// "eventType".
namespace event_code {
inline constexpr std::int64_t TEMPO = 0;
inline constexpr std::int64_t SPEED = 1;
inline constexpr std::int64_t BAR_LENGTH = 3;
}  // namespace event_code

// "noteBaseType": the note's role, as a single note and as a slide step.
namespace base_code {
inline constexpr std::int32_t END = 1;              // ends a slide; alone, a tap
inline constexpr std::int32_t START = 2;            // starts a slide; alone, a tap
inline constexpr std::int32_t FLICK = 3;            // a flick (ends a slide)
inline constexpr std::int32_t TRACE_FLICK = 4;      // alone: a trace, flicked when it has a direction
inline constexpr std::int32_t TICK = 5;             // a relay tick
inline constexpr std::int32_t INVISIBLE_RELAY = 6;
inline constexpr std::int32_t TAP_START = 8;        // starts a slide with a visible tap
inline constexpr std::int32_t HIDDEN_START = 9;     // starts a slide with a hidden tap
inline constexpr std::int32_t GUIDE_START = 10;
inline constexpr std::int32_t TRACE_END = 11;       // ends a slide with a trace
inline constexpr std::int32_t HIDDEN_END = 12;      // ends a slide with a hidden tap
inline constexpr std::int32_t GUIDE_END = 13;
inline constexpr std::int32_t HIDDEN_RELAY = 14;    // an invisible relay as well
}  // namespace base_code

// "category": refines the base code.
namespace category_code {
inline constexpr std::int32_t TICK = 2;
inline constexpr std::int32_t FLICK = 3;
inline constexpr std::int32_t CRITICAL_END = 5;     // the end of a critical slide
inline constexpr std::int32_t TRACE = 6;
inline constexpr std::int32_t TRACE_FLICK = 8;
inline constexpr std::int32_t GUIDE = 9;
inline constexpr std::int32_t INVISIBLE_RELAY = 11;
}  // namespace category_code

// "direction" of a flick.
namespace direction_code {
inline constexpr std::int32_t LEFT = 1;
inline constexpr std::int32_t RIGHT = 2;
}  // namespace direction_code

// "noteLineType": how the slide segment leaving a step is bent.
namespace line_code {
inline constexpr std::int32_t STRAIGHT = 0;
inline constexpr std::int32_t CURVE_OUT = 1;
inline constexpr std::int32_t CURVE_IN = 2;
}  // namespace line_code

}  // namespace qs::chart_json
