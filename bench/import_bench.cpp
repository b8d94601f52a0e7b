// Benchmarks of `meshtool import` against the model library alone: a 1M-triangle binary STL and
// OBJ, each read in a fresh process, by the library with the post-processing the import asks for,
// by the library with the post-processing that gives what the import makes, and imported
// completely (read, processed, written). Each run's peak resident memory is reported with the
// sizes of the input and the output.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/meshtool/import/assimp_scene.h"
#include "tools/meshtool/commands/commands.h"
#include "tools/meshtool/import/reader.h"
#include "tools/meshtool/mesh/mesh.h"
#include "tools/meshtool/mesh/shapes.h"

namespace {

namespace fs = std::filesystem;

// A torus of 1000 x 500 quads: 1,000,000 triangles over 500,000 positions.
struct Inputs {
    fs::path dir;
    fs::path stl;
    fs::path obj;
};

void PutFloat(std::ofstream& out, float value) { out.write(reinterpret_cast<const char*>(&value), 4); }

const Inputs& BenchInputs() {
    static const Inputs inputs = [] {
        Inputs made;
        made.dir = fs::temp_directory_path() / ("meshtool-import-bench-" + std::to_string(getpid()));
        fs::create_directories(made.dir);
        made.stl = made.dir / "torus.stl";
        made.obj = made.dir / "torus.obj";
        meshtool::TorusOptions options;
        options.segments = 1000;
        options.sides = 500;
        meshtool::ShapeMesh torus = meshtool::MakeTorus(options);
        meshtool::FitToRadius(torus, 50.0);

        // Binary STL as CAD programs write it: facet normals, every triangle with its own corners.
        std::ofstream stl(made.stl, std::ios::binary);
        const std::string header(80, ' ');
        stl.write(header.data(), 80);
        const auto count = static_cast<std::uint32_t>(torus.triangles.size());
        stl.write(reinterpret_cast<const char*>(&count), 4);
        for (const auto& t : torus.triangles) {
            const meshtool::Vec3d& a = torus.vertices[t[0]].position;
            const meshtool::Vec3d& b = torus.vertices[t[1]].position;
            const meshtool::Vec3d& c = torus.vertices[t[2]].position;
            const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
            const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
            double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
            for (double n : {nx / length, ny / length, nz / length}) PutFloat(stl, static_cast<float>(n));
            for (std::uint32_t v : t) {
                const meshtool::Vec3d& p = torus.vertices[v].position;
                for (double x : {p.x, p.y, p.z}) PutFloat(stl, static_cast<float>(x));
            }
            stl.write("\0\0", 2);
        }

        // OBJ as modelling programs write it: shared positions and vertex normals.
        std::ofstream obj(made.obj);
        char line[128];
        for (const meshtool::ShapeVertex& v : torus.vertices) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", v.position.x, v.position.y, v.position.z);
            obj << line;
        }
        for (const meshtool::ShapeVertex& v : torus.vertices) {
            std::snprintf(line, sizeof line, "vn %.5f %.5f %.5f\n", v.normal.x, v.normal.y, v.normal.z);
            obj << line;
        }
        for (const auto& t : torus.triangles) {
            std::snprintf(line, sizeof line, "f %u//%u %u//%u %u//%u\n", t[0] + 1, t[0] + 1, t[1] + 1, t[1] + 1,
                          t[2] + 1, t[2] + 1);
            obj << line;
        }
        return made;
    }();
    return inputs;
}

struct RunResult {
    double seconds = 0.0;
    double peak_mb = 0.0;
};

// Runs `work` in a fresh process and returns its wall time and the peak resident memory of it and
// of every process it waited for.
template <typename Work>
RunResult InChild(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        _exit(work());
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the benchmarked process failed");
    }
    return {std::chrono::duration<double>(stop - start).count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double MegaBytes(const fs::path& path) { return static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0); }

