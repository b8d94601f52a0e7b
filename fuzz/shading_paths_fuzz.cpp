// Fuzzes the certified shading of every vector unit the processor has against the x87 path, on
// arbitrary bits. Input: the nine floats of the turn (column by column), the three of the light,
// then the normals, three floats each, for up to 400 whole triangles; missing bytes are zeros.
// Any shade that differs bit for bit, or a fallback count beyond the vertex count, is a finding.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/shading.h"
#include "runtime/fpu.h"

namespace {

constexpr size_t kHeaderFloats = 12;
constexpr size_t kMaxTriangles = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFpuControlWord(kProgramFpuControlWord);
    float header[kHeaderFloats] = {};
    std::memcpy(header, data, size < sizeof header ? size : sizeof header);
    const size_t rest = size > sizeof header ? size - sizeof header : 0;
    const size_t count = rest / sizeof(Vec3[3]) < kMaxTriangles ? rest / sizeof(Vec3[3]) : kMaxTriangles;

    float modelview[16] = {};
    for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 3; ++r) modelview[4 * j + r] = header[3 * j + r];
    modelview[14] = -2.0f;
    modelview[15] = 1.0f;
    const Vec3 light{header[9], header[10], header[11]};
    std::vector<MeshTriangle> triangles(count);
    for (size_t i = 0; i < 3 * count; ++i)
        std::memcpy(&triangles[i / 3].vertices[i % 3].normal, data + sizeof header + sizeof(Vec3) * i, sizeof(Vec3));

    std::vector<float> expected(3 * count);
    std::vector<float> shades(3 * count);
    ShadeTrianglesOnX87(modelview, light, triangles.data(), static_cast<int32_t>(count), expected.data());
    for (VectorUnit unit : {VectorUnit::kSse2, VectorUnit::kAvx2, VectorUnit::kAvx512}) {
        if (!CanShadeOn(unit)) continue;
        const int32_t fallbacks =
            ShadeTrianglesOn(unit, modelview, light, triangles.data(), static_cast<int32_t>(count), shades.data());
        if (fallbacks < 0 || static_cast<size_t>(fallbacks) > 3 * count) {
            std::fprintf(stderr, "finding: unit %d reports %d fallbacks of %zu vertices\n", static_cast<int>(unit),
                         fallbacks, 3 * count);
            std::abort();
        }
        for (size_t i = 0; i < 3 * count; ++i) {
            if (std::bit_cast<uint32_t>(shades[i]) == std::bit_cast<uint32_t>(expected[i])) continue;
            const Vec3& n = triangles[i / 3].vertices[i % 3].normal;
            std::fprintf(stderr, "finding: unit %d shades vertex %zu (%a, %a, %a) %a, the x87 path %a\n",
                         static_cast<int>(unit), i, n.x, n.y, n.z, shades[i], expected[i]);
            std::abort();
        }
    }
    return 0;
}
