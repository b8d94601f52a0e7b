// Hard inputs for the certified shading: sums and square roots placed on float rounding midpoints
// or a few units of double or extended precision beside them, heavy cancellation, subnormal and
// huge magnitudes, zeros, infinities and NaNs; and a run that checks every vector unit on them
// against the x87 path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/shading.h"

// The input of one ShadeTriangles call.
struct ShadingCall {
    float modelview[16];
    Vec3 light;
    std::vector<MeshTriangle> triangles;
};

struct UnitCounts {
    VectorUnit unit;
    int64_t fallbacks = 0;    // vertices the unit left to the x87 path
    int64_t differences = 0;  // shades not bit for bit the x87 path's
};

struct HardCaseReport {
    int64_t shades = 0;
    // Shades that the same steps done in double, each rounded to float where the x87 path rounds,
    // get wrong: how hard the cases are.
    int64_t plain_double_differences = 0;
    std::vector<UnitCounts> units;  // every unit the processor has
    std::string first_difference;   // the input and both shades of the first difference found
};

// Makes calls from a seed, the same sequence on every target.
class HardShadingCases {
  public:
    explicit HardShadingCases(uint64_t seed);
    void Next(ShadingCall& call);

  private:
    uint64_t Bits();
    uint32_t Below(uint32_t bound);
    bool Chance(uint32_t percent);
    float AnyFloat();
    float Modest();
    float Target();
    long double NearMidpoint(long double scale);
    Vec3 Fitted(const float coefficients[3], long double target);
    Vec3 OfLength(long double length);
    Vec3 UnitNormal();
    void Matrix(float m[16]);

    uint64_t state_;
    int matrix_kind_ = 0;
};

// Shades at least the given number of vertices from the seed's calls on the x87 path and on every
// vector unit the processor has, and counts.
HardCaseReport RunHardCases(uint64_t seed, int64_t shades);
