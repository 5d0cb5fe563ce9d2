/*
 * Converts optional Python values for drawing options, treating None as "not given", and builds
 * DrawingOptions from the collected arguments. The `music_meta` dict is kept as a borrowed pointer
 * during binding and read into MusicMeta only in finish_options, just before the OptionInputs base
 * is handed to build_options.
 */
#include "python/option_args.h"


namespace qs::py {

std::optional<std::string> opt_text(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_text(value).str();
}

std::optional<std::vector<std::string>> opt_path_list(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return arg_path_list(value);
}

PyObject* opt_dict(PyObject* value) {
    if (value == Py_None) return nullptr;
    return arg_dict(value);
}

void opt_discarded_float(PyObject* value) {
    if (value != Py_None) (void)arg_float(value);
}

namespace {

// Looks a key up without calling back into Python.
Ref dict_lookup(PyObject* dict, const char* key) {
    // On Python 3.13 and later PyDict_GetItemRef hands back a new reference. Earlier versions
    // return a borrowed one, which Ref::borrow takes. Either way a missing key gives an empty Ref,
    // and a lookup error goes through require.
    Ref k(require(PyUnicode_FromString(key)));
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* found = nullptr;
    require(PyDict_GetItemRef(dict, k.get(), &found) >= 0);
    return Ref(found);
#else
    PyObject* found = PyDict_GetItemWithError(dict, k.get());
    require(found || !PyErr_Occurred());
    return Ref::borrow(found);
#endif
}

}  // namespace

// Keys absent from the dict keep MusicMeta's defaults. A present key whose value fails arg_float
// or arg_float_list raises from that conversion.
MusicMeta read_music_meta(PyObject* dict) {
    MusicMeta meta;
    if (Ref v = dict_lookup(dict, "fever_end_time")) meta.fever_end_time = arg_float(v.get());
    if (Ref v = dict_lookup(dict, "fever_score")) meta.fever_score = arg_float(v.get());
    if (Ref v = dict_lookup(dict, "skill_score_solo")) meta.skill_score_solo = arg_float_list(v.get());
    if (Ref v = dict_lookup(dict, "skill_score_multi")) meta.skill_score_multi = arg_float_list(v.get());
    return meta;
}

DrawingOptions finish_options(OptionArgs& args) {
    if (args.music_meta_dict) args.music_meta = read_music_meta(args.music_meta_dict);
    // Moves only the OptionInputs base, so the option fields in args are left moved-from
    // afterwards. music_meta_dict is not passed on.
    return build_options(std::move(static_cast<OptionInputs&>(args)));
}

}  // namespace qs::py
