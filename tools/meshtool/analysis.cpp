/*
 * Measures a triangle mesh and puts into words both the figures and the viewer's expected reaction
 * to the file. InfoReport joins the two halves. For the mesh, AnalyzeMesh gathers per-triangle
 * figures and one record per triangle side, CountEdges sorts these records to find shared edges,
 * and ReportMesh prints the result. For the viewer, PredictOutcome picks a case from the size, the
 * count and the open mode, and DescribeOutcome must then get that same size and count, because its
 * subtractions rely on the case chosen.
 */
#include "analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <iomanip>
#include <sstream>
#include <vector>

namespace meshtool {
namespace {

// A position compared by value: the bit patterns, with -0 folded into 0.
struct PositionKey {
    std::array<std::uint32_t, 3> bits;
    // The order is that of unsigned bit patterns, not of numbers: -1 sorts after 1. That is enough
    // for bringing equal positions together.
    auto operator<=>(const PositionKey&) const = default;
};

// A NaN is not equal to 0 and keeps its bits, so the keys have a total order even then, which
// std::sort needs and comparing the floats would not give.
std::uint32_t KeyBits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }

PositionKey KeyOf(const Vec3f& p) { return {{KeyBits(p.x), KeyBits(p.y), KeyBits(p.z)}}; }

// One side of one triangle, its ends ordered so that low <= high. A to B and B to A thus give the
// same pair and differ in `forward`.
struct EdgeUse {
    PositionKey low;
    PositionKey high;
    bool forward;  // runs from low to high in its triangle
};

struct Vec3d {
    double x, y, z;
};

Vec3d ToDouble(const Vec3f& v) { return {v.x, v.y, v.z}; }
Vec3d Minus(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d Cross(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Adds to the edge counters of `stats` and reorders `uses`. After the sort all uses of an edge are
// adjacent, so each pass of the outer loop takes one whole edge.
void CountEdges(std::vector<EdgeUse>& uses, MeshStats& stats) {
    std::sort(uses.begin(), uses.end(), [](const EdgeUse& a, const EdgeUse& b) {
        return std::tie(a.low, a.high) < std::tie(b.low, b.high);
    });
    for (std::size_t first = 0; first < uses.size();) {
        std::size_t last = first;
        std::size_t forward = 0;
        while (last < uses.size() && uses[last].low == uses[first].low && uses[last].high == uses[first].high) {
            forward += uses[last].forward ? 1 : 0;
            ++last;
        }
        const std::size_t used = last - first;
        ++stats.edges;
        if (used == 1) {
            ++stats.open_edges;
        } else {
            if (used > 2) {
                ++stats.overshared_edges;
            }
            // Two uses with one forward balance (2 * 1 == 2), two forward do not (2 * 2 != 2). An
            // odd number of uses can never balance, so an edge with three is counted here as well
            // as among the overshared.
            if (2 * forward != used) {
                ++stats.misdirected_edges;
            }
        }
        first = last;
    }
}

// The stream is local so that `fixed` does not stick to the report's own stream, where the
// tolerance prints as 0.0001.
std::string Fixed(double value) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6) << value;
    return out.str();
}

std::string TriangleCountText(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " triangle" : " triangles"); }

std::string Range(float low, float high) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6) << '[' << low << ", " << high << ']';
    return out.str();
}

