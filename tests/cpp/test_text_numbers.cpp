/*
 * Checks plain_float_text, which writes a double in plain decimal with no exponent. Whole values
 * drop the fraction, and -0 keeps its sign. NaN and infinity get fixed words. A literal beyond
 * 2^53 prints as the double it rounds to.
 */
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
        // Whole numbers on both sides of where they are written as integers.
        {-0.0, "-0"}, {0.0, "0"}, {-7.0, "-7"}, {999999999999999.0, "999999999999999"},
        {1e15, "1000000000000000"}, {-9007199254740993.0, "-9007199254740992"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_float_text(c.value), c.text);
}

}  // namespace
