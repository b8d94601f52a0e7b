// Shading time per vertex on the x87 path and on every vector unit the processor has, side by
// side in rounds, and how often each unit leaves a vertex to the x87 path over a whole turn of a
// model. Needs no benchmark library, so that it runs as the 32-bit Windows program too:
//   shading_timing [MODEL...]     (default Data/model.txt; a model file as meshtool writes it)
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "render/shading.h"
#include "runtime/fpu.h"

namespace {

struct Path {
    const char* name;
    int unit;  // a VectorUnit, or -1 for the x87 path
};

const Path kPaths[] = {{"x87", -1}, {"sse2", 0}, {"avx2", 1}, {"avx512", 2}};

std::vector<MeshTriangle> ReadModel(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int32_t count = 0;
    file.read(reinterpret_cast<char*>(&count), sizeof count);
    std::vector<MeshTriangle> triangles(file && count > 0 ? static_cast<size_t>(count) : 0);
    file.read(reinterpret_cast<char*>(triangles.data()), static_cast<std::streamsize>(triangles.size() * sizeof(MeshTriangle)));
    if (!file) triangles.clear();
    return triangles;
}

// The model's triangles repeated until there are count of them.
std::vector<MeshTriangle> Repeated(const std::vector<MeshTriangle>& model, size_t count) {
    std::vector<MeshTriangle> triangles;
    triangles.reserve(count);
    while (triangles.size() < count) triangles.push_back(model[triangles.size() % model.size()]);
    return triangles;
}

// The modelview matrix of a frame: the model turned by the angle about y and moved 2 units away.
void ModelMatrix(float degrees, float m[16]) {
    const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    const float turned[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, -2, 1};
    std::copy(std::begin(turned), std::end(turned), m);
}

int32_t Shade(const Path& path, const float m[16], const std::vector<MeshTriangle>& triangles, float* shades) {
    const Vec3 light{0.0f, 0.0f, 1.0f};
    const auto count = static_cast<int32_t>(triangles.size());
    if (path.unit < 0) {
        ShadeTrianglesOnX87(m, light, triangles.data(), count, shades);
        return 0;
    }
    return ShadeTrianglesOn(static_cast<VectorUnit>(path.unit), m, light, triangles.data(), count, shades);
}

bool Available(const Path& path) { return path.unit < 0 || CanShadeOn(static_cast<VectorUnit>(path.unit)); }

// Nanoseconds per vertex, the median of rounds that take every path in turn; each sample shades
// at least 2 million vertices, in as many calls as that takes.
void Time(const std::vector<MeshTriangle>& model, size_t vertices) {
    const std::vector<MeshTriangle> triangles = Repeated(model, (vertices + 2) / 3);
    std::vector<float> shades(triangles.size() * 3);
    float m[16];
    ModelMatrix(30.0f, m);
    const size_t calls = std::max<size_t>(1, 2'000'000 / shades.size());
    constexpr int kRounds = 15;
    std::vector<std::vector<double>> samples(std::size(kPaths));
    for (int round = 0; round < kRounds; ++round) {
        for (size_t p = 0; p < std::size(kPaths); ++p) {
            if (!Available(kPaths[p])) continue;
            const auto start = std::chrono::steady_clock::now();
            for (size_t call = 0; call < calls; ++call) Shade(kPaths[p], m, triangles, shades.data());
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            samples[p].push_back(took.count() / static_cast<double>(calls * shades.size()));
        }
    }
    std::printf("%8zu vertices:", shades.size());
    for (size_t p = 0; p < std::size(kPaths); ++p) {
        if (samples[p].empty()) continue;
        std::sort(samples[p].begin(), samples[p].end());
        std::printf("  %s %.2f ns (fastest %.2f)", kPaths[p].name, samples[p][kRounds / 2], samples[p][0]);
    }
    std::printf("\n");
}

// The share of vertices each unit left to the x87 path over 3600 frames a tenth of a degree apart,
// and whether every shade matched the x87 path's.
void Fallbacks(const char* name, const std::vector<MeshTriangle>& triangles) {
    std::vector<float> expected(triangles.size() * 3);
    std::vector<float> shades(expected.size());
    std::printf("%s, %zu vertices, 3600 angles:", name, expected.size());
    for (const Path& path : kPaths) {
        if (path.unit < 0 || !Available(path)) continue;
        int64_t fallbacks = 0;
        int64_t differences = 0;
        for (int step = 0; step < 3600; ++step) {
            float m[16];
            ModelMatrix(static_cast<float>(step) * 0.1f, m);
            Shade(kPaths[0], m, triangles, expected.data());
            fallbacks += Shade(path, m, triangles, shades.data());
            for (size_t i = 0; i < shades.size(); ++i)
                differences += std::bit_cast<uint32_t>(shades[i]) != std::bit_cast<uint32_t>(expected[i]);
        }
        std::printf("  %s %lld fallbacks (%.3g), %lld differences", path.name, static_cast<long long>(fallbacks),
                    static_cast<double>(fallbacks) / (3600.0 * static_cast<double>(shades.size())),
                    static_cast<long long>(differences));
    }
    std::printf("\n");
}

// 100,000 triangles of normals drawn uniformly from the unit sphere and rounded to float.
std::vector<MeshTriangle> RandomUnitNormals() {
    std::mt19937 random(20261224u);
    std::normal_distribution<double> gauss;
    std::vector<MeshTriangle> triangles(100'000);
    for (MeshTriangle& triangle : triangles) {
        for (MeshVertex& vertex : triangle.vertices) {
            const double x = gauss(random), y = gauss(random), z = gauss(random);
            const double length = std::sqrt(x * x + y * y + z * z);
            vertex.normal = {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length)};
            vertex.position = {0, 0, 0};
        }
    }
    return triangles;
}

}  // namespace

int main(int argc, char** argv) {
    SetFpuControlWord(kProgramFpuControlWord);
    std::vector<std::string> models(argv + 1, argv + argc);
    if (models.empty()) models.push_back("Data/model.txt");
    std::printf("vector unit chosen: %s\n",
                kPaths[1 + static_cast<int>(WidestVectorUnit())].name);
    const std::vector<MeshTriangle> first = ReadModel(models[0]);
    if (first.empty()) {
        std::fprintf(stderr, "shading_timing: cannot read the model %s\n", models[0].c_str());
        return 1;
    }
    std::printf("shading per vertex, %s repeated, median of 15 rounds:\n", models[0].c_str());
    Time(first, 10'000);
    Time(first, 1'000'000);
    for (const std::string& model : models) {
        const std::vector<MeshTriangle> triangles = ReadModel(model);
        if (triangles.empty()) {
            std::fprintf(stderr, "shading_timing: cannot read the model %s\n", model.c_str());
            return 1;
        }
        Fallbacks(model.c_str(), triangles);
    }
    Fallbacks("random unit normals", RandomUnitNormals());
    return 0;
}
