// Argument binding with the interpreter's TypeError texts, the parameter tables every
// signature is derived from, and the conversions of argument values into core values.
#pragma once

#include "python/access.h"
#include "python/failures.h"
#include "python/object.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>


namespace qs::py {

// ---------------------------------------------------------------------------
// Parameter tables. One table per parameter list: each entry names a parameter, shows
// its default as the signature does (null: required; required ones come first) and
// says how a given value is converted into its field of the argument struct `Args`.
// The binder matches names, the `__text_signature__` is written from the same table,
// and the type stubs are checked against that signature.
template <class Args>
struct Param {
    const char* name;
    const char* shown_default;
    // Converts a given (not omitted) value; throws PythonErrorSet with the error set.
    void (*convert)(PyObject* value, Args& out);
    // Whether a failed conversion carries "while processing '{name}'".
    bool noted = true;
    // The parameter's type as the stubs write it (the stub generator reads it).
    const char* stub_type = nullptr;
};

inline constexpr std::size_t MAX_PARAMS = 32;

template <class Args>
struct Signature {
    using ArgsType = Args;
    const char* qualified;  // "Score.get_time", "sus_to_svg", "Drawing.__new__"
    bool method;            // the signature starts with $self
    std::span<const Param<Args>> params;
    // The binder's view of the table, taken once when the table is made.
    std::array<const char*, MAX_PARAMS> names{};
    std::size_t required = 0;
    // The parameters from this one on are keyword-only.
    std::size_t positional = 0;

    // `positional`: how many parameters may be given by position (all when omitted).
    constexpr Signature(const char* qualified_, bool method_, std::span<const Param<Args>> params_,
                        std::size_t positional_ = MAX_PARAMS)
        : qualified(qualified_), method(method_), params(params_), positional(std::min(positional_, params_.size())) {
        if (params.size() > MAX_PARAMS) throw "too many parameters";  // refused at compile time
        for (std::size_t i = 0; i < params.size(); ++i) {
            names[i] = params[i].name;
            if (params[i].shown_default == nullptr) required = i + 1;
        }
        if (required > positional) throw "a keyword-only parameter without a default";
    }
    std::span<const char* const> name_list() const { return {names.data(), params.size()}; }
};

// Field setters for table entries: `set<&Args::field, convert>` stores the converted
// value, `check<convert>` only validates it.
template <class Args>
struct Into {
    template <auto Field, auto Convert>
    static void set(PyObject* value, Args& out) {
        out.*Field = Convert(value);
    }
    template <auto Convert>
    static void check(PyObject* value, Args&) {
        (void)Convert(value);
    }
};

// The value itself, borrowed, for arguments the body takes access to itself.
inline PyObject* as_given(PyObject* value) { return value; }

// "name($self, a, b=None)\n--\n\n" (a "*" before the keyword-only parameters)
// followed by the documentation.
std::string doc_with_signature(const char* qualified, bool method, std::span<const char* const> names,
                               std::span<const char* const> defaults, std::string_view doc,
                               std::size_t positional = MAX_PARAMS);

template <class Args>
std::string doc_of(const Signature<Args>& sig, std::string_view doc = {}) {
    std::vector<const char*> names;
    std::vector<const char*> defaults;
    for (const Param<Args>& p : sig.params) {
        names.push_back(p.name);
        defaults.push_back(p.shown_default);
    }
    return doc_with_signature(sig.qualified, sig.method, names, defaults, doc, sig.positional);
}

// Matches the arguments of a vectorcall to the table; `out[i]` is the value of
// parameter i, borrowed, or null when omitted. Raises the interpreter's TypeErrors.
// The parameters from `positional` on are keyword-only.
void collect_args(const char* qualified, std::span<const char* const> names, std::size_t required,
                  PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** out,
                  std::size_t positional = MAX_PARAMS);
// Same for the tuple-and-dict calling convention (constructors, the call slot). The
// values stay alive through `keep`, which must outlive the use of `out`.
void collect_tuple(const char* qualified, std::span<const char* const> names, std::size_t required,
                   PyObject* args, PyObject* kwargs, PyObject** out, std::vector<Ref>& keep);

// Converts parameter I's value when given. The table is a constant here, so the
// conversion is a direct call.
template <const auto& Sig, std::size_t I, class Args>
void convert_param(PyObject* value, Args& out) {
    if (!value) return;
    constexpr auto convert = Sig.params[I].convert;
    try {
        convert(value, out);
    } catch (const PythonErrorSet&) {
        if (Sig.params[I].noted) add_note(Sig.params[I].name);
        throw;
    }
}

template <const auto& Sig, class Args, std::size_t... I>
void convert_params(PyObject* const* values, Args& out, std::index_sequence<I...>) {
    (convert_param<Sig, I>(values[I], out), ...);
}

template <const auto& Sig>
using ArgsOf = typename std::remove_cvref_t<decltype(Sig)>::ArgsType;

// Collected values that still wait for their conversion, so a body can take access to
// `self` in between, as its order of errors asks.
template <const auto& Sig>
struct Collected {
    PyObject* values[MAX_PARAMS];  // the first Sig.params.size() are set by collecting
    std::vector<Ref> keep;

