/*
 * Supplies the text forms that the SVG writer appends: the built-in style sheet and gradient
 * definitions as fixed views, XML escaping of free text and of style content, percent-encoding of
 * a media type, the six-significant-digit number form, a ties-to-even rounding fallback and a
 * clock text. Every function writes into a buffer the caller passes, and the only shared state is
 * constant text. The forms templated on the buffer are defined only here and instantiated near the
 * end for std::string and TextBuffer; those two instantiations are what other files link against.
 */
#include "drawing/text_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/saturate.h"
#include "text/numbers.h"

namespace qs {

namespace {

// The literals join into one null-terminated array, so its sizeof minus one gives the exact length
// of DEFAULT_STYLE_SHEET. The ids given to url() and the custom properties set here must match the
// ids and var() names in GRADIENT_TEXT.
constexpr char STYLE_SHEET_TEXT[] =
    ".bar-line {\n"
    "    stroke: #e2e2e2;\n"
    "    stroke-width: 4;\n"
    "}\n"
    "\n"
    ".bar-count-flag {\n"
    "    stroke: #ffffff;\n"
    "    stroke-width: 4;\n"
    "}\n"
    "\n"
    ".bar-count-text {\n"
    "    font-size: 12px;\n"
    "    font-weight: 900;\n"
    "    font-family: Avenir;\n"
    "    fill: #ffffff;\n"
    "    text-anchor: start;\n"
    "}\n"
    "\n"
    ".beat-line {\n"
    "    stroke: #e2e2e2;\n"
    "    stroke-width: 1;\n"
    "}\n"
    "\n"
    ".lane-line {\n"
    "    stroke: #e2e2e2;\n"
    "    stroke-width: 1;\n"
    "}\n"
    "\n"
    ".event-flag {\n"
    "    stroke: #fee300;\n"
    "    stroke-width: 4;\n"
    "}\n"
    "\n"
    ".event-text {\n"
    "    font-size: 12px;\n"
    "    font-weight: 900;\n"
    "    font-family: Avenir;\n"
    "    fill: #fee300;\n"
    "    text-anchor: start;\n"
    "}\n"
    "\n"
    ".speed-line {\n"
    "    stroke: #ff33ff;\n"
    "    stroke-width: 1;\n"
    "}\n"
    "\n"
    ".speed-text {\n"
    "    font-size: 12px;\n"
    "    font-family: Avenir;\n"
    "    fill: #ff33ff;\n"
    "    text-anchor: end;\n"
    "}\n"
    "\n"
    ".lyric-text {\n"
    "    font-size: 12px;\n"
    "    font-family: \"ヒラギノ角ゴ Pro W3\", \"Hiragino Kaku Gothic Pro\", Osaka, メイリオ, Meiryo, \"ＭＳ Ｐゴシック\", \"MS PGothic\", \"ＭＳ ゴシック\" , \"MS Gothic\", \"Noto Sans CJK JP\", TakaoPGothic, sans-serif;\n"
    "    fill: #ffffff;\n"
    "    text-anchor: start;\n"
    "}\n"
    "\n"
    ".slide {\n"
    "    fill: #c9fce2cc\n"
    "}\n"
    "\n"
    ".slide-critical {\n"
    "    fill: #fcf1c3cc\n"
    "}\n"
    "\n"
    ".decoration {\n"
    "    fill: url(#decoration-gradient);\n"
    "}\n"
    "\n"
    "#decoration-gradient {\n"
    "    --color-start: #c9fce299;\n"
    "    --color-stop: #c9fce233;\n"
    "}\n"
    "\n"
    ".decoration-critical {\n"
    "    fill: url(#decoration-critical-gradient);\n"
    "}\n"
    "\n"
    "#decoration-critical-gradient {\n"
    "    --color-start: #fcf1c399;\n"
    "    --color-stop: #fcf1c333;\n"
    "}\n"
    "\n"
    ".tick-text {\n"
    "    font-size: 12px;\n"
    "    font-family: Avenir;\n"
    "    fill: #e2e2e2;\n"
    "    text-anchor: end;\n"
    "}\n"
    "\n"
    ".tick-line {\n"
    "    stroke: #e2e2e2;\n"
    "    stroke-width: 1;\n"
    "}\n"
    "\n"
    ".meta-line {\n"
    "    stroke: #e2e2e2;\n"
    "    stroke-width: 2;\n"
    "}\n"
    "\n"
    ".title {\n"
    "    font-size: 96px;\n"
    "    font-weight: 900;\n"
    "    font-family: \"ヒラギノ角ゴ Pro W3\", \"Hiragino Kaku Gothic Pro\", Osaka, メイリオ, Meiryo, \"ＭＳ Ｐゴシック\", \"MS PGothic\", \"ＭＳ ゴシック\" , \"MS Gothic\", \"Noto Sans CJK JP\", TakaoPGothic, sans-serif;\n"
    "    fill: #ffffff;\n"
    "    text-anchor: start;\n"
    "}\n"
    "\n"
    ".subtitle {\n"
    "    font-size: 48px;\n"
    "    font-weight: 700;\n"
    "    font-family: \"ヒラギノ角ゴ Pro W3\", \"Hiragino Kaku Gothic Pro\", Osaka, メイリオ, Meiryo, \"ＭＳ Ｐゴシック\", \"MS PGothic\", \"ＭＳ ゴシック\" , \"MS Gothic\", \"Noto Sans CJK JP\", TakaoPGothic, sans-serif;\n"
    "    fill: #ffffff;\n"
    "    text-anchor: start;\n"
    "}\n"
    "\n"
    ".lane {\n"
    "    fill: #CFD8DC;\n"
    "}\n"
    "\n"
    ".background {\n"
    "    fill: #FFFFFF;\n"
    "}\n"
    "\n"
    ".meta {\n"
    "    fill: #FFFFFF;\n"
    "}\n"
    "\n"
    "/* skill */\n"
    "\n"
    ".skill-duration {\n"
    "    fill: #78909C;\n"
    "}\n"
    "\n"
    ".skill-perfect {\n"
    "    fill: #90A4AE;\n"
    "}\n"
    "\n"
    ".skill-great {\n"
    "    fill: #B0BEC5;\n"
    "}\n"
    "\n"
    ".skill-score {\n"
    "    font-size: 38px;\n"
    "    /*font-weight: 900;*/\n"
    "    font-family: Osaka;\n"
    "    fill: black;\n"
    "    text-anchor: start;\n"
    "    /*text-shadow: black 0.1em 0.1em 0.2em;*/\n"
    "}\n"
    "\n"
    ".fever-duration {\n"
    "    fill: #ECEFF1;\n"
    "}";

// Both gradients run from bottom (offset 0) to top and share the same stops; each takes its
// colours from the custom properties the style sheet sets on its id, so the two differ only
// through the CSS.
constexpr char GRADIENT_TEXT[] =
    "<linearGradient id=\"decoration-gradient\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
    "<stop offset=\"0\" stop-color=\"var(--color-start)\"/>"
    "<stop offset=\"1\" stop-color=\"var(--color-stop)\"/>"
    "</linearGradient>"
    "<linearGradient id=\"decoration-critical-gradient\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">"
    "<stop offset=\"0\" stop-color=\"var(--color-start)\"/>"
    "<stop offset=\"1\" stop-color=\"var(--color-stop)\"/>"
    "</linearGradient>";

// Large enough for any double in fixed notation (the smallest subnormal needs
// about 330 characters).
constexpr std::size_t NUMBER_BUFFER = 512;

// 10^e by repeated squaring, reciprocal for a negative power.
double power_of_ten(std::int32_t e) {
    bool reciprocal = e < 0;
    // Negating in unsigned arithmetic keeps INT32_MIN from overflowing.
    std::uint32_t n = reciprocal ? 0u - static_cast<std::uint32_t>(e) : static_cast<std::uint32_t>(e);
    double base = 10.0;
    double r = 1.0;
    while (true) {
        // Square and multiply: e = 5 (binary 101) gives r = 10, then base 100 and 10^4, and r = 10
        // * 10^4. The loop breaks before the last squaring, so the base is never squared beyond
        // what is needed.
        if (n & 1u) r *= base;
        n /= 2;
        if (n == 0) break;
        base *= base;
    }
    // A negative power takes the reciprocal of the positive one; a result that overflows to
    // infinity becomes 0 here.
    return reciprocal ? 1.0 / r : r;
}

// Writes x with a fixed number of decimals; non-finite values as "NaN", "inf", "-inf".
std::size_t write_fixed(char* buf, double x, int precision) {
    // NaN is written by hand because to_chars spells it in lower case; infinities come out of
    // to_chars as "inf" and "-inf".
    if (std::isnan(x)) {
        std::memcpy(buf, "NaN", 3);
        return 3;
    }
    auto r = std::to_chars(buf, buf + NUMBER_BUFFER, x, std::chars_format::fixed, precision);
    return static_cast<std::size_t>(r.ptr - buf);
}

// Drops trailing zeros, then a trailing point.
std::size_t trim_zeros(const char* buf, std::size_t len) {
    while (len > 0 && buf[len - 1] == '0') --len;
    // Only valid on text that holds a decimal point; otherwise "100" would shrink to "1".
    if (len > 0 && buf[len - 1] == '.') --len;
    return len;
}

}  // namespace

const std::string_view DEFAULT_STYLE_SHEET(STYLE_SHEET_TEXT, sizeof(STYLE_SHEET_TEXT) - 1);
const std::string_view GRADIENT_DEFINITIONS(GRADIENT_TEXT, sizeof(GRADIENT_TEXT) - 1);

// The UTF-8 of U+FFFD, written for each C0 control character XML 1.0 forbids (all but
// tab, line feed and carriage return): no character reference can stand for them.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Tab, line feed and carriage return are the only C0 characters XML 1.0 allows.
inline bool forbidden_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
}

