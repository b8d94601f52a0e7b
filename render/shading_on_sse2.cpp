// The certified shading on SSE2, which every processor the program runs on has: the 64-bit
// baseline, and on the 32-bit Windows build the unit all of its float arithmetic already uses.
#include "render/shading_kernel.h"

int32_t ShadeTrianglesOnSse2(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                             int32_t count, float* shades) {
    return ShadeTrianglesCertified(modelview, light, triangles, count, shades);
}
