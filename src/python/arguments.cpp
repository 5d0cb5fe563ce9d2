/*
 * Binds Python call arguments to parameter tables and converts argument values into core types.
 * collect_tuple flattens the tuple-and-dict form into the vectorcall layout and hands it to
 * collect_args. collect_args fills one borrowed slot per parameter or raises the interpreter's
 * TypeError texts. Each failure sets a Python error and leaves through error_is_set. The arg_*
 * conversions either return a value or raise that way.
 */
#include "python/arguments.h"

#include <algorithm>
#include <cstring>

#include "python/failures.h"
#include "score/load/load.h"

namespace qs::py {

namespace {

// Joins names as Python's messages do. One name gives 'a', two give 'a' and 'b', and three give
// 'a', 'b', and 'c'.
void append_quoted_list(std::string& msg, const std::vector<const char*>& names) {
    const std::size_t n = names.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            if (n > 2) msg += ',';
            msg += (i == n - 1) ? " and " : " ";
        }
        msg += '\'';
        msg += names[i];
        msg += '\'';
    }
}

// Never returns: the TypeError is set, then error_is_set leaves the call.
[[noreturn]] void type_error(const std::string& msg) {
    set_error(PyExc_TypeError, msg);
    error_is_set();
}

}  // namespace

void collect_args(const char* qualified, std::span<const char* const> names, std::size_t required,
                  PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** out,
                  std::size_t positional) {
    // The name as messages show it, made only when one is needed.
    auto func = [qualified] { return std::string(qualified) + "()"; };
    const std::size_t count = names.size();
    const std::size_t by_position = std::min(positional, count);
    const std::size_t nargs = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
    // Clearing every slot first makes null mean "omitted" and lets the keyword loop detect a value
    // given twice.
    for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;
    // For example, with required 1, by_position 3 and 4 positionals, the message is "f() takes
    // from 1 to 3 positional arguments but 4 were given".
    if (nargs > by_position) {
        std::string msg = func();
        const char* verb = nargs == 1 ? "was" : "were";
        if (required != by_position) {
            msg += " takes from " + std::to_string(required) + " to " + std::to_string(by_position);
        } else {
            msg += " takes " + std::to_string(by_position);
        }
        msg += " positional arguments but " + std::to_string(nargs) + " " + verb + " given";
        type_error(msg);
    }
    // Safe after the check above: nargs is at most by_position, which is at most count.
    for (std::size_t i = 0; i < nargs; ++i) out[i] = args[i];
    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t len = 0;
            // A keyword name that can't be encoded as UTF-8 leaves its error set, and require
            // raises it.
            const char* s = PyUnicode_AsUTF8AndSize(key, &len);
            require(s);
            const std::string_view name(s, static_cast<std::size_t>(len));
            std::size_t found = count;
            for (std::size_t i = 0; i < count; ++i) {
                if (name == names[i]) {
                    found = i;
                    break;
                }
            }
            if (found == count) {
                type_error(func() + " got an unexpected keyword argument '" + std::string(name) + "'");
            }
            // A slot already filled, by position or by an earlier keyword, makes this the
            // "multiple values" TypeError.
            if (out[found]) {
                type_error(func() + " got multiple values for argument '" + std::string(name) + "'");
            }
            // In the vectorcall layout, keyword values follow the nargs positional values in the
            // same order as kwnames.
            out[found] = args[nargs + static_cast<std::size_t>(k)];
        }
    }
    std::vector<const char*> missing;
    // Only the first `required` slots are checked, because required parameters come first in every
    // table.
    for (std::size_t i = 0; i < required; ++i) {
        if (!out[i]) missing.push_back(names[i]);
    }
    if (!missing.empty()) {
        std::string msg = func();
        msg += " missing " + std::to_string(missing.size()) + " required positional ";
        msg += missing.size() == 1 ? "argument: " : "arguments: ";
        append_quoted_list(msg, missing);
        type_error(msg);
    }
}