template <class Buf>
void append_escaped(Buf& out, std::string_view text) {
    // `start` is the first byte not yet written, so each unchanged run goes out in one append.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\x00': case '\x01': case '\x02': case '\x03': case '\x04': case '\x05': case '\x06':
            case '\x07': case '\x08': case '\x0B': case '\x0C': case '\x0E': case '\x0F': case '\x10':
            case '\x11': case '\x12': case '\x13': case '\x14': case '\x15': case '\x16': case '\x17':
            case '\x18': case '\x19': case '\x1A': case '\x1B': case '\x1C': case '\x1D': case '\x1E':
            // This case list is the same set forforbidden_control tests. REPLACEMENT is built from
            // a string literal, so its data ends in a null and strlen at the append finds its
            // three bytes.
            case '\x1F': entity = REPLACEMENT.data(); break;
            default: continue;
        }
        out.append(text.data() + start, i - start);
        out.append(entity, std::strlen(entity));
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

bool is_plain_style_text(std::string_view style) {
    for (const char c : style) {
        if (c == '<' || c == '&' || forbidden_control(c)) return false;
    }
    return style.find("]]>") == std::string_view::npos;
}

void append_style_text(TextBuffer& out, std::string_view style) {
    if (is_plain_style_text(style)) {
        out.append(style);
        return;
    }
    // Control characters alone need no CDATA section; only "<", "&" or "]]>" call for one.
    bool markup = style.find("]]>") != std::string_view::npos;
    for (const char c : style) markup |= c == '<' || c == '&';
    auto plain = [&](std::string_view piece) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (!forbidden_control(piece[i])) continue;
            out.append(piece.substr(start, i - start));
            out.append(REPLACEMENT);
            start = i + 1;
        }
        out.append(piece.substr(start));
    };
    if (!markup) {
        plain(style);
        return;
    }
    // A "]]>" in the text ends one section after its "]]" and opens the next for its ">".
    out.append("<![CDATA[");
    // Worked example: "a]]>b" writes "<![CDATA[a]]" and then "]]><![CDATA[" and then ">b]]>". The
    // reader rejoins this as "a]]>b".
    for (std::size_t pos = 0;;) {
        const std::size_t end = style.find("]]>", pos);
        if (end == std::string_view::npos) {
            plain(style.substr(pos));
            break;
        }
        plain(style.substr(pos, end + 2 - pos));
        out.append("]]><![CDATA[");
        pos = end + 2;
    }
    out.append("]]>");
}

