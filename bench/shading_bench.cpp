// Benchmarks of the per-frame CPU work and of start-up reading: the renderer's shading of a frame
// (turn, normalise, dot with the light) per vertex, with and without setting the SSE state first,
// the mesh load on the Linux kernel layer against a plain read of the same file, and reading the
// default shade ramp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/mesh_loader.h"
#include "data/shade_ramp_loader.h"
#include "render/shading.h"
#include "runtime/fpu.h"
#include "state/app_state.h"

namespace {

const std::filesystem::path kSourceDir = CELL_SHADING_SOURCE_DIR;

std::vector<MeshTriangle> DefaultModel() {
    std::ifstream file(kSourceDir / "Data" / "model.txt", std::ios::binary);
    int32_t count = 0;
    file.read(reinterpret_cast<char*>(&count), sizeof count);
    std::vector<MeshTriangle> triangles(count > 0 ? static_cast<size_t>(count) : 0);
    file.read(reinterpret_cast<char*>(triangles.data()), static_cast<std::streamsize>(triangles.size() * sizeof(MeshTriangle)));
    return triangles;
}

// The default model's triangles, repeated until there are count of them.
std::vector<MeshTriangle> Triangles(size_t count) {
    const std::vector<MeshTriangle> model = DefaultModel();
    std::vector<MeshTriangle> triangles;
    triangles.reserve(count);
    while (triangles.size() < count)
        for (const MeshTriangle& triangle : model)
            if (triangles.size() < count) triangles.push_back(triangle);
    return triangles;
}

// A model turned 30 degrees about y and moved 2 units away, as a frame's modelview matrix holds it.
constexpr float kModelview[16] = {0.8660254f, 0, -0.5f, 0, 0, 1, 0, 0, 0.5f, 0, 0.8660254f, 0, 0, 0, -2, 1};

const char* const kUnitNames[] = {"sse2", "avx2", "avx512"};

// One frame's shading of the default model, repeated to the vertex count (rounded up to whole
// triangles). Unit -1 is the x87 path, -2 what ShadeTriangles chooses; fallback is the share of
// vertices that a vector unit left to the x87 path. With set_sse_state, the SSE control state is
// set before each frame's shading, as the shaded pass does: side by side with the plain run, what
// that costs a frame.
void ShadeFrame(benchmark::State& state, bool set_sse_state) {
    SetFpuControlWord(kProgramFpuControlWord);
    const auto count = static_cast<int32_t>((state.range(1) + 2) / 3);
    const std::vector<MeshTriangle> triangles = Triangles(static_cast<size_t>(count));
    std::vector<float> shades(static_cast<size_t>(count) * 3);
    const Vec3 light{0.0f, 0.0f, 1.0f};
    const auto unit = static_cast<VectorUnit>(state.range(0));
    if (state.range(0) >= 0 && !CanShadeOn(unit)) {
        state.SkipWithError("the processor lacks this vector unit");
        return;
    }
    state.SetLabel(state.range(0) == -1   ? "x87"
                   : state.range(0) == -2 ? std::string("chosen: ") + kUnitNames[static_cast<int>(WidestVectorUnit())]
                                          : kUnitNames[state.range(0)]);
    int64_t fallbacks = 0;
    for (auto _ : state) {
        if (set_sse_state) SetSseControl(kProgramSseControl);
        if (state.range(0) == -1)
            ShadeTrianglesOnX87(kModelview, light, triangles.data(), count, shades.data());
        else if (state.range(0) == -2)
            ShadeTriangles(kModelview, light, triangles.data(), count, shades.data());
        else
            fallbacks += ShadeTrianglesOn(unit, kModelview, light, triangles.data(), count, shades.data());
        benchmark::DoNotOptimize(shades.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_vertex"] =
        benchmark::Counter(count * 3.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["fallback"] = static_cast<double>(fallbacks) / (3.0 * count * static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(ShadeFrame, plain, false)
    ->ArgsProduct({{-1, -2, 0, 1, 2}, {10'000, 1'000'000}})
    ->ArgNames({"unit", "vertices"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShadeFrame, setting_sse_state, true)
    ->ArgsProduct({{-2}, {10'000, 1'000'000}})
    ->ArgNames({"unit", "vertices"})
    ->Unit(benchmark::kMicrosecond);

// Setting the SSE control state alone.
void SetSseState(benchmark::State& state) {
    for (auto _ : state) {
        SetSseControl(kProgramSseControl);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SetSseState);

// A working directory whose Data/model.txt holds 1,000,000 triangles (72 MB) of the default
// model, repeated; made once, and read from the page cache after the first run.
const std::filesystem::path& LargeMeshDir() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path made = std::filesystem::temp_directory_path() / "cell-shading-bench";
        std::filesystem::create_directories(made / "Data");
        const std::vector<MeshTriangle> triangles = Triangles(1'000'000);
        const auto count = static_cast<int32_t>(triangles.size());
        std::ofstream file(made / "Data" / "model.txt", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(&count), sizeof count);
        file.write(reinterpret_cast<const char*>(triangles.data()),
                   static_cast<std::streamsize>(triangles.size() * sizeof(MeshTriangle)));
        return made;
    }();
    return dir;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(LargeMeshDir() / "Data" / "model.txt")));
}

// The loader's block is never released by the program; here each run's block goes back (the
// Linux layer's blocks come from malloc) outside the timing, so the next load starts afresh.
void LoadLargeMesh(benchmark::State& state) {
    std::filesystem::current_path(LargeMeshDir());
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadMesh());
        state.PauseTiming();
        std::free(mesh.triangles);
        mesh = Mesh{};
        state.ResumeTiming();
    }
    SetBytes(state);
}
BENCHMARK(LoadLargeMesh)->Unit(benchmark::kMillisecond);

// What cat does: the same file read through one reused 128 KiB buffer.
void ReadLargeMeshPlainly(benchmark::State& state) {
    const std::filesystem::path file = LargeMeshDir() / "Data" / "model.txt";
    std::vector<char> buffer(128 * 1024);
    for (auto _ : state) {
        const int fd = open(file.c_str(), O_RDONLY);
        while (read(fd, buffer.data(), buffer.size()) > 0) benchmark::DoNotOptimize(buffer.data());
        close(fd);
    }
    SetBytes(state);
}
BENCHMARK(ReadLargeMeshPlainly)->Unit(benchmark::kMillisecond);

void LoadDefaultRamp(benchmark::State& state) {
    std::filesystem::current_path(kSourceDir);
    for (auto _ : state) {
        ShadeRamp ramp{};
        benchmark::DoNotOptimize(LoadShadeRamp(ramp));
        benchmark::DoNotOptimize(ramp);
    }
}
BENCHMARK(LoadDefaultRamp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