void ReportMesh(std::ostringstream& out, const MeshStats& stats) {
    if (!stats.bounds) {
        return;
    }
    const Bounds& b = *stats.bounds;
    out << "bounds: x " << Range(b.min.x, b.max.x) << "  y " << Range(b.min.y, b.max.y) << "  z "
        << Range(b.min.z, b.max.z) << '\n';
    out << "bounding radius: " << Fixed(stats.bounding_radius) << '\n';

    out << "normals: ";
    if (stats.normals_not_unit == 0) {
        out << "all " << stats.normals << " of unit length";
    } else {
        out << stats.normals_not_unit << " of " << stats.normals << " not of unit length";
    }
    out << " (tolerance " << kUnitNormalTolerance << ")\n";

    out << "closed: ";
    if (stats.Closed()) {
        out << "yes, each of the " << stats.edges << " edges is shared by exactly two triangles\n";
    } else {
        out << "no, " << stats.open_edges << " edges belong to one triangle only, " << stats.overshared_edges
            << " to more than two\n";
    }

    out << "winding: ";
    if (stats.ConsistentlyWound()) {
        out << "consistent, each shared edge is used once in each direction\n";
    } else {
        out << "inconsistent, " << stats.misdirected_edges
            << " shared edges are not used once in each direction\n";
    }

    out << "orientation: ";
    // The sign of the volume tells the orientation just for a closed, consistently wound mesh. For
    // an open one the sum depends on where the origin lies.
    if (!stats.Closed() || !stats.ConsistentlyWound()) {
        out << "unknown, the mesh is not closed and consistently wound\n";
    } else if (stats.signed_volume > 0.0) {
        out << "counter-clockwise seen from outside (enclosed volume " << Fixed(stats.signed_volume) << ")\n";
    } else {
        out << "clockwise seen from outside (enclosed volume " << Fixed(stats.signed_volume)
            << "), so culling removes the outside\n";
    }

    out << "normals vs winding: ";
    if (stats.normals_against_winding == 0) {
        out << "every triangle's normals point to the side it faces\n";
    } else {
        out << stats.normals_against_winding << " of " << stats.triangles
            << " triangles have normals pointing against their winding\n";
    }

    if (stats.degenerate_triangles > 0) {
        out << "degenerate triangles: " << stats.degenerate_triangles << '\n';
    }
}

}  // namespace

MeshStats AnalyzeMesh(std::span<const Triangle> triangles) {
    MeshStats stats;
    stats.triangles = triangles.size();
    std::vector<EdgeUse> uses;
    uses.reserve(3 * triangles.size());
    for (const Triangle& triangle : triangles) {
        Vec3d normal_sum{0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) {
            const Vertex& vertex = triangle.vertices[k];
            const Vec3f& p = vertex.position;
            if (!stats.bounds) {
                stats.bounds = Bounds{p, p};
            }
            Bounds& b = *stats.bounds;
            b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
            b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
            const Vec3d position = ToDouble(p);
            stats.bounding_radius = std::max(stats.bounding_radius, std::sqrt(Dot(position, position)));

            const Vec3d normal = ToDouble(vertex.normal);
            ++stats.normals;
            // Written as a negated <= so that a NaN length, for which the comparison is false,
            // counts as not of unit length.
            if (!(std::abs(std::sqrt(Dot(normal, normal)) - 1.0) <= kUnitNormalTolerance)) {
                ++stats.normals_not_unit;
            }
            normal_sum = {normal_sum.x + normal.x, normal_sum.y + normal.y, normal_sum.z + normal.z};

            const PositionKey from = KeyOf(p);
            const PositionKey to = KeyOf(triangle.vertices[(k + 1) % 3].position);
            // Two ends at one position count as forward. A lone triangle A, A, B thus has the side
            // A-A used once, an open edge, while its sides A-B and B-A balance each other.
            uses.push_back(from <= to ? EdgeUse{from, to, true} : EdgeUse{to, from, false});
        }

        const Vec3d p0 = ToDouble(triangle.vertices[0].position);
        const Vec3d p1 = ToDouble(triangle.vertices[1].position);
        const Vec3d p2 = ToDouble(triangle.vertices[2].position);
        const Vec3d face = Cross(Minus(p1, p0), Minus(p2, p0));
        const PositionKey k0 = KeyOf(triangle.vertices[0].position);
        const PositionKey k1 = KeyOf(triangle.vertices[1].position);
        const PositionKey k2 = KeyOf(triangle.vertices[2].position);
        // Equal keys find repeated corners, and a zero cross product finds corners on one line,
        // such as x = 0, 1, 2 on the x axis. The comparison is exact, so a very thin triangle is
        // not counted.
        if (k0 == k1 || k1 == k2 || k2 == k0 || Dot(face, face) == 0.0) {
            ++stats.degenerate_triangles;
        }
        // Signed volume of the tetrahedron from the origin to this triangle: corners (1,0,0),
        // (0,1,0), (0,0,1) add 1/6, and the reverse order subtracts it. Over a closed,
        // consistently wound mesh the parts outside cancel, leaving the enclosed volume.
        stats.signed_volume += Dot(p0, Cross(p1, p2)) / 6.0;
        if (Dot(face, normal_sum) < 0.0) {
            ++stats.normals_against_winding;
        }
    }
    CountEdges(uses, stats);
    return stats;
}

