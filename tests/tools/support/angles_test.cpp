// meshtool's own cosine and sine, and its arc tangent: within one unit in the last place of the C
// library's correctly rounded results over whole turns and beyond, and exact where they must be.
#include "tools/meshtool/support/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace meshtool {
namespace {

// How many doubles lie between a and b.
double UlpsApart(double a, double b) {
    if (a == b) return 0.0;
    return std::fabs(a - b) / std::fabs(std::nextafter(b, a) - b);
}

TEST(Angles, AgreeWithTheLibraryToTheLastPlace) {
    // Every step of a shape's turns (up to the knot's q times a whole turn) and some far beyond.
    for (int i = -4000; i <= 4000; ++i) {
        const double x = i * (std::numbers::pi / 97.0) + 1e-3 * (i % 7);
        EXPECT_LE(UlpsApart(Cosine(x), std::cos(x)), 1.0) << x;
        EXPECT_LE(UlpsApart(Sine(x), std::sin(x)), 1.0) << x;
    }
    for (const double x : {0.0, 1e-300, 1e-9, 0.5, 0.7853981633974483, 1.0, 2.0, 3.0, 100.0, 12345.678}) {
        EXPECT_LE(UlpsApart(Cosine(x), std::cos(x)), 1.0) << x;
        EXPECT_LE(UlpsApart(Sine(x), std::sin(x)), 1.0) << x;
        EXPECT_LE(UlpsApart(Sine(-x), -std::sin(x)), 1.0) << x;
        EXPECT_LE(UlpsApart(ArcTangent2(x, 1.0), std::atan2(x, 1.0)), 1.0) << x;
        EXPECT_LE(UlpsApart(ArcTangent2(-1.0, -x), std::atan2(-1.0, -x)), 1.0) << x;
    }
}

TEST(Angles, ExactAtZero) {
    EXPECT_EQ(Cosine(0.0), 1.0);
    EXPECT_EQ(Sine(0.0), 0.0);
    EXPECT_EQ(ArcTangent2(0.0, 1.0), 0.0);
}

}  // namespace
}  // namespace meshtool
