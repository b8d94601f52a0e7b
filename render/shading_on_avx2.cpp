// The certified shading compiled for AVX2 with fused multiply-add, four doubles to a vector.
#include "render/shading_kernel.h"

int32_t ShadeTrianglesOnAvx2(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                             int32_t count, float* shades) {
    return ShadeTrianglesCertified(modelview, light, triangles, count, shades);
}
