// What a model file contains and what the viewer will do with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "mesh.h"
#include "mesh_file.h"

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

    bool Closed() const { return triangles > 0 && open_edges == 0 && overshared_edges == 0; }
    bool ConsistentlyWound() const { return misdirected_edges == 0; }
};

MeshStats AnalyzeMesh(std::span<const Triangle> triangles);

enum class Outcome {
    cannot_open,        // the viewer's read-and-write open fails: no model, no message
    fatal_short_read,   // fewer than 4 bytes: run-time error 100, exit code 4
    refused_negative,   // negative count: no model
    refused_too_large,  // count * 72 overflows 32 bits: no model
    empty,              // count 0: nothing drawn
    zero_filled,        // payload short: the missing bytes read as zero
    trailing_ignored,   // bytes after the last triangle are not read
    drawn,
};

Outcome PredictOutcome(std::uint64_t file_size, std::optional<std::int32_t> count, bool opens_read_write);

// One line (without the line end) describing the viewer's behaviour for this file.
std::string DescribeOutcome(Outcome outcome, std::uint64_t file_size, std::optional<std::int32_t> count);

// The full report printed by `meshtool info`.
std::string InfoReport(const MeshFile& file, bool opens_read_write);

}  // namespace meshtool
