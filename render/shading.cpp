// Shade coordinates of mesh vertices, computed a block of vertices at a time and one step of the
// arithmetic at a time over the block: the turn and the length on the x87 unit, the quotients
// four at a time in SSE, then the dot product with the light. Each step's loop holds only
// independent work for every vertex, so the processor overlaps many vertices instead of
// waiting on the long chain of one.
#include "render/shading.h"

#include "render/vec_math.h"

namespace {

constexpr int32_t kBlockVertices = 256;

}  // namespace

void ShadeVertices(const float modelview[16], const Vec3& light, const MeshVertex* vertices, int32_t count,
                   float* shades) {
    // The turned normals' components and lengths. The quotients are taken over the whole block,
    // a fixed count the compiler turns into vector divisions; past the vertices of a short block
    // they divide the zeros set here or what an earlier block left, and are never used.
    float x[kBlockVertices] = {};
    float y[kBlockVertices] = {};
    float z[kBlockVertices] = {};
    float lengths[kBlockVertices] = {};
    int32_t block = 0;
    for (int32_t first = 0; first < count; first += block) {
        block = count - first < kBlockVertices ? count - first : kBlockVertices;
        for (int32_t i = 0; i < block; ++i) {
            const Vec3 turned = RotateByMatrix(modelview, vertices[first + i].normal);
            x[i] = turned.x;
            y[i] = turned.y;
            z[i] = turned.z;
            lengths[i] = LengthOfVec3(turned);
        }
        for (int32_t i = 0; i < kBlockVertices; ++i) {
            const float divisor = NormalizingDivisor(lengths[i]);
            x[i] = x[i] / divisor;
            y[i] = y[i] / divisor;
            z[i] = z[i] / divisor;
        }
        for (int32_t i = 0; i < block; ++i) {
            float shade = static_cast<float>(Dot3(light, Vec3{x[i], y[i], z[i]}));
            // Below zero or not a number: 0. Either zero passes as it is; there is no upper bound.
            if (!(shade >= 0.0f)) shade = 0.0f;
            shades[first + i] = shade;
        }
    }
}
