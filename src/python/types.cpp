#include "python/types.h"

#include "python/classes.h"

namespace qs::py {

namespace {

std::atomic<PyObject*> g_types[CLASS_COUNT];
std::atomic<PyObject*> g_internal_error{nullptr};

const char* const CLASS_NAMES[CLASS_COUNT] = {"Fraction", "Meta", "Event", "Score",
                                              "Lyric", "Rebase", "Drawing"};

PyType_Spec* spec_of(Cls cls) {
    switch (cls) {
        case Cls::Fraction: return fraction_spec();
        case Cls::Meta: return meta_spec();
        case Cls::Event: return event_spec();
        case Cls::Score: return score_spec();
        case Cls::Lyric: return lyric_spec();
        case Cls::Rebase: return rebase_spec();
        case Cls::Drawing: return drawing_spec();
    }
    return nullptr;
}

// Keeps the first object stored in `slot`; the loser of a race is released.
PyObject* publish_once(std::atomic<PyObject*>& slot, PyObject* made) {
    PyObject* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    Py_DECREF(made);
    return expected;
}

}  // namespace

const char* class_name(Cls cls) { return CLASS_NAMES[static_cast<int>(cls)]; }

PyTypeObject* class_type(Cls cls) {
    std::atomic<PyObject*>& slot = g_types[static_cast<int>(cls)];
    PyObject* tp = slot.load(std::memory_order_acquire);
    if (tp) return reinterpret_cast<PyTypeObject*>(tp);
    PyObject* made = PyType_FromSpec(spec_of(cls));
    if (!made) return nullptr;
    return reinterpret_cast<PyTypeObject*>(publish_once(slot, made));
}

PyObject* internal_error_type() {
    PyObject* tp = g_internal_error.load(std::memory_order_acquire);
    if (tp) return tp;
    PyObject* made = PyErr_NewExceptionWithDoc(
        "quorvel_scores_rs.InternalError",
        "A failed internal check; the call was abandoned and left no partial result.",
        PyExc_BaseException, nullptr);
    if (!made) return nullptr;
    return publish_once(g_internal_error, made);
}

}  // namespace qs::py
