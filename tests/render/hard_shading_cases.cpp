// Hard inputs for the certified shading, and the run that checks every vector unit on them.
//
// A three-term sum c0 u0 + c1 u1 + c2 u2 is steered onto a target by choosing the floats u one
// after another, each taking out what the ones before left (the remainder shrinks by 2^-24 a
// step), so the sum lands about 2^-72 of its size from the target; starting from a multiple of
// the target gives heavy cancellation instead. A length is steered the same way with squares.
// The targets are float rounding midpoints, or points a few units of double or extended
// precision beside them.
#include "tests/render/hard_shading_cases.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include "render/vec_math.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

const float kSpecial[] = {0.0f, -0.0f, kInfinity, -kInfinity, kNan, -kNan,
                          std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::denorm_min(),
                          -0x1.8p-140f, 0x1.fffffcp-127f, std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max(), -3e38f, 1e19f, 1e-19f, 1.0f, -1.0f, 0x1p24f};

uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// The same steps in double, each rounded to float where the x87 path rounds: what the certified
// path would give without its boundary tests.
float PlainDoubleShade(const float m[16], const Vec3& light, const Vec3& n) {
    const double x = n.x;
    const double y = n.y;
    const double z = n.z;
    const auto tx = static_cast<float>((m[0] * x + m[4] * y) + m[8] * z);
    const auto ty = static_cast<float>((m[1] * x + m[5] * y) + m[9] * z);
    const auto tz = static_cast<float>((m[2] * x + m[6] * y) + m[10] * z);
    const double sum_of_squares = (static_cast<double>(tx) * tx + static_cast<double>(ty) * ty) +
                                  static_cast<double>(tz) * tz;
    float length = static_cast<float>(std::sqrt(sum_of_squares));
    if (length == 0.0f) length = 1.0f;
    const float qx = tx / length;
    const float qy = ty / length;
    const float qz = tz / length;
    const auto shade = static_cast<float>((static_cast<double>(light.x) * qx + static_cast<double>(light.y) * qy) +
                                          static_cast<double>(light.z) * qz);
    return shade >= 0.0f ? shade : 0.0f;
}

std::string Describe(const ShadingCall& call, const Vec3& normal, const char* unit, float actual, float expected) {
    const float* m = call.modelview;
    char text[640];
    std::snprintf(text, sizeof text,
                  "%s: %a is not the x87 path's %a for matrix %a %a %a / %a %a %a / %a %a %a, light (%a, %a, %a), "
                  "normal (%a, %a, %a)",
                  unit, actual, expected, m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10], call.light.x,
                  call.light.y, call.light.z, normal.x, normal.y, normal.z);
    return text;
}

const char* UnitName(VectorUnit unit) {
    return unit == VectorUnit::kSse2 ? "sse2" : unit == VectorUnit::kAvx2 ? "avx2" : "avx512";
}

}  // namespace

HardShadingCases::HardShadingCases(uint64_t seed) : state_(seed) {}

// splitmix64: the same sequence on every target and with every standard library.
uint64_t HardShadingCases::Bits() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

uint32_t HardShadingCases::Below(uint32_t bound) { return static_cast<uint32_t>(Bits() % bound); }

bool HardShadingCases::Chance(uint32_t percent) { return Below(100) < percent; }

// Any bit pattern, or one of the special values.
float HardShadingCases::AnyFloat() {
    if (Chance(50)) return kSpecial[Below(std::size(kSpecial))];
    return std::bit_cast<float>(static_cast<uint32_t>(Bits()));
}

// A number in (-2, 2), 2^-27 or more in magnitude, with a random significand.
float HardShadingCases::Modest() {
    const auto bits = static_cast<uint32_t>(Bits());
    const uint32_t exponent = 100u + (bits >> 24) % 28u;
    return std::bit_cast<float>((bits & 0x807FFFFFu) | (exponent << 23));
}

// A finite float near which a result is to land: of modest size, near 1, a power of two or just
// below one, subnormal, among the smallest normal numbers, or near the largest float.
float HardShadingCases::Target() {
    const auto bits = static_cast<uint32_t>(Bits());
    const uint32_t sign = bits & 0x80000000u;
    const uint32_t significand = bits & 0x007FFFFFu;
    uint32_t exponent = 0;
    switch (Below(8)) {
        case 0:
        case 1: exponent = 107u + Below(40); break;
        case 2: exponent = 126u + Below(2); break;
        case 3: {
            const uint32_t power = (1u + Below(253)) << 23;
            return std::bit_cast<float>(sign | (Chance(50) ? power : power - 1u));
        }
        case 4:
            // Subnormal, often one of the smallest, next to zero's own rounding boundary.
            return std::bit_cast<float>(sign | (Chance(25) ? Below(2) : significand));
        case 5: exponent = 1u + Below(3); break;
        case 6: exponent = 250u + Below(5); break;
        default: exponent = 27u + Below(200); break;
    }
    return std::bit_cast<float>(sign | (exponent << 23) | significand);
}

