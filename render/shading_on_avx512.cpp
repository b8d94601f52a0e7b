// The certified shading compiled for AVX-512 (foundation, vector length and double-word
// extensions), eight doubles to a vector.
#include "render/shading_kernel.h"

int32_t ShadeTrianglesOnAvx512(const float modelview[16], const Vec3& light, const MeshTriangle* triangles,
                               int32_t count, float* shades) {
    return ShadeTrianglesCertified(modelview, light, triangles, count, shades);
}
