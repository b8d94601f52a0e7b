// Fuzzes what an import does once the model library has handed over its scene: placing, welding,
// dropping, simplifying, winding, normals and fitting, on scene records made from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/import/pipeline.h"

namespace {

using meshtool::Vec3f;

// Coordinates mostly from a small set, so that positions repeat and weld, edges are shared and
// triangles collapse, with the values a broken file holds among them; now and then any float.
float Coordinate(FuzzedDataProvider& data) {
    static constexpr float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, -2.0f, 1e-30f, 1e30f, 3.0f,
                                        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    const std::uint8_t pick = data.ConsumeIntegral<std::uint8_t>();
    if (pick < 240) {
        return kValues[pick % (sizeof kValues / sizeof kValues[0])];
    }
    return data.ConsumeFloatingPoint<float>();
}

Vec3f Point(FuzzedDataProvider& data) { return {Coordinate(data), Coordinate(data), Coordinate(data)}; }

struct OwnedMesh {
    std::vector<Vec3f> positions;
    std::vector<Vec3f> normals;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    meshtool::ImportOptions options;
    options.normals = data.PickValueInArray({meshtool::NormalSource::automatic, meshtool::NormalSource::file,
                                             meshtool::NormalSource::smooth, meshtool::NormalSource::flat});
    options.crease_degrees = data.ConsumeIntegralInRange(0, 180);
    options.fit = data.ConsumeBool();
    options.up = data.ConsumeBool() ? std::optional(meshtool::AxisDirection{2, 1}) : std::nullopt;
    options.max_triangles = data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint32_t>(1, 64) : 0;
    options.triangle_limit = data.ConsumeIntegralInRange<std::uint32_t>(1, 200);

    std::vector<OwnedMesh> meshes(data.ConsumeIntegralInRange(0, 3));
    for (OwnedMesh& mesh : meshes) {
        const int vertices = data.ConsumeIntegralInRange(0, 48);
        const bool normals = data.ConsumeBool();
        for (int i = 0; i < vertices; ++i) {
            mesh.positions.push_back(Point(data));
            if (normals) {
                mesh.normals.push_back(Point(data));
            }
        }
        const int triangles = data.ConsumeIntegralInRange(0, 96);
        for (int i = 0; i < triangles; ++i) {
            std::array<std::uint32_t, 3> t{};
            for (std::uint32_t& index : t) {
                // One past the end now and then: a reader may hand over a bad index.
                index = data.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(vertices));
            }
            mesh.triangles.push_back(t);
        }
    }
    meshtool::SceneRecord scene;
    for (const OwnedMesh& mesh : meshes) {
        scene.meshes.push_back({mesh.positions, mesh.normals, mesh.triangles});
    }
    const int instances = data.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < instances; ++i) {
        meshtool::SceneInstance instance;
        instance.mesh = data.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(meshes.size()));
        if (data.ConsumeBool()) {
            for (int c = 0; c < 12; ++c) {
                instance.transform[static_cast<std::size_t>(c)] = Coordinate(data);
            }
        }
        scene.instances.push_back(instance);
    }
    scene.points_and_lines = data.ConsumeIntegral<std::uint8_t>();

    meshtool::ImportResult result;
    try {
        result = meshtool::ProcessScene(scene, options);
    } catch (const meshtool::ImportError&) {
        return 0;
    }

    // What an import writes is always drawable: some triangles, none degenerate, every normal of
    // unit length and on the side its triangle faces, every position finite.
    const meshtool::TriangleList triangles = meshtool::ToTriangleList(result.mesh);
    if (triangles.empty() || triangles.size() > options.triangle_limit ||
        (options.max_triangles > 0 && triangles.size() > options.max_triangles)) {
        std::abort();
    }
    const meshtool::MeshStats stats = meshtool::AnalyzeMesh(triangles);
    if (stats.degenerate_triangles != 0 || stats.normals_not_unit != 0 || stats.normals_against_winding != 0) {
        std::abort();
    }
    for (const meshtool::Triangle& t : triangles) {
        for (const meshtool::Vertex& v : t.vertices) {
            if (!std::isfinite(v.position.x) || !std::isfinite(v.position.y) || !std::isfinite(v.position.z)) {
                std::abort();
            }
        }
    }
    if (options.fit && !(stats.bounding_radius <= options.radius * 1.0001)) {
        std::abort();
    }
    (void)meshtool::FormatSummary(result.summary, options);
    return 0;
}
