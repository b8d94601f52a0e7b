// Cosine and sine by a fixed reduction and Taylor polynomial in extended precision, the arc
// tangent by the FPU's instruction, each rounded once to double.
#include "tools/meshtool/support/angles.h"

#include <cmath>
#include <limits>

namespace meshtool {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "the routines are written for x87 extended precision");

// Pi/2 in three parts, the first two of 48 bits, so that k times either is exact for the
// quadrants of any angle a shape or a turn has.
constexpr long double kHalfPiHigh = 0x1.921fb54442d2p+0L;
constexpr long double kHalfPiMiddle = -0x1.ee59d9cceba4p-50L;
constexpr long double kHalfPiLow = 0x1.b839a252049c1114p-104L;
constexpr long double kTwoOverPi = 0x1.45f306dc9c882a54p-1L;

// 1/n! for the polynomials' terms.
constexpr long double InverseFactorial(int n) {
    long double value = 1.0L;
    for (int k = 2; k <= n; ++k) value /= static_cast<long double>(k);
    return value;
}

// sin r and cos r for |r| <= pi/4 (a little more after the reduction): Taylor series to the terms
// below the last bit of extended precision there, evaluated by Horner's rule.
long double SineNear(long double r) {
    const long double r2 = r * r;
    long double sum = 0.0L;
    for (int n = 25; n >= 3; n -= 2) sum = (sum + ((n / 2) % 2 == 0 ? 1 : -1) * InverseFactorial(n)) * r2;
    return r + r * sum;
}

long double CosineNear(long double r) {
    const long double r2 = r * r;
    long double sum = 0.0L;
    for (int n = 24; n >= 2; n -= 2) sum = (sum + ((n / 2) % 2 == 0 ? 1 : -1) * InverseFactorial(n)) * r2;
    return 1.0L + sum;
}

// `radians` as a quarter turn count k (mod 4) and the rest r: radians = k pi/2 + r.
struct Reduced {
    int quadrant;
    long double rest;
};

Reduced Reduce(double radians) {
    const long double x = radians;
    const long double k = std::nearbyint(x * kTwoOverPi);
    const long double rest = ((x - k * kHalfPiHigh) - k * kHalfPiMiddle) - k * kHalfPiLow;
    const long long turns = static_cast<long long>(k);
    return {static_cast<int>(((turns % 4) + 4) % 4), rest};
}

}  // namespace

double Cosine(double radians) {
    const Reduced at = Reduce(radians);
    switch (at.quadrant) {
        case 0: return static_cast<double>(CosineNear(at.rest));
        case 1: return static_cast<double>(-SineNear(at.rest));
        case 2: return static_cast<double>(-CosineNear(at.rest));
        default: return static_cast<double>(SineNear(at.rest));
    }
}

double Sine(double radians) {
    const Reduced at = Reduce(radians);
    switch (at.quadrant) {
        case 0: return static_cast<double>(SineNear(at.rest));
        case 1: return static_cast<double>(CosineNear(at.rest));
        case 2: return static_cast<double>(-SineNear(at.rest));
        default: return static_cast<double>(-CosineNear(at.rest));
    }
}

double ArcTangent2(double y, double x) {
    return static_cast<double>(std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}

}  // namespace meshtool