void append_media_type(TextBuffer& out, std::string_view media_type) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (const char c : media_type) {
        const auto u = static_cast<unsigned char>(c);
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          std::string_view("!#$*+-.^_|~/;=").find(c) != std::string_view::npos;
        if (kept) {
            out.push_back(c);
        } else {
            // Each byte outside the kept set becomes three characters with upper-case hex, for
            // example a space becomes "%20". A byte of a multi-byte character is encoded on its
            // own.
            const char escaped[3] = {'%', HEX[u >> 4], HEX[u & 15]};
            out.append(escaped, 3);
        }
    }
}

std::string escape_xml(std::string_view text) {
    std::string out;
    // The reserve is only the unescaped length; the entities can make the result longer.
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

template <class Buf>
void append_number(Buf& out, double x) {
    // Zero and negative zero both come out as "0". This test also keeps log10(0) out of the
    // exponent below.
    if (x == 0.0) {
        out.push_back('0');
        return;
    }
    // A whole number from 1 to 999999 is its own six significant digits.
    if (x == std::trunc(x) && std::fabs(x) >= 1.0 && std::fabs(x) < 1e6) {
        append_int(out, static_cast<std::int64_t>(x));
        return;
    }
    char buf[NUMBER_BUFFER];
    std::int32_t e = saturate_cast<std::int32_t>(std::floor(std::log10(std::fabs(x))));
    // A precision of 5 - e leaves six significant digits. For example, 3.14159265 (e = 0) is
    // written as "3.14159" and 0.000123456 (e = -4) as "0.000123456".
    if (e >= -4 && e <= 5) {
        std::size_t len = write_fixed(buf, x, 5 - e);
        // With e = 5 the precision is 0 and the text has no point (123456.7 gives "123457"), so
        // the trim must be skipped.
        if (std::memchr(buf, '.', len) != nullptr) len = trim_zeros(buf, len);
        out.append(buf, len);
        return;
    }
    // The mantissa goes through the fixed form and then the exponent is added. For example,
    // 1234567 has e = 6 and gives "1.23457" followed by "e+06".
    double m = x / power_of_ten(e);
    std::size_t len = trim_zeros(buf, write_fixed(buf, m, 5));
    out.append(buf, len);
    std::int64_t shown = e;
    if (e < 0) {
        out.append("e-", 2);
        shown = -shown;
    } else {
        out.append("e+", 2);
    }
    // The exponent is always at least two digits.
    if (shown < 10) out.push_back('0');
    append_int(out, shown);
}

std::string format_number(double x) {
    std::string out;
    append_number(out, x);
    return out;
}

std::int64_t round_even_slow(double x) {
    double f = std::floor(x);
    double d = x - f;
    double r;
    if (d > 0.5) {
        r = f + 1.0;
    } else if (d < 0.5) {
        r = f;
    } else {
        // For an exact tie, the even neighbour is chosen. For example, 2.5 has f = 2, which is
        // even, so the result is 2. For -2.5, f = -3 and fmod gives -1, so the result is -2.
        r = std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
    }
    return saturate_cast<std::int64_t>(r);
}

template <class Buf>
void append_plain(Buf& out, double x) {
    // The buffer size and the shortest round-trip form both come from text::write_plain_float.
    char buf[text::PLAIN_FLOAT_BUFFER];
    out.append(buf, text::write_plain_float(buf, x));
}

template <class Buf>
void append_two_decimals(Buf& out, double x) {
    char buf[NUMBER_BUFFER];
    // The fixed form of to_chars rounds from the double's exact binary value, not from a shorter
    // decimal reading of it.
    out.append(buf, write_fixed(buf, x, 2));
}

// No items give an empty string, and the separator goes only between items.
std::string join(std::span<const std::string> items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(items[i]);
    }
    return out;
}

