// Shade coordinates of mesh vertices, computed a block of triangles at a time and one step of the
// arithmetic at a time over the block: the turn and the length on the x87 unit, the quotients
// four at a time in SSE, then the dot product with the light. Each step's loop holds only
// independent work for every vertex, so the processor overlaps many vertices instead of
// waiting on the long chain of one.
#include "render/shading.h"

#include "render/vec_math.h"

namespace {

// 96 triangles, 288 vertices: a multiple of the four quotients one vector division takes.
constexpr int32_t kBlockTriangles = 96;
constexpr int32_t kBlockVertices = kBlockTriangles * 3;

}  // namespace

void ShadeTriangles(const float modelview[16], const Vec3& light, const MeshTriangle* triangles, int32_t count,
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
        for (int32_t i = 0; i < block * 3; ++i) {
            float shade = static_cast<float>(Dot3(light, Vec3{x[i], y[i], z[i]}));
            // Below zero or not a number: 0. Either zero passes as it is; there is no upper bound.
            if (!(shade >= 0.0f)) shade = 0.0f;
            shades[i] = shade;
        }
        triangles += block;
        shades += 3 * block;
        count -= block;
    }
}