// The order of the tests matters: the count must exist before it is read, and BytesNeeded is
// reached with counts from 1 to kMaxTriangleCount alone. A count of 0 is `empty` even when more
// bytes follow.
Outcome PredictOutcome(std::uint64_t file_size, std::optional<std::int32_t> count, bool opens_read_write) {
    if (!opens_read_write) {
        return Outcome::cannot_open;
    }
    if (!count) {
        return Outcome::fatal_short_read;
    }
    if (*count < 0) {
        return Outcome::refused_negative;
    }
    if (*count > kMaxTriangleCount) {
        return Outcome::refused_too_large;
    }
    if (*count == 0) {
        return Outcome::empty;
    }
    const std::uint64_t needed = BytesNeeded(*count);
    if (file_size < needed) {
        return Outcome::zero_filled;
    }
    return file_size > needed ? Outcome::trailing_ignored : Outcome::drawn;
}

std::string DescribeOutcome(Outcome outcome, std::uint64_t file_size, std::optional<std::int32_t> count) {
    std::ostringstream out;
    out << "program: ";
    const std::int32_t n = count.value_or(0);
    switch (outcome) {
        case Outcome::cannot_open:
            out << "cannot open the file for reading and writing (read-only?), draws no model and shows no message";
            break;
        case Outcome::fatal_short_read:
            out << "stops with the fatal error box \"RunError #100 at ...\" and exit code 4, the file is "
                   "shorter than its 4-byte triangle count";
            break;
        case Outcome::refused_negative:
            out << "refuses the file (negative triangle count), draws no model";
            break;
        case Outcome::refused_too_large:
            out << "refuses the file (triangle count * 72 does not fit in 32 bits), draws no model";
            break;
        case Outcome::empty:
            out << "loads no triangles, draws nothing";
            break;
        case Outcome::zero_filled: {
            // With n = 2 and a file of 100 bytes, (100 - 4) / 72 leaves 1 complete triangle, 148 -
            // 100 = 48 bytes are missing and the last 1 triangle is affected. The values are
            // unsigned and would wrap if the file were not shorter than needed.
            const std::uint64_t complete = (file_size - kCountBytes) / kTriangleBytes;
            out << "draws " << TriangleCountText(n) << ", zero-filling the missing " << BytesNeeded(n) - file_size
                << " bytes, so the last " << TriangleCountText(static_cast<std::uint64_t>(n) - complete)
                << " collapse toward the origin";
            break;
        }
        case Outcome::trailing_ignored:
            out << "draws " << TriangleCountText(n) << ", ignoring the " << file_size - BytesNeeded(n)
                << " bytes after the last triangle";
            break;
        case Outcome::drawn:
            out << "draws " << TriangleCountText(n);
            break;
    }
    return out.str();
}

std::string InfoReport(const MeshFile& file, bool opens_read_write) {
    std::ostringstream out;
    if (!file.count) {
        out << "triangle count: none, the file is shorter than 4 bytes\n";
        out << "bytes: " << file.file_size << " present, " << kCountBytes << " needed\n";
    } else if (*file.count < 0) {
        out << "triangle count: " << *file.count << '\n';
        out << "bytes: " << file.file_size << " present, none valid for a negative count\n";
    } else {
        out << "triangle count: " << *file.count << '\n';
        out << "bytes: " << file.file_size << " present, " << BytesNeeded(*file.count) << " needed\n";
        // The branch above has taken the negative counts, which this cast would turn into huge
        // numbers.
        if (file.triangles.size() != static_cast<std::uint64_t>(*file.count) && *file.count <= kMaxTriangleCount) {
            out << "complete triangles in the file: " << file.triangles.size() << " (described below)\n";
        }
    }
    // The figures cover the triangles held in `file`, not those the viewer fills up with zeros
    // when the file is short.
    ReportMesh(out, AnalyzeMesh(file.triangles));
    const Outcome outcome = PredictOutcome(file.file_size, file.count, opens_read_write);
    out << DescribeOutcome(outcome, file.file_size, file.count) << '\n';
    return out.str();
}

}  // namespace meshtool
