#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qs::text {

std::size_t write_plain_float(char* buf, double x) {
    if (std::isnan(x)) {
        std::memcpy(buf, "NaN", 3);
        return 3;
    }
    // Whole numbers (most of a page's) have no fraction to search for; -0 keeps its sign below.
    if (x == std::trunc(x) && std::fabs(x) < 1e15 && !(x == 0.0 && std::signbit(x))) {
        auto r = std::to_chars(buf, buf + PLAIN_FLOAT_BUFFER, static_cast<long long>(x));
        return static_cast<std::size_t>(r.ptr - buf);
    }
    auto r = std::to_chars(buf, buf + PLAIN_FLOAT_BUFFER, x, std::chars_format::fixed);
    return static_cast<std::size_t>(r.ptr - buf);
}

std::string plain_float_text(double x) {
    char buf[PLAIN_FLOAT_BUFFER];
    return std::string(buf, write_plain_float(buf, x));
}

}  // namespace qs::text