    // Converts every given value in table order into `out`.
    void convert(ArgsOf<Sig>& out) const {
        convert_params<Sig>(values, out, std::make_index_sequence<Sig.params.size()>{});
    }
};

template <const auto& Sig>
Collected<Sig> collect(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    Collected<Sig> c;
    collect_args(Sig.qualified, Sig.name_list(), Sig.required, args, nargsf, kwnames, c.values, Sig.positional);
    return c;
}

template <const auto& Sig>
Collected<Sig> collect(PyObject* args, PyObject* kwargs) {
    Collected<Sig> c;
    collect_tuple(Sig.qualified, Sig.name_list(), Sig.required, args, kwargs, c.values, c.keep);
    return c;
}

// Binds and converts in one step.
template <const auto& Sig>
void bind(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, ArgsOf<Sig>& out) {
    collect<Sig>(args, nargsf, kwnames).convert(out);
}

// Binds, takes `access` to `self`, then converts: a method that holds its object
// while its arguments are read reports a refused access before a conversion error.
template <const auto& Sig, class Access>
void bind_holding(Access& access, PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                  ArgsOf<Sig>& out) {
    const auto given = collect<Sig>(args, nargsf, kwnames);
    access.take(self);
    given.convert(out);
}

// Runs `convert` with "while processing '{name}'" attached to its failure.
template <class F>
auto noting(const char* name, F&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (const PythonErrorSet&) {
        add_note(name);
        throw;
    }
}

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

// Raises TypeError "'{type}' object is not an instance of '{expected}'" (or the None form).
[[noreturn]] void not_instance(PyObject* value, const char* expected);

// Every conversion throws PythonErrorSet with the Python error set on failure.
Text arg_text(PyObject* value);
// A str, or an os.PathLike whose os.fspath is a str; anything else (bytes paths too)
// is refused as arg_text refuses it.
Text arg_path(PyObject* value);
// A str, or the text of a file-like object's read() or readlines(); text longer than
// a file may hold (MAX_TEXT_FILE_BYTES) is refused as an OSError.
Text arg_text_or_file(PyObject* value);
Text arg_json_text(PyObject* value);
// json.dumps(value), whatever the value is.
Text json_dumps(PyObject* value);
double arg_float(PyObject* value);
std::int64_t arg_int64(PyObject* value);
std::int32_t arg_int32(PyObject* value);
std::uint8_t arg_uint8(PyObject* value);
bool arg_flag(PyObject* value);
std::vector<std::string> arg_text_list(PyObject* value);
std::vector<std::string> arg_path_list(PyObject* value);
std::vector<double> arg_float_list(PyObject* value);
// The dict itself (borrowed); TypeError for anything else.
PyObject* arg_dict(PyObject* value);

}  // namespace qs::py
