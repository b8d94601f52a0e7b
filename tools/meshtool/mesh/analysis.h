// What a model file contains and what the program does with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tools/meshtool/mesh/mesh.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/program/loaders.h"

namespace meshtool {

// Normals whose length differs from 1 by more than this are reported as not of unit length.
constexpr double kUnitNormalTolerance = 1e-4;

struct Bounds {
    Vec3f min;
    Vec3f max;
};

struct MeshStats {
    std::uint64_t triangles = 0;
    std::optional<Bounds> bounds;  // absent for no triangles
    double bounding_radius = 0.0;  // largest distance of a vertex from the origin
    std::uint64_t normals = 0;
    std::uint64_t normals_not_unit = 0;
    std::uint64_t degenerate_triangles = 0;  // with two corners at one position, or zero area
    // Edges compare positions by value, so 0 and -0 are one coordinate.
    std::uint64_t edges = 0;              // distinct undirected edges
    std::uint64_t open_edges = 0;         // used by one triangle only
    std::uint64_t overshared_edges = 0;   // used by more than two triangles
    std::uint64_t misdirected_edges = 0;  // shared, but not used equally often in each direction
    // Positive when a closed, consistently wound mesh is wound counter-clockwise seen from outside.
    double signed_volume = 0.0;
    // Triangles whose vertex normals, summed, point away from the side their winding faces.
    std::uint64_t normals_against_winding = 0;
    // Normals of zero length or with a coordinate that is not finite: the program cannot turn
    // them into a direction and paints their vertices with ramp entry 0.
    std::uint64_t normals_unusable = 0;
    // Vertices that leave the view at some angle as the model turns (see VertexStaysInView).
    std::uint64_t vertices = 0;
    std::uint64_t vertices_outside_view = 0;

    // False for a model too large to count its edges in bounded memory (see kEdgeTriangleLimit), or
    // when the memory for them could not be had: the edge counts are then 0, and closedness,
    // winding and orientation are not known.
    bool edges_counted = true;

    bool Closed() const { return edges_counted && triangles > 0 && open_edges == 0 && overshared_edges == 0; }
    bool ConsistentlyWound() const { return edges_counted && misdirected_edges == 0; }
};

// The most triangles whose edges are counted. Counting holds every triangle's vertex numbers and
// each distinct position at once, under 90 bytes a triangle: up to 8 million triangles, more
// than the program can usually get in one block in its 32-bit process (see kLargeAllocation),
// in under 1 GB.
constexpr std::uint64_t kEdgeTriangleLimit = 8'000'000;

// "meshtool counts the edges of models of up to 8000000 triangles, ...": why they were not counted.
std::string EdgesNotCounted();

MeshStats AnalyzeMesh(std::span<const Triangle> triangles);

// The same analysis of `triangle_count` triangles handed over a block at a time, in order, by
// `blocks(visit)`: only the edges need more memory than a block, and only up to kEdgeTriangleLimit.
using TriangleVisit = std::function<void(std::span<const Triangle>)>;
using TriangleBlocks = std::function<void(const TriangleVisit& visit)>;
MeshStats AnalyzeTriangleBlocks(std::uint64_t triangle_count, const TriangleBlocks& blocks);

// The analysis of the complete triangles of a model file whose head `file` holds, read from the
// file a block at a time (ForEachTriangleBlock).
MeshStats AnalyzeMeshFile(const std::filesystem::path& path, const MeshFile& file);

// The program draws the model 2 units in front of the viewer, turned about the vertical axis,
// with a 45-degree vertical field of view over an 800 x 600 view and depths from 1 to 100; the
// window's frame may hide up to 40 pixels at the top of the view and 16 at its right. True when
// the position stays inside what shows at every angle of the turn.
bool VertexStaysInView(const Vec3f& position);

// Blocks at least this large are ones a 32-bit process often cannot get in one piece, even below
// its 2 GiB (under Wine 8 with Mesa, 512 MiB already fails).
constexpr std::uint64_t kLargeAllocation = 512u << 20;

enum class Outcome {
    cannot_open,        // the program's read-and-write open fails: no model, no message
    fatal_error,        // a fatal run-time error: the box "RunError #N at ...", exit code 4
    loader_failed,      // the loader crashed or did not finish
    refused_negative,   // negative count: no model
    refused_too_large,  // count * 72 overflows 32 bits: no model
    empty,              // count 0: nothing drawn
    zero_filled,        // payload short: the missing bytes read as zero
    trailing_ignored,   // bytes after the last triangle are not read
    drawn,
};

// What the program does with the file, from what its own loader did with it.
Outcome OutcomeOf(const MeshLoad& load, const MeshFile& file);

// True when the program draws every triangle the file holds, as the file holds it.
inline bool DrawsTheWholeFile(Outcome outcome) {
    return outcome == Outcome::drawn || outcome == Outcome::trailing_ignored;
}

// One sentence (without "program: " and the line end) on what the program does with the file.
std::string DescribeOutcome(Outcome outcome, const MeshLoad& load, const MeshFile& file);

// The full report printed by `meshtool info`; `format_note` is a line on what else the file
// looks like, or empty. The first analyses the triangles `file` holds; the second reports
// `stats`, the analysis of the file's complete triangles, and needs only the file's head.
std::string InfoReport(const MeshFile& file, const MeshLoad& load, const std::string& format_note);
std::string InfoReport(const MeshFile& file, const MeshStats& stats, const MeshLoad& load,
                       const std::string& format_note);

}  // namespace meshtool
