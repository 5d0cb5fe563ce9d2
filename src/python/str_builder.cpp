#include "python/str_builder.h"

#include <algorithm>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"
#include "text/unicode.h"

namespace qs::py {


namespace {

// Validates UTF-8 and adds its characters; top keeps the largest lead byte, which
// decides the kind of the str.
bool measure_utf8(std::string_view bytes, std::size_t& chars, unsigned char& top) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < n) {
        const std::size_t j = text::skip_ascii(p, i, n);
        count += j - i;
        // A run of bytes above ASCII ends at an ASCII byte, which no sequence contains.
        std::size_t k = j;
        while (k < n && p[k] >= 0x80) {
            if ((p[k] & 0xC0) != 0x80) ++count;
            top = p[k] > top ? p[k] : top;
            ++k;
        }
        if (k > j && !text::is_valid_utf8(bytes.substr(j, k - j))) return false;
        i = k;
    }
    chars += count;
    return true;
}

// Copies valid UTF-8 into a str buffer of the given code unit; returns the end.
template <class Unit>
Unit* fill_units(Unit* out, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t j = text::skip_ascii(p, i, n);
        if constexpr (sizeof(Unit) == 1) {
            std::memcpy(out, p + i, j - i);
            out += j - i;
            i = j;
        } else {
#if defined(__SSE2__)
            if constexpr (sizeof(Unit) == 2) {
                const __m128i zero = _mm_setzero_si128();
                for (; i + 16 <= j; i += 16, out += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
                }
            }
#endif
            for (; i < j; ++i) *out++ = static_cast<Unit>(p[i]);
        }
        while (i < n && p[i] >= 0x80) *out++ = static_cast<Unit>(text::decode(bytes, i));
    }
    return out;
}

// A whole chart's SVG is tens of megabytes written once from start to end; backed by
// 2 MB pages it costs one page fault where it would cost five hundred. Only a hint:
// the kernel may ignore it, and the memory stays the allocator's.
void advise_huge_pages(PyObject* str, std::size_t chars) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const std::size_t bytes = chars * static_cast<std::size_t>(PyUnicode_KIND(str));
    if (bytes < 4 * huge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(PyUnicode_DATA(str));
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)str;
    (void)chars;
#endif
}

// `step()`, with the interpreter lock taken through `released` when the caller runs
// without it.
template <class Step>
bool with_lock(Unlocked* released, Step&& step) {
    return released != nullptr ? released->locked(step) : step();
}

// Lead bytes up to C3 give code points below 0x100, up to EF below 0x10000.
Py_UCS4 max_char_of(unsigned char top) {
    return top < 0x80 ? 0x7F : top <= 0xC3 ? 0xFF : top <= 0xEF ? 0xFFFF : 0x10FFFF;
}

// Copies valid UTF-8 into the str from character `at` on; returns the characters written.
std::size_t fill(PyObject* str, std::size_t at, std::string_view part) {
    void* data = PyUnicode_DATA(str);
    if (PyUnicode_IS_ASCII(str)) {
        std::memcpy(static_cast<char*>(data) + at, part.data(), part.size());
        return part.size();
    }
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND: {
            Py_UCS1* begin = static_cast<Py_UCS1*>(data) + at;
            return static_cast<std::size_t>(fill_units(begin, part) - begin);
        }
        case PyUnicode_2BYTE_KIND: {
            Py_UCS2* begin = static_cast<Py_UCS2*>(data) + at;
            return static_cast<std::size_t>(fill_units(begin, part) - begin);
        }
        default: {
            Py_UCS4* begin = static_cast<Py_UCS4*>(data) + at;
            return static_cast<std::size_t>(fill_units(begin, part) - begin);
        }
    }
}

// One str of exactly the parts' characters; invalid text raises as decoding would.
// Held parts are copied last one first and let go at once: the last ones tend to lie
// at the top of the heap, where the allocator can give memory back while the str
// fills.
std::string_view view_of(std::string_view text) { return text; }
std::string_view view_of(const TextBuffer& text) { return text.view(); }

// With `release_lock`, measuring and copying run without the interpreter lock: they
// touch no Python state, and the new str is seen by no other thread until returned
// (its fresh pages are faulted in meanwhile, a good part of the cost).
// `counted`, when given, holds each part's characters and `top` their largest lead byte
// (the parts are then known to be valid), so that they are not measured again.
template <class Part>
PyObject* str_from_parts(Part* parts, std::size_t n, bool release_lock = false,
                         const std::vector<std::size_t>* counted = nullptr, unsigned char counted_top = 0) {
    std::vector<std::size_t> starts(n > 1 ? n : 0);
    std::size_t chars = 0;
    unsigned char top = counted_top;
    const auto measure_all = [&] {
        for (std::size_t i = 0; i < n; ++i) {
            if (n > 1) starts[i] = chars;
            if (counted != nullptr) {
                chars += (*counted)[i];
            } else if (!measure_utf8(view_of(parts[i]), chars, top)) {
                return false;
            }
        }
        return true;
    };
    if (!(release_lock && counted == nullptr ? unlocked(measure_all) : measure_all())) {
        std::string all;
        for (std::size_t j = 0; j < n; ++j) all.append(view_of(parts[j]));
        return PyUnicode_DecodeUTF8(all.data(), static_cast<Py_ssize_t>(all.size()), "strict");
    }
    if (chars > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(chars), max_char_of(top));
    if (str == nullptr) return nullptr;
    const auto fill_all = [&] {
        for (std::size_t i = n; i-- > 0;) {
            fill(str, n > 1 ? starts[i] : 0, view_of(parts[i]));
            if constexpr (std::is_same_v<Part, TextBuffer>) give_buffer(std::move(parts[i]));
        }
    };
    if (release_lock) {
        unlocked(fill_all);
    } else {
        fill_all();
    }
    return str;
}

}  // namespace