// The midpoint next to a target float, scaled by a power of two and moved by nothing or by a
// few units of 2^-40 to 2^-75 of its size.
long double HardShadingCases::NearMidpoint(long double scale) {
    const float f = Target();
    const float toward = Chance(50) ? kInfinity : -kInfinity;
    const float next = std::nextafter(f, toward);
    // Beyond the largest float the next one would be 2^128.
    const long double neighbour = std::isinf(next) ? std::copysign(0x1p128L, next) : static_cast<long double>(next);
    long double target = (static_cast<long double>(f) + neighbour) / 2;
    if (Chance(70)) {
        const long double units = static_cast<long double>(1 + Below(4)) * (Chance(50) ? 1 : -1);
        target += target * units * std::ldexp(1.0L, -40 - static_cast<int>(Below(36)));
    }
    return target * scale;
}

// Floats u with coefficients[0] u.x + coefficients[1] u.y + coefficients[2] u.z close to the
// target, the terms taken in a random order; a zero or non-finite coefficient's float is random.
Vec3 HardShadingCases::Fitted(const float coefficients[3], long double target) {
    float u[3] = {Modest(), Modest(), Modest()};
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const int* order = kOrders[Below(6)];
    // The first term overshoots by a power of two and the others cancel it, a third of the time.
    long double overshoot = Chance(33) ? std::ldexp(1.0L, 1 + static_cast<int>(Below(40))) : 1.0L;
    if (Chance(50)) overshoot = -overshoot;
    long double remainder = target;
    for (int k = 0; k < 3; ++k) {
        const int i = order[k];
        const float c = coefficients[i];
        if (c == 0.0f || !std::isfinite(c)) continue;
        u[i] = static_cast<float>(remainder * overshoot / c);
        overshoot = 1.0L;
        remainder -= static_cast<long double>(c) * u[i];
    }
    return {u[0], u[1], u[2]};
}

// A vector of three floats whose length is close to the given one, in a random order and with
// random signs. The first component is either as large as it can be, so that the other two
// refine the sum of squares twice, or a random share of the length.
Vec3 HardShadingCases::OfLength(long double length) {
    const long double square = length * length;
    float f[3];
    auto below_root = [](long double s) {
        float root = static_cast<float>(std::sqrt(s));
        while (root > 0.0f && static_cast<long double>(root) * root > s) root = std::nextafter(root, 0.0f);
        return root;
    };
    f[0] = Chance(50) ? below_root(square)
                      : static_cast<float>(length * (0.3L + static_cast<long double>(Below(1000)) / 1500));
    long double remainder = square - static_cast<long double>(f[0]) * f[0];
    f[1] = below_root(remainder > 0 ? remainder : 0);
    remainder -= static_cast<long double>(f[1]) * f[1];
    f[2] = static_cast<float>(std::sqrt(remainder > 0 ? remainder : 0));
    const int first = static_cast<int>(Below(3));
    const int second = (first + 1 + static_cast<int>(Below(2))) % 3;
    const int third = 3 - first - second;
    Vec3 v{f[first], f[second], f[third]};
    if (Chance(50)) v.x = -v.x;
    if (Chance(50)) v.y = -v.y;
    if (Chance(50)) v.z = -v.z;
    return v;
}

Vec3 HardShadingCases::UnitNormal() {
    while (true) {
        const float x = Modest(), y = Modest(), z = Modest();
        const double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z);
        if (length > 0.1 && length < 2.0)
            return {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
    }
}

// A frame's turn about y, a general matrix, any bits, or a signed permutation scaled by powers
// of two (under which a normal turns exactly, so that its length can be steered).
void HardShadingCases::Matrix(float m[16]) {
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    m[15] = 1.0f;
    matrix_kind_ = static_cast<int>(Below(4));
    if (matrix_kind_ == 0) {
        const double degrees = Chance(80) ? static_cast<double>(Below(36000)) / 100 : std::ldexp(1.37, static_cast<int>(Below(40)));
        const double radians = degrees * 3.14159265358979323846 / 180.0;
        m[0] = m[10] = static_cast<float>(std::cos(radians));
        m[8] = static_cast<float>(std::sin(radians));
        m[2] = -m[8];
        m[5] = 1.0f;
        m[14] = -2.0f;
    } else if (matrix_kind_ == 1) {
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m[i] = Modest();
    } else if (matrix_kind_ == 2) {
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m[i] = Chance(70) ? Modest() : AnyFloat();
    } else {
        // Row r takes the component permutation[r], times a signed power of two.
        const int first = static_cast<int>(Below(3));
        const int second = (first + 1 + static_cast<int>(Below(2))) % 3;
        const int permutation[3] = {first, second, 3 - first - second};
        for (int r = 0; r < 3; ++r) {
            const float scale = std::ldexp(1.0f, static_cast<int>(Below(9)) - 4);
            m[4 * permutation[r] + r] = Chance(50) ? scale : -scale;
        }
    }
}

