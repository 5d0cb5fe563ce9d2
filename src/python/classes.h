// What the class files offer each other and the module: the PyType_Spec tables, the
// constructors of result objects, and the held values of each class.
#pragma once

#include "python/arguments.h"
#include "python/failures.h"
#include "python/score_data.h"
#include "python/str_builder.h"
#include "python/types.h"
#include "python/unlocked.h"

#include <optional>

#include "drawing/options.h"
#include "lyric/lyric.h"
#include "rebase/rebase.h"
#include "score/score.h"
#include "score/timing/timing.h"

namespace qs::py {

inline Score& chart_of(PyObject* score) { return value_of<ScoreData>(score).chart; }

// What a Drawing object owns besides its access state.
struct DrawingData {
    DrawingOptions options;
    std::optional<Score> chart;
    std::optional<Lyric> lyric;
};

PyType_Spec* fraction_spec();
PyType_Spec* meta_spec();
PyType_Spec* event_spec();
PyType_Spec* score_spec();
PyType_Spec* lyric_spec();
PyType_Spec* rebase_spec();
PyType_Spec* drawing_spec();
// The static methods of the classes that have them, for add_static_methods.
PyMethodDef* score_static_methods_defs();
PyMethodDef* lyric_static_methods_defs();
PyMethodDef* rebase_static_methods_defs();

// New objects holding the given values; null with an exception set on failure.
PyObject* new_fraction(const Fraction& value);
PyObject* new_meta(const Meta& value);
PyObject* new_event(const Event& value);
PyObject* new_score(Score&& value);

// The module functions, registered by the module in their order.
extern PyMethodDef FUNCTION_DEFS[];
inline constexpr int FUNCTION_COUNT = 8;

}  // namespace qs::py
