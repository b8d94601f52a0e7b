// Shade coordinates of mesh vertices. The vector units compute them in double precision and
// certify each one against the x87 path (render/shading_kernel.h), which shades the few they
// cannot certify; the x87 path is kept whole here as the definition.
#include "render/shading.h"

#include "render/shading_kernels.h"
#include "render/vec_math.h"

namespace {

// 96 triangles, 288 vertices: a multiple of the four quotients one vector division takes.
constexpr int32_t kBlockTriangles = 96;
constexpr int32_t kBlockVertices = kBlockTriangles * 3;

float ClampedShade(float shade) {
    // Below zero or not a number: 0. Either zero passes as it is; there is no upper bound.
    return shade >= 0.0f ? shade : 0.0f;
}

}  // namespace

float ShadeVertexOnX87(const float modelview[16], const Vec3& light, const Vec3& normal) {
    Vec3 turned = RotateByMatrix(modelview, normal);
    NormalizeVec3(turned);
    return ClampedShade(static_cast<float>(Dot3(light, turned)));
}

// A block of triangles at a time and one step of the arithmetic at a time over the block: the
// turn and the length on the x87 unit, the quotients four at a time in SSE, then the dot product
// with the light. Each step's loop holds only independent work for every vertex, so the
// processor overlaps many vertices instead of waiting on the long chain of one.
void ShadeTrianglesOnX87(const float modelview[16], const Vec3& light, const MeshTriangle* triangles, int32_t count,
                         float* shades) {
    // The turned normals' components and lengths. The quotients are taken over the whole block,
    // a fixed count the compiler turns into vector divisions; past the vertices of a short block
    // they divide the zeros set here or what an earlier block left, and are never used.
    float x[kBlockVertices] = {};
    float y[kBlockVertices] = {};
    float z[kBlockVertices] = {};
    float lengths[kBlockVertices] = {};
    while (count > 0) {
        const int32_t block = count < kBlockTriangles ? count : kBlockTriangles;
        for (int32_t t = 0; t < block; ++t) {
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t i = 3 * t + k;
                const Vec3 turned = RotateByMatrix(modelview, triangles[t].vertices[k].normal);
                x[i] = turned.x;
                y[i] = turned.y;
                z[i] = turned.z;
                lengths[i] = LengthOfVec3(turned);
            }
        }
        for (int32_t i = 0; i < kBlockVertices; ++i) {
            const float divisor = NormalizingDivisor(lengths[i]);
            x[i] = x[i] / divisor;
            y[i] = y[i] / divisor;
            z[i] = z[i] / divisor;
        }
        for (int32_t i = 0; i < block * 3; ++i)
            shades[i] = ClampedShade(static_cast<float>(Dot3(light, Vec3{x[i], y[i], z[i]})));
        triangles += block;
        shades += 3 * block;
        count -= block;
    }
}

ProcessorFeatures ThisProcessorsFeatures() {
    // The compiler's run-time checks count a unit only where the system also saves its registers.
    __builtin_cpu_init();
    ProcessorFeatures features;
    features.avx2 = __builtin_cpu_supports("avx2");
    features.fma = __builtin_cpu_supports("fma");
    features.avx512f = __builtin_cpu_supports("avx512f");
    features.avx512vl = __builtin_cpu_supports("avx512vl");
    features.avx512dq = __builtin_cpu_supports("avx512dq");
    return features;
}

bool IsBuiltWith(VectorUnit unit) {
#ifdef CELL_SHADING_WIDE_VECTOR_UNITS
    if (unit == VectorUnit::kAvx2 || unit == VectorUnit::kAvx512) return true;
#endif
    return unit == VectorUnit::kSse2;
}

// The 32-bit Windows build compiles all of its float arithmetic for SSE2, so the program as a
// whole, not only this path, needs a processor with SSE2 (a Pentium 4 or later).
bool RunsOn(VectorUnit unit, const ProcessorFeatures& features) {
    const bool avx2 = features.avx2 && features.fma;
    if (unit == VectorUnit::kAvx2) return avx2;
    if (unit == VectorUnit::kAvx512) return avx2 && features.avx512f && features.avx512vl && features.avx512dq;
    return unit == VectorUnit::kSse2;
}

VectorUnit WidestVectorUnitFor(const ProcessorFeatures& features) {
    if (IsBuiltWith(VectorUnit::kAvx512) && RunsOn(VectorUnit::kAvx512, features)) return VectorUnit::kAvx512;
    if (IsBuiltWith(VectorUnit::kAvx2) && RunsOn(VectorUnit::kAvx2, features)) return VectorUnit::kAvx2;
    return VectorUnit::kSse2;
}

bool CanShadeOn(VectorUnit unit) { return IsBuiltWith(unit) && RunsOn(unit, ThisProcessorsFeatures()); }

VectorUnit WidestVectorUnit() {
    static const VectorUnit widest = WidestVectorUnitFor(ThisProcessorsFeatures());
    return widest;
}

int32_t ShadeTrianglesOn([[maybe_unused]] VectorUnit unit, const float modelview[16], const Vec3& light,
                         const MeshTriangle* triangles, int32_t count, float* shades) {
#ifdef CELL_SHADING_WIDE_VECTOR_UNITS
    if (unit == VectorUnit::kAvx512) return ShadeTrianglesOnAvx512(modelview, light, triangles, count, shades);
    if (unit == VectorUnit::kAvx2) return ShadeTrianglesOnAvx2(modelview, light, triangles, count, shades);
#endif
    return ShadeTrianglesOnSse2(modelview, light, triangles, count, shades);
}

void ShadeTriangles(const float modelview[16], const Vec3& light, const MeshTriangle* triangles, int32_t count,
                    float* shades) {
    ShadeTrianglesOn(WidestVectorUnit(), modelview, light, triangles, count, shades);
}
