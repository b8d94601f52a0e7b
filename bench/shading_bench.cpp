// Benchmarks of the per-frame CPU work and of start-up reading: the shade of every vertex of the
// default model (turn, normalise, dot with the light), and reading the default shade ramp.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "data/shade_ramp_loader.h"
#include "render/vec_math.h"
#include "runtime/fpu.h"
#include "state/app_state.h"

namespace {

std::vector<MeshTriangle> DefaultModel() {
    std::ifstream file(std::filesystem::path(CELL_SHADING_SOURCE_DIR) / "Data" / "model.txt", std::ios::binary);
    int32_t count = 0;
    file.read(reinterpret_cast<char*>(&count), sizeof count);
    std::vector<MeshTriangle> triangles(count > 0 ? static_cast<size_t>(count) : 0);
    file.read(reinterpret_cast<char*>(triangles.data()), static_cast<std::streamsize>(triangles.size() * sizeof(MeshTriangle)));
    return triangles;
}

// A model turned 30 degrees about y and moved 2 units away, as a frame's modelview matrix holds it.
constexpr float kModelview[16] = {0.8660254f, 0, -0.5f, 0, 0, 1, 0, 0, 0.5f, 0, 0.8660254f, 0, 0, 0, -2, 1};

void ShadeDefaultModel(benchmark::State& state) {
    SetFpuControlWord(kProgramFpuControlWord);
    const std::vector<MeshTriangle> triangles = DefaultModel();
    const Vec3 light{0.0f, 0.0f, 1.0f};
    for (auto _ : state) {
        for (const MeshTriangle& triangle : triangles) {
            for (const MeshVertex& vertex : triangle.vertices) {
                Vec3 turned = RotateByMatrix(kModelview, vertex.normal);
                NormalizeVec3(turned);
                float shade = static_cast<float>(Dot3(light, turned));
                benchmark::DoNotOptimize(shade);
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(triangles.size()) * 3);
}
BENCHMARK(ShadeDefaultModel)->Unit(benchmark::kMicrosecond);

// The mesh loader is left out: its block is never released, by design, so it cannot run in a loop.
void LoadDefaultRamp(benchmark::State& state) {
    std::filesystem::current_path(CELL_SHADING_SOURCE_DIR);
    for (auto _ : state) {
        ShadeRamp ramp{};
        benchmark::DoNotOptimize(LoadShadeRamp(ramp));
        benchmark::DoNotOptimize(ramp);
    }
}
BENCHMARK(LoadDefaultRamp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
