// Cosine, sine and arc tangent in extended precision, rounded once to double.
#include "tools/meshtool/support/angles.h"

#include <cmath>

namespace meshtool {

static_assert(sizeof(long double) > sizeof(double), "extended precision is what makes these agree");

double Cosine(double radians) { return static_cast<double>(std::cos(static_cast<long double>(radians))); }

double Sine(double radians) { return static_cast<double>(std::sin(static_cast<long double>(radians))); }

double ArcTangent2(double y, double x) {
    return static_cast<double>(std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}

}  // namespace meshtool
