/*
 * Parses a whole document into a Value, requiring an empty remainder after it, and writes floats
 * back as JSON text by reshaping the shortest scientific digits from std::to_chars into plain or
 * exponent notation.
 */
#include "json/json.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qs::json {

Result<Value, ParseError> parse(std::string_view text) {
    Reader reader(text);
    Value value;
    if (!reader.value(value) || !reader.finish())
        return Result<Value, ParseError>::failure(reader.error());
    return value;
}

std::string float_json_text(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (!std::isfinite(value)) return std::string(sci);  // cannot come from JSON text
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // Zero of either sign is written here; the sign, already copied above, turns it into -0.0.
    if (value == 0.0) {
        out += "0.0";
        return out;
    }
    // sci is "d[.ddd]e[+-]XX": collect the digits and the decimal exponent.
    std::size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int e10 = 0;
    std::string_view exp_text = sci.substr(epos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), e10);
    const int length = static_cast<int>(digits.size());
    const int kk = e10 + 1;  // 10^(kk-1) <= |value| < 10^kk
    const int k = kk - length;
    // Whole numbers below 10^16 are written in full, padded with zeros: 2.6e+01 gives digits 26,
    // kk 2, k 0 and "26.0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace qs::json