bool StrBuilder::widen(Py_UCS4 max_char) {
    max_char_ = max_char;
    if (str_ == nullptr) return true;
    PyObject* wider = PyUnicode_New(static_cast<Py_ssize_t>(capacity_), max_char);
    if (wider == nullptr) return false;
    advise_huge_pages(wider, capacity_);
    if (length_ > 0 && PyUnicode_CopyCharacters(wider, 0, str_, 0, static_cast<Py_ssize_t>(length_)) < 0) {
        Py_DECREF(wider);
        return false;
    }
    Py_DECREF(str_);
    str_ = wider;
    return true;
}

bool StrBuilder::reserve(std::size_t chars) {
    const std::size_t need = length_ + chars;
    if (str_ != nullptr && need <= capacity_) return true;
    std::size_t cap = std::max({need, 2 * capacity_, expected_});
    if (need > static_cast<std::size_t>(PY_SSIZE_T_MAX) || need < length_) {
        PyErr_NoMemory();
        return false;
    }
    if (cap > static_cast<std::size_t>(PY_SSIZE_T_MAX)) cap = need;
    if (str_ == nullptr) {
        str_ = PyUnicode_New(static_cast<Py_ssize_t>(cap), max_char_);
        if (str_ == nullptr) return false;
    } else if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(cap)) < 0) {
        return false;
    }
    advise_huge_pages(str_, cap);
    capacity_ = cap;
    return true;
}

bool StrBuilder::to_bytes() {
    bytes_mode_ = true;
    if (str_ == nullptr) return true;
    Ref head(PyUnicode_Substring(str_, 0, static_cast<Py_ssize_t>(length_)));
    if (!head) return false;
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(head.get(), &n);
    if (utf8 == nullptr) return false;
    bytes_.assign(utf8, static_cast<std::size_t>(n));
    Py_CLEAR(str_);
    return true;
}

bool StrBuilder::hold(TextBuffer& part, std::size_t expected) {
    if (held_bytes_ + part.size() > HOLD_BYTES) return false;
    if (expected != 0) expected_ = expected;
    held_bytes_ += part.size();
    // A text expected to pass HOLD_BYTES goes into a growing str, measured part by part
    // there: it is not counted here too.
    if (expected_ > HOLD_BYTES) held_measured_ = false;
    std::size_t chars = 0;
    if (held_measured_ && !measure_utf8(part.view(), chars, held_top_)) held_measured_ = false;
    held_chars_.push_back(chars);
    held_.push_back(std::move(part));
    // Parts held to the end are trimmed; a batch to stream goes soon anyway.
    if (str_ == nullptr && !bytes_mode_) held_.back().shrink_to_fit();
    return true;
}

bool StrBuilder::add(TextBuffer& part, std::size_t expected, Unlocked* released) {
    if (hold(part, expected)) return true;
    // Too long to hold: what is held goes into the str, and this part after it.
    return stream_held(released) && stream(part.view(), released);
}

bool StrBuilder::stream_held(Unlocked* released) {
    std::vector<TextBuffer> held = std::move(held_);
    held_.clear();
    held_bytes_ = 0;
    held_chars_.clear();
    held_top_ = 0;
    held_measured_ = true;
    for (TextBuffer& h : held) {
        if (!stream(h.view(), released)) return false;
        give_buffer(std::move(h));
    }
    return true;
}

// Only making, widening and growing the str need the lock; the str is this builder's
// alone until finish() hands it out, so its characters are written without.
bool StrBuilder::stream(std::string_view part, Unlocked* released) {
    if (bytes_mode_) {
        bytes_.append(part);
        return true;
    }
    std::size_t chars = 0;
    unsigned char top = 0;
    if (!measure_utf8(part, chars, top)) {
        if (!with_lock(released, [&] { return to_bytes(); })) return false;
        bytes_.append(part);
        return true;
    }
    if (chars == 0) return true;
    const Py_UCS4 max_char = max_char_of(top);
    const bool room = str_ != nullptr && max_char <= max_char_ && length_ + chars <= capacity_;
    if (!room && !with_lock(released, [&] { return (max_char <= max_char_ || widen(max_char)) && reserve(chars); })) {
        return false;
    }
    length_ += fill(str_, length_, part);
    return true;
}

PyObject* StrBuilder::finish(bool release_lock) {
    if (str_ == nullptr && !bytes_mode_) {
        return str_from_parts(held_.data(), held_.size(), release_lock, held_measured_ ? &held_chars_ : nullptr,
                              held_top_);
    }
    if (release_lock && !held_.empty()) {
        Unlocked released;
        if (!stream_held(&released)) return nullptr;
    } else if (!stream_held(nullptr)) {
        return nullptr;
    }
    if (bytes_mode_) return PyUnicode_DecodeUTF8(bytes_.data(), static_cast<Py_ssize_t>(bytes_.size()), "strict");
    if (length_ != capacity_ && PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(length_)) < 0) return nullptr;
    PyObject* out = str_;
    str_ = nullptr;
    return out;
}

PyObject* to_str(std::string_view text) {
    return str_from_parts(&text, 1);
}

PyObject* to_str_or_none(const std::optional<std::string>& text) {
    if (!text) return none();
    return to_str(*text);
}

PyObject* to_float_or_none(const std::optional<double>& value) {
    if (!value) return none();
    return PyFloat_FromDouble(*value);
}

PyObject* none() { Py_RETURN_NONE; }

}  // namespace qs::py