// Each macro use instantiates the four templates for one buffer type; another buffer type needs
// one more use, or its callers fail to link.
#define QS_TEXT_FORMS(Buf)                                  \
    template void append_escaped<Buf>(Buf&, std::string_view); \
    template void append_number<Buf>(Buf&, double);            \
    template void append_plain<Buf>(Buf&, double);             \
    template void append_two_decimals<Buf>(Buf&, double);
QS_TEXT_FORMS(std::string)
QS_TEXT_FORMS(TextBuffer)
#undef QS_TEXT_FORMS

std::string clock_text(double seconds) {
    // In this argument order, NaN falls out of std::min as itself and std::max then returns 0.0. A
    // negative time is clamped to 0, and the upper clamp keeps the cast in range.
    const auto whole = static_cast<std::int64_t>(std::floor(std::max(0.0, std::min(seconds, 1e12))));
    std::string t;
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    const std::int64_t secs = whole % 60;
    // Minutes are zero-padded only after an hour count. For example, 3725.9 seconds gives
    // "1:02:05" and 65 seconds gives "1:05".
    if (hours > 0) {
        put(t, Int{hours}, ':', minutes < 10 ? "0" : "", Int{minutes});
    } else {
        put(t, Int{minutes});
    }
    put(t, ':', secs < 10 ? "0" : "", Int{secs});
    return t;
}

}  // namespace qs