void collect_tuple(const char* qualified, std::span<const char* const> names, std::size_t required,
                   PyObject* args, PyObject* kwargs, PyObject** out, std::vector<Ref>& keep) {
    // A null args or a non-dict kwargs counts as no arguments of that kind.
    const Py_ssize_t npos = args ? PyTuple_GET_SIZE(args) : 0;
    const Py_ssize_t nkw = (kwargs && PyDict_Check(kwargs)) ? PyDict_GET_SIZE(kwargs) : 0;
    std::vector<PyObject*> flat;
    flat.reserve(static_cast<std::size_t>(npos + nkw));
    keep.reserve(keep.size() + static_cast<std::size_t>(npos + nkw));
    // Each value gets a reference in `keep`, so `out` stays valid after the tuple or dict would
    // otherwise release it.
    for (Py_ssize_t i = 0; i < npos; ++i) {
        keep.push_back(Ref::borrow(PyTuple_GET_ITEM(args, i)));
        flat.push_back(keep.back().get());
    }
    Ref kwnames;
    // The keyword names go into a new tuple, and the values go into `flat` after the positionals,
    // so collect_args sees a plain vectorcall.
    if (nkw > 0) {
        kwnames = Ref(require(PyTuple_New(nkw)));
        Py_ssize_t pos = 0;
        Py_ssize_t k = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        // The dict is the call's own fresh keyword dict; nothing else sees it.
        while (k < nkw && PyDict_Next(kwargs, &pos, &key, &value)) {
            Py_INCREF(key);
            PyTuple_SET_ITEM(kwnames.get(), k, key);
            keep.push_back(Ref::borrow(value));
            flat.push_back(value);
            ++k;
        }
        // If the dict yields fewer entries than its size, the loop stops early and this
        // RuntimeError is raised.
        if (k != nkw) {
            PyErr_SetString(PyExc_RuntimeError, "keyword arguments changed during the call");
            error_is_set();
        }
    }
    // npos is passed as nargsf without flags, and `positional` keeps its default, so every
    // parameter may be given by position here.
    collect_args(qualified, names, required, flat.data(), npos, kwnames.get(), out);
}

std::string doc_with_signature(const char* qualified, bool method, std::span<const char* const> names,
                               std::span<const char* const> defaults, std::string_view doc,
                               std::size_t positional) {
    // A constructor's signature carries the class name.
    std::string_view q = qualified;
    const std::size_t dot = q.rfind('.');
    std::string_view shown = dot == std::string_view::npos ? q : q.substr(dot + 1);
    // For example, "Drawing.__new__" is shown as "Drawing" and "Score.get_time" as "get_time".
    if (shown == "__new__") shown = q.substr(0, dot);
    std::string out(shown);
    out += '(';
    if (method) out += names.empty() ? "$self" : "$self, ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        // For example, names a and b, b defaulting to "None", with positional 1 on a method give
        // "get_time($self, a, *, b=None)".
        if (i == positional) out += "*, ";
        out += names[i];
        if (defaults[i]) out.append("=").append(defaults[i]);
    }
    out += ")\n--\n\n";
    out += doc;
    return out;
}

// ---------------------------------------------------------------------------
// Conversions.

void not_instance(PyObject* value, const char* expected) {
    // None is named by value; every other type is named by its qualified name.
    if (value == Py_None) type_error(std::string("'None' is not an instance of '") + expected + "'");
    Ref qualname(require(PyType_GetQualName(Py_TYPE(value))));
    Py_ssize_t len = 0;
    const char* s = require(PyUnicode_AsUTF8AndSize(qualname.get(), &len));
    std::string msg = "'";
    msg.append(s, static_cast<std::size_t>(len));
    msg += "' object is not an instance of '";
    msg += expected;
    msg += "'";
    type_error(msg);
}