void HardShadingCases::Next(ShadingCall& call) {
    float* m = call.modelview;
    Matrix(m);
    // The normal whose dot product the light is steered for, repeated among the vertices.
    const Vec3 steered_normal = UnitNormal();
    const int light_kind = static_cast<int>(Below(4));
    if (light_kind == 0) {
        call.light = {0.0f, 0.0f, 1.0f};
    } else if (light_kind == 1) {
        call.light = {Modest(), Modest(), Modest()};
    } else if (light_kind == 2) {
        call.light = {AnyFloat(), AnyFloat(), AnyFloat()};
    } else {
        Vec3 q = RotateByMatrix(m, steered_normal);
        NormalizeVec3(q);
        const float coefficients[3] = {q.x, q.y, q.z};
        call.light = Fitted(coefficients, NearMidpoint(1.0L));
    }

    // Mostly whole blocks with a partial one after them, sometimes a few triangles only.
    const uint32_t triangles = Chance(70) ? 96 + Below(200) : 1 + Below(20);
    call.triangles.resize(triangles);
    for (MeshTriangle& triangle : call.triangles) {
        for (MeshVertex& vertex : triangle.vertices) {
            vertex.position = {kNan, kNan, kNan};  // never read
            Vec3& n = vertex.normal;
            const uint32_t kind = Below(100);
            if (kind < 15 && light_kind == 3) {
                n = steered_normal;
            } else if (kind < 35 && matrix_kind_ == 3) {
                // The turned normal is a signed permutation of this one, scaled.
                const Vec3 turned = OfLength(NearMidpoint(std::ldexp(1.0L, static_cast<int>(Below(20)) - 10)));
                const float t[3] = {turned.x, turned.y, turned.z};
                float c[3] = {};
                for (int r = 0; r < 3; ++r)
                    for (int j = 0; j < 3; ++j)
                        if (m[4 * j + r] != 0.0f) c[j] = t[r] / m[4 * j + r];
                n = {c[0], c[1], c[2]};
            } else if (kind < 70) {
                // One row of the turn steered, the others wherever they fall.
                const int r = static_cast<int>(Below(3));
                const float coefficients[3] = {m[r], m[4 + r], m[8 + r]};
                n = Fitted(coefficients, NearMidpoint(1.0L));
            } else if (kind < 80) {
                n = UnitNormal();
            } else if (kind < 90) {
                // Along an axis, or zero: exact zeros of either sign in the turn.
                const float zero = Chance(50) ? 0.0f : -0.0f;
                const float one = Chance(50) ? 1.0f : -1.0f;
                n = {zero, zero, zero};
                if (Chance(75)) (&n.x)[Below(3)] = one;
            } else {
                n = {AnyFloat(), Chance(50) ? AnyFloat() : Modest(), Modest()};
            }
        }
    }
}

HardCaseReport RunHardCases(uint64_t seed, int64_t shades) {
    HardCaseReport report;
    for (VectorUnit unit : {VectorUnit::kSse2, VectorUnit::kAvx2, VectorUnit::kAvx512})
        if (CanShadeOn(unit)) report.units.push_back({unit});
    HardShadingCases cases(seed);
    ShadingCall call;
    std::vector<float> expected;
    std::vector<float> actual;
    while (report.shades < shades) {
        cases.Next(call);
        const auto count = static_cast<int32_t>(call.triangles.size());
        expected.resize(call.triangles.size() * 3);
        actual.resize(expected.size());
        ShadeTrianglesOnX87(call.modelview, call.light, call.triangles.data(), count, expected.data());
        for (UnitCounts& counts : report.units) {
            counts.fallbacks +=
                ShadeTrianglesOn(counts.unit, call.modelview, call.light, call.triangles.data(), count, actual.data());
            for (size_t i = 0; i < expected.size(); ++i) {
                if (FloatBits(actual[i]) == FloatBits(expected[i])) continue;
                const Vec3& normal = call.triangles[i / 3].vertices[i % 3].normal;
                if (counts.differences++ == 0 && report.first_difference.empty())
                    report.first_difference = Describe(call, normal, UnitName(counts.unit), actual[i], expected[i]);
            }
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            const Vec3& normal = call.triangles[i / 3].vertices[i % 3].normal;
            report.plain_double_differences +=
                FloatBits(PlainDoubleShade(call.modelview, call.light, normal)) != FloatBits(expected[i]);
        }
        report.shades += static_cast<int64_t>(expected.size());
    }
    return report;
}