void Report(benchmark::State& state, const fs::path& input, double peak_mb, const fs::path* output) {
    state.counters["peak_MB"] = peak_mb;
    state.counters["input_MB"] = MegaBytes(input);
    if (output != nullptr) {
        state.counters["output_MB"] = MegaBytes(*output);
        state.counters["peak_per_in+out"] = peak_mb / (MegaBytes(input) + MegaBytes(*output));
    }
}

// What a user asks of the library to get the mesh the import makes of both models, whose normals
// are usable and kept: triangles, welded, pre-transformed into one space, degenerate triangles
// removed (not turned into lines and points), normals made where a mesh has none (the library
// keeps a mesh's own), and normals that point inward turned. The library has no step for
// repeated triangles, for winding each connected piece consistently, or for fitting to a radius.
constexpr unsigned int kLibraryPostProcessing = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                aiProcess_PreTransformVertices | aiProcess_FindDegenerates |
                                                aiProcess_GenSmoothNormals | aiProcess_FixInfacingNormals;

// The library reading the model with the post-processing `flags`; the process then ends without
// freeing the scene, as the import's reader does. With `reader_heap` the process's memory is set
// up as the import's reader sets up its own.
void LibraryRead(benchmark::State& state, const fs::path& input, bool reader_heap, unsigned int flags) {
    double peak = 0.0;
    for (auto _ : state) {
        const RunResult run = InChild([&] {
            if (reader_heap) {
                meshtool::PrepareReaderHeap(8 * fs::file_size(input) + (256u << 20));
            }
            Assimp::Importer importer;
            importer.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
            return importer.ReadFile(input.string(), flags) != nullptr ? 0 : 1;
        });
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peak_mb);
    }
    Report(state, input, peak, nullptr);
}

void Import(benchmark::State& state, const fs::path& input) {
    const fs::path output = BenchInputs().dir / "model.txt";
    double peak = 0.0;
    for (auto _ : state) {
        const RunResult run = InChild([&] {
            std::ostringstream out;
            std::ostringstream err;
            const std::vector<std::string> args{"import", input.string(), output.string()};
            return meshtool::Run(args, out, err);
        });
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peak_mb);
    }
    Report(state, input, peak, &output);
}

void LibraryReadStl(benchmark::State& state) { LibraryRead(state, BenchInputs().stl, false, meshtool::AssimpReadFlags()); }
void LibraryReadStlReaderHeap(benchmark::State& state) {
    LibraryRead(state, BenchInputs().stl, true, meshtool::AssimpReadFlags());
}
void LibraryReadStlPostProcessed(benchmark::State& state) {
    LibraryRead(state, BenchInputs().stl, false, kLibraryPostProcessing);
}
void ImportStl(benchmark::State& state) { Import(state, BenchInputs().stl); }
void LibraryReadObj(benchmark::State& state) { LibraryRead(state, BenchInputs().obj, false, meshtool::AssimpReadFlags()); }
void LibraryReadObjReaderHeap(benchmark::State& state) {
    LibraryRead(state, BenchInputs().obj, true, meshtool::AssimpReadFlags());
}
void LibraryReadObjPostProcessed(benchmark::State& state) {
    LibraryRead(state, BenchInputs().obj, false, kLibraryPostProcessing);
}
void ImportObj(benchmark::State& state) { Import(state, BenchInputs().obj); }

// The machine is shared, so each is run in several rounds; the median and the fastest round are
// the figures to compare.
double Fastest(const std::vector<double>& rounds) { return *std::min_element(rounds.begin(), rounds.end()); }

void Rounds(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", Fastest);
}

BENCHMARK(LibraryReadStl)->Apply(Rounds);
BENCHMARK(LibraryReadStlReaderHeap)->Apply(Rounds);
BENCHMARK(LibraryReadStlPostProcessed)->Apply(Rounds);
BENCHMARK(ImportStl)->Apply(Rounds);
BENCHMARK(LibraryReadObj)->Apply(Rounds);
BENCHMARK(LibraryReadObjReaderHeap)->Apply(Rounds);
BENCHMARK(LibraryReadObjPostProcessed)->Apply(Rounds);
BENCHMARK(ImportObj)->Apply(Rounds);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchInputs();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(BenchInputs().dir, ignored);
    return 0;
}
