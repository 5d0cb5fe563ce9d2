#include "text/numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace qs::text;

TEST(TextNumbers, PlainFloatText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {26.0, "26"}, {2.5, "2.5"}, {150.0, "150"}, {-0.5, "-0.5"},
        {1e20, "100000000000000000000"}, {1e-7, "0.0000001"}, {0.1, "0.1"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_float_text(c.value), c.text);
}

}  // namespace