Text arg_text(PyObject* value) {
    if (!PyUnicode_Check(value)) not_instance(value, "str");
    Py_ssize_t len = 0;
    const char* s = require(PyUnicode_AsUTF8AndSize(value, &len));
    // The view points into the str's UTF-8 buffer, and the Text holds the str so the view stays
    // valid.
    return Text::view_of(Ref::borrow(value), std::string_view(s, static_cast<std::size_t>(len)));
}

namespace {

// getattr that reports absence as an empty reference without an exception.
Ref optional_attr(PyObject* value, const char* name) {
#if PY_VERSION_HEX >= 0x030D0000
    PyObject* result = nullptr;
    // `out` owns any result before require can throw, so no reference is lost on failure.
    int rc = PyObject_GetOptionalAttrString(value, name, &result);
    Ref out(result);
    require(rc >= 0);
    return out;
#else
    PyObject* result = PyObject_GetAttrString(value, name);
    if (!result) {
        // Only AttributeError counts as absence; any other error stays set and is raised.
        require(PyErr_ExceptionMatches(PyExc_AttributeError) != 0);
        PyErr_Clear();
    }
    return Ref(result);
#endif
}

// Iterates a sequence (not a str), converting each item; stops at the first failure.
template <class T, class F>
std::vector<T> extract_sequence(PyObject* value, F&& item) {
    // A str is a sequence, so it is refused by name before the generic check would accept it.
    if (PyUnicode_Check(value)) type_error("Can't extract `str` to `Vec`");
    if (!PySequence_Check(value)) not_instance(value, "Sequence");
    std::vector<T> out;
    // A negative size only skips the reserve; iteration below still decides the length.
    Py_ssize_t hint = PySequence_Size(value);
    if (hint < 0) {
        clear_conversion_failure();
    } else {
        // Only a hint: a hostile __len__ must not make us allocate for it.
        out.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(hint, 4096)));
    }
    Ref iter(require(PyObject_GetIter(value)));
    for (;;) {
        Ref next(PyIter_Next(iter.get()));
        if (!next) {
            // A null from PyIter_Next is either the end or an error; only an error leaves one set.
            require(!PyErr_Occurred());
            break;
        }
        out.push_back(item(next.get()));
    }
    return out;
}

}  // namespace

std::vector<std::string> arg_text_list(PyObject* value) {
    return extract_sequence<std::string>(value, [](PyObject* item) { return arg_text(item).str(); });
}

std::vector<std::string> arg_path_list(PyObject* value) {
    return extract_sequence<std::string>(value, [](PyObject* item) { return arg_path(item).str(); });
}

std::vector<double> arg_float_list(PyObject* value) {
    return extract_sequence<double>(value, [](PyObject* item) { return arg_float(item); });
}

