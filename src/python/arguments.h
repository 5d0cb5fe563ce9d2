// Argument binding with the interpreter's TypeError texts, and the conversions of
// argument values into core values.
#pragma once

#include "python/access.h"
#include "python/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fraction/fraction.h"

namespace qs::py {

// Argument binding. `names` lists the parameters in order; the first `required` of
// them must be given. Fills `out` with borrowed values or null for omitted ones.
// `func` is the name used in messages, e.g. "Score.get_time()".
bool bind_args(const char* func, const char* const* names, std::size_t count, std::size_t required,
               PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** out);

// Same for the tuple-and-dict calling convention (constructors, the call slot). The
// values stay alive through `keep`, which must outlive the use of `out`.
bool bind_tuple(const char* func, const char* const* names, std::size_t count, std::size_t required,
                PyObject* args, PyObject* kwargs, PyObject** out, std::vector<Ref>& keep);

// ---------------------------------------------------------------------------
// Text taken from Python: either a view into a str kept alive by `holder`, or text
// assembled here.
class Text {
public:
    Text() = default;
    static Text view_of(Ref holder, std::string_view view) {
        Text t;
        t.holder_ = std::move(holder);
        t.view_ = view;
        return t;
    }
    static Text owning(std::string s) {
        Text t;
        t.owned_ = std::move(s);
        t.use_owned_ = true;
        return t;
    }
    std::string_view sv() const { return use_owned_ ? std::string_view(owned_) : view_; }
    std::string str() const { return std::string(sv()); }

private:
    Ref holder_;
    std::string owned_;
    std::string_view view_;
    bool use_owned_ = false;
};

// Sets TypeError "'{type}' object is not an instance of '{expected}'" (or the None form).
void set_not_instance(PyObject* value, const char* expected);

// Every conversion returns nothing with a Python exception set on failure.
std::optional<Text> arg_text(PyObject* value);
std::optional<Text> arg_text_or_file(PyObject* value);
std::optional<Text> arg_json_text(PyObject* value);
// json.dumps(value), whatever the value is.
std::optional<Text> json_dumps(PyObject* value);
std::optional<Fraction> arg_fraction(PyObject* value);
std::optional<double> arg_float(PyObject* value);
std::optional<std::int64_t> arg_int64(PyObject* value);
std::optional<std::int32_t> arg_int32(PyObject* value);
std::optional<std::uint8_t> arg_uint8(PyObject* value);
std::optional<bool> arg_flag(PyObject* value);
std::optional<std::vector<std::string>> arg_text_list(PyObject* value);
std::optional<std::vector<double>> arg_float_list(PyObject* value);
// The dict itself (borrowed), or null with TypeError set.
PyObject* arg_dict(PyObject* value);
// Checks the class and takes the access; null with an exception set on failure.
PyObject* arg_instance(PyObject* value, Cls cls, SharedAccess& access);
PyObject* arg_instance(PyObject* value, Cls cls, ExclusiveAccess& access);

}  // namespace qs::py