Text arg_path(PyObject* value) {
    if (PyUnicode_Check(value) || PyBytes_Check(value)) return arg_text(value);
    // __fspath__ is looked up on the type. Without it, arg_text gives its usual "not an instance
    // of 'str'" error.
    if (!optional_attr(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__fspath__")) return arg_text(value);
    Ref path(require(PyOS_FSPath(value)));
    // os.fspath may return bytes. That is refused with the original argument's type in the
    // message.
    if (!PyUnicode_Check(path.get())) not_instance(value, "str");
    return arg_text(path.get());
}

Text arg_text_or_file(PyObject* value) {
    if (PyUnicode_Check(value)) return arg_text(value);
    // A file object is held to what a file may hold.
    const auto within_limit = [](std::size_t bytes) {
        if (bytes > MAX_TEXT_FILE_BYTES) raise(ErrorKind::file_object, too_large_text(MAX_TEXT_FILE_BYTES));
    };
    // read() takes precedence. The limit is checked after the whole text has been read.
    if (Ref read = optional_attr(value, "read")) {
        Ref result(require(PyObject_CallNoArgs(read.get())));
        Text text = arg_text(result.get());
        within_limit(text.sv().size());
        return text;
    }
    if (Ref readlines = optional_attr(value, "readlines")) {
        Ref result(require(PyObject_CallNoArgs(readlines.get())));
        const std::vector<std::string> lines = arg_text_list(result.get());
        std::size_t total = 0;
        for (const std::string& l : lines) total += l.size();
        within_limit(total);
        // The lines are joined without separators, so any newlines come only from the lines
        // themselves.
        std::string joined;
        joined.reserve(total);
        for (const std::string& l : lines) joined += l;
        return Text::owning(std::move(joined));
    }
    type_error("expected a string or a file-like object");
}

Text json_dumps(PyObject* value) {
    Ref json(require(PyImport_ImportModule("json")));
    Ref dumps(require(PyObject_GetAttrString(json.get(), "dumps")));
    Ref result(require(PyObject_CallOneArg(dumps.get(), value)));
    return arg_text(result.get());
}

Text arg_json_text(PyObject* value) {
    // A dict is serialized by Python's json module. Anything else goes through arg_text_or_file,
    // so a str is taken as JSON text.
    if (PyDict_Check(value)) return json_dumps(value);
    return arg_text_or_file(value);
}

double arg_float(PyObject* value) {
    // An exact float is read directly. Other objects go through PyFloat_AsDouble and may raise
    // from their own conversion.
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    double x = PyFloat_AsDouble(value);
    // -1.0 is also a valid result, so it counts as a failure only when an error is set.
    require(!(x == -1.0 && PyErr_Occurred()));
    return x;
}

std::int64_t arg_int64(PyObject* value) {
    long long n = PyLong_AsLongLong(value);
    // As with floats, -1 is ambiguous. Out-of-range ints raise OverflowError inside
    // PyLong_AsLongLong.
    require(!(n == -1 && PyErr_Occurred()));
    return static_cast<std::int64_t>(n);
}

namespace {
[[noreturn]] void out_of_range() {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    error_is_set();
}
}  // namespace

std::int32_t arg_int32(PyObject* value) {
    const std::int64_t n = arg_int64(value);
    // For example, 2^31 passes arg_int64 but raises OverflowError here.
    if (n < INT32_MIN || n > INT32_MAX) out_of_range();
    return static_cast<std::int32_t>(n);
}

std::uint8_t arg_uint8(PyObject* value) {
    const std::int64_t n = arg_int64(value);
    // For example, 256 or -1 raise OverflowError, while 0 to 255 convert.
    if (n < 0 || n > 255) out_of_range();
    return static_cast<std::uint8_t>(n);
}

bool arg_flag(PyObject* value) {
    // Only the True and False singletons and numpy boolean scalars are accepted. None, ints and
    // other truthy objects are refused.
    if (value == Py_True) return true;
    if (value == Py_False) return false;
    if (value != Py_None) {
        // numpy's boolean scalars: matched by type and module name, read by truth value.
        PyTypeObject* tp = Py_TYPE(value);
        const char* tp_name = tp->tp_name;
        // For example, a tp_name of "numpy.bool_" yields the short name "bool_".
        const char* dot = std::strrchr(tp_name, '.');
        const char* short_name = dot ? dot + 1 : tp_name;
        if (std::strcmp(short_name, "bool_") == 0 || std::strcmp(short_name, "bool") == 0) {
            Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__"));
            // A type without a readable __module__ is not treated as numpy's. The failure is
            // cleared, and the value falls through to the refusal.
            if (!module) {
                clear_conversion_failure();
            } else if (PyUnicode_Check(module.get()) &&
                       PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0) {
                // PyObject_IsTrue gives -1 on error, which require raises.
                int truth = PyObject_IsTrue(value);
                require(truth >= 0);
                return truth != 0;
            }
        }
    }
    not_instance(value, "bool");
}

PyObject* arg_dict(PyObject* value) {
    // PyDict_Check also accepts dict subclasses. The object is returned borrowed, with no new
    // reference.
    if (!PyDict_Check(value)) not_instance(value, "dict");
    return value;
}

}  // namespace qs::py
