// Analysis of a model file's triangles and the report of what the program does with the file.
#include "tools/meshtool/mesh/analysis.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <new>
#include <numbers>
#include <sstream>
#include <vector>

#include "runtime/run_error.h"
#include "tools/meshtool/mesh/indexed_triangles.h"
#include "tools/meshtool/mesh/topology.h"
#include "tools/meshtool/mesh/vec3d.h"
#include "tools/meshtool/mesh/weld.h"
#include "tools/meshtool/support/parallel.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// The distinct edges between the welded positions, by how the triangles use them.
void CountEdges(std::size_t vertex_count, const std::vector<IndexedTriangle>& triangles, MeshStats& stats) {
    // One set per thread, so that the visits below need no locking; the sums at the end do not
    // depend on how the edges were shared out.
    struct Counts {
        std::uint64_t edges = 0;
        std::uint64_t open = 0;
        std::uint64_t overshared = 0;
        std::uint64_t misdirected = 0;
    };
    std::vector<Counts> of_part(WorkerCount());
    // The visitor gets all uses of one edge together, so one call settles that edge for good.
    ForEachEdge(TrianglesAroundVertices(vertex_count, triangles), triangles,
                [&](std::span<const EdgeUse> uses, std::size_t part) {
                    Counts& counts = of_part[part];
                    const auto forward = static_cast<std::size_t>(
                        std::count_if(uses.begin(), uses.end(), [](const EdgeUse& use) { return use.forward; }));
                    ++counts.edges;
                    // An edge of one triangle has no partner to disagree with, so it counts as
                    // open and never as misdirected.
                    if (uses.size() == 1) {
                        ++counts.open;
                    } else {
                        counts.overshared += uses.size() > 2 ? 1 : 0;
                        // Half the uses must run each way. Two uses with one forward pass (2 ==
                        // 2), two both forward do not (4 != 2), and an odd number of uses, such as
                        // three, can never balance, so such an edge counts here as well as among
                        // the overshared.
                        counts.misdirected += 2 * forward != uses.size() ? 1 : 0;
                    }
                });
    for (const Counts& counts : of_part) {
        stats.edges += counts.edges;
        stats.open_edges += counts.open;
        stats.overshared_edges += counts.overshared;
        stats.misdirected_edges += counts.misdirected;
    }
}

// Numbers positions by their keys in the order they first occur, each distinct key held once
// with a table of numbers: a pass over the triangles in order, in 20 to 28 bytes a position.
class PositionNumbers {
public:
    // Makes room for the keys only; the slot table still grows by doubling. Running out of memory
    // here throws std::bad_alloc, which AnalyzeTriangleBlocks catches.
    void Reserve(std::uint64_t positions) { keys_.reserve(static_cast<std::size_t>(positions)); }
    std::size_t Count() const { return keys_.size(); }
    // Looks the key up by open addressing: start at its hash and step to the next slot, wrapping
    // round, until the key or an empty slot turns up. A slot holds a number, and that number is
    // also the key's index in `keys_`, so the two must change together.
    std::uint32_t Number(const Key& key) {
        // Keeps the table at most half full, so the search below always meets an empty slot and
        // ends. An empty table grows to 1024 slots on the first call, and with 512 keys held the
        // next call doubles it (2 * 513 > 1024).
        if (2 * (keys_.size() + 1) > slots_.size()) Grow();
        // Works as a remainder only because the slot count is a power of two: 1024, then doubled
        // each time.
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = HashKey(key) & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot] == kNone) {
                slots_[slot] = static_cast<std::uint32_t>(keys_.size());
                keys_.push_back(key);
                return slots_[slot];
            }
            if (keys_[slots_[slot]] == key) return slots_[slot];
        }
    }

private:
    // Rebuilds the slots from `keys_`, since a key's slot depends on the table's size. Numbers
    // already handed out stay valid, as each key goes back in under its own index. The keys are
    // distinct, so the search for a slot needs no comparison.
    void Grow() {
        slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), kNone);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t number = 0; number < keys_.size(); ++number) {
            std::size_t slot = HashKey(keys_[number]) & mask;
            while (slots_[slot] != kNone) slot = (slot + 1) & mask;
            slots_[slot] = number;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<Key> keys_;
};

// What one triangle adds to the counts that need no other triangle.
void AddTriangle(const Triangle& triangle, MeshStats& stats) {
    // Summed rather than averaged, because only the sign of its product with the face is used.
    Vec3d normal_sum{0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        const Vertex& vertex = triangle.vertices[k];
        const Vec3f& p = vertex.position;
        // The first corner of the model sets both ends of the box, so the bounds remain empty
        // exactly when no triangle was seen.
        if (!stats.bounds) {
            stats.bounds = Bounds{p, p};
        }
        Bounds& b = *stats.bounds;
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
        const Vec3d position = ToDouble(p);
        // Measured from the origin, not from the middle of the bounds. The order of the arguments
        // matters: std::max returns its first one when the second is NaN, so a NaN position leaves
        // the radius as it was.
        stats.bounding_radius = std::max(stats.bounding_radius, std::sqrt(Dot(position, position)));

        ++stats.vertices;
        if (!VertexStaysInView(p)) {
            ++stats.vertices_outside_view;
        }

        const Vec3d normal = ToDouble(vertex.normal);
        ++stats.normals;
        // Written as a negated <= so that a NaN length, which fails every comparison, counts as
        // not of unit length.
        if (!(std::abs(std::sqrt(Dot(normal, normal)) - 1.0) <= kUnitNormalTolerance)) {
            ++stats.normals_not_unit;
        }
        // The squares are taken in double, where even the smallest float does not underflow, so
        // only a true zero vector gives a zero product.
        if (!Finite(vertex.normal) || Dot(normal, normal) == 0.0) {
            ++stats.normals_unusable;
        }
        normal_sum = {normal_sum.x + normal.x, normal_sum.y + normal.y, normal_sum.z + normal.z};
    }

    const Vec3d p0 = ToDouble(triangle.vertices[0].position);
    const Vec3d p1 = ToDouble(triangle.vertices[1].position);
    const Vec3d p2 = ToDouble(triangle.vertices[2].position);
    // Points to the side from which the corners run counter-clockwise, and is twice the triangle's
    // area long.
    const Vec3d face = Cross((p1 - p0), (p2 - p0));
    const Key k0 = PositionKey(triangle.vertices[0].position);
    const Key k1 = PositionKey(triangle.vertices[1].position);
    const Key k2 = PositionKey(triangle.vertices[2].position);
    // Equal keys catch corners that coincide, with 0 and -0 alike, and the zero product catches
    // corners in a line: (0,0,0), (1,0,0), (2,0,0) has three distinct keys but a zero cross
    // product.
    if (k0 == k1 || k1 == k2 || k2 == k0 || Dot(face, face) == 0.0) {
        ++stats.degenerate_triangles;
    }
    // The signed volume of the tetrahedron from the origin to this triangle: (1,0,0), (0,1,0),
    // (0,0,1) faces away from the origin and adds 1/6. Over a closed, consistently wound surface
    // the parts outside cancel, leaving the enclosed volume, positive when wound counter-clockwise
    // seen from outside.
    stats.signed_volume += Dot(p0, Cross(p1, p2)) / 6.0;
    // A product of exactly zero, as from a triangle without area or normals that cancel out, is
    // not held against the triangle.
    if (Dot(face, normal_sum) < 0.0) {
        ++stats.normals_against_winding;
    }
}

std::string Fixed(double value) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6) << value;
    return out.str();
}

std::string Range(float low, float high) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6) << '[' << low << ", " << high << ']';
    return out.str();
}

void ReportEdges(std::ostringstream& out, const MeshStats& stats) {
    out << "closed: ";
    if (stats.Closed()) {
        out << "yes, each of the " << CountOf(stats.edges, "edge", "edges") << " is shared by exactly two triangles\n";
    } else {
        out << "no, " << CountOf(stats.open_edges, "edge belongs", "edges belong") << " to one triangle only, "
            << stats.overshared_edges << " to more than two\n";
    }

    out << "winding: ";
    if (stats.ConsistentlyWound()) {
        out << "consistent, each shared edge is used once in each direction\n";
    } else {
        out << "inconsistent, " << CountOf(stats.misdirected_edges, "shared edge is", "shared edges are")
            << " not used once in each direction\n";
    }

    out << "orientation: ";
    // On an open or mixed-up mesh the signed volume depends on where the origin lies, so its sign
    // would say nothing about the winding.
    if (!stats.Closed() || !stats.ConsistentlyWound()) {
        out << "unknown, the mesh is not closed and consistently wound\n";
    } else if (stats.signed_volume > 0.0) {
        out << "counter-clockwise seen from outside (enclosed volume " << Fixed(stats.signed_volume) << ")\n";
    } else {
        out << "clockwise seen from outside (enclosed volume " << Fixed(stats.signed_volume)
            << "), so culling removes the outside\n";
    }
}

void ReportMesh(std::ostringstream& out, const MeshStats& stats) {
    // Without a single corner there is nothing to describe, and the report goes straight on to
    // what the program does with the file.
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
    out << " (tolerance " << kUnitNormalTolerance << ")";
    // Infinite and NaN normals are part of the count before as well, so the two numbers overlap
    // and must not be added.
    if (stats.normals_unusable > 0) {
        out << ", " << stats.normals_unusable << " of zero length or not finite";
    }
    out << '\n';

    // With the edges uncounted their fields say nothing, and zero open edges would read as a
    // closed mesh.
    if (!stats.edges_counted) {
        out << "closed, winding, orientation: not checked, " << EdgesNotCounted() << '\n';
    } else {
        ReportEdges(out, stats);
    }

    out << "normals vs winding: ";
    if (stats.normals_against_winding == 0) {
        out << "every triangle's normals point to the side it faces\n";
    } else {
        out << stats.normals_against_winding << " of " << CountOf(stats.triangles, "triangle has", "triangles have")
            << " normals pointing against their winding\n";
    }

    out << "view: ";
    if (stats.vertices_outside_view == 0) {
        out << "every vertex stays in view as the model turns\n";
    } else {
        out << stats.vertices_outside_view << " of " << CountOf(stats.vertices, "vertex leaves", "vertices leave")
            << " the view as the model turns\n";
    }

    if (stats.degenerate_triangles > 0) {
        out << "degenerate triangles: " << stats.degenerate_triangles << '\n';
    }
}

}  // namespace

// Hands the whole span over as a single block, so triangles in memory and triangles read from a
// file go through the same analysis.
MeshStats AnalyzeMesh(std::span<const Triangle> triangles) {
    return AnalyzeTriangleBlocks(triangles.size(), [&](const TriangleVisit& visit) { visit(triangles); });
}

// Calls `blocks` once with a visitor that adds every block to the totals. The count given
// beforehand decides whether edges are counted and how much is reserved; the blocks must come in
// order for the positions to be numbered as they first occur.
MeshStats AnalyzeTriangleBlocks(std::uint64_t triangle_count, const TriangleBlocks& blocks) {
    MeshStats stats;
    stats.triangles = triangle_count;
    stats.edges_counted = triangle_count <= kEdgeTriangleLimit;
    // The corners welded by position, as the import welds them, so that corners at one position
    // (0 and -0 alike) are one vertex of the edges: the triangles over the vertex numbers, and
    // each distinct position once.
    // Where the memory for them runs out, the edges are not counted either, and the rest is.
    PositionNumbers numbers;
    std::vector<IndexedTriangle> indexed;
    // The one way out of edge counting when memory fails, before, during or after the blocks.
    // Clearing the flag makes later blocks skip the numbering and the report say that the edges
    // were not checked.
    const auto stop_counting_edges = [&] {
        stats.edges_counted = false;
        numbers = PositionNumbers{};
        indexed = {};
    };
    try {
        if (stats.edges_counted) {
            // Three per triangle is the most there can be, reached when no two corners share a
            // position, so the keys are never moved to a larger buffer on the way.
            numbers.Reserve(3 * triangle_count);
            indexed.reserve(static_cast<std::size_t>(triangle_count));
        }
    } catch (const std::bad_alloc&) {
        stop_counting_edges();
    }
    std::uint64_t seen = 0;
    blocks([&](std::span<const Triangle> block) {
        seen += block.size();
        // Done for the whole block before any numbering, so these counts are complete even when
        // memory runs out further down.
        for (const Triangle& triangle : block) {
            AddTriangle(triangle, stats);
        }
        if (!stats.edges_counted) {
            return;
        }
        try {
            for (const Triangle& triangle : block) {
                // If numbering a corner throws, this entry is left half filled; that does no harm,
                // because the handler empties the whole list.
                IndexedTriangle& t = indexed.emplace_back();
                for (int k = 0; k < 3; ++k) {
                    t[k] = numbers.Number(PositionKey(triangle.vertices[k].position));
                }
            }
        } catch (const std::bad_alloc&) {
            stop_counting_edges();
        }
    });
    // What the blocks really delivered replaces the announced count.
    stats.triangles = seen;
    if (stats.edges_counted) {
        const std::size_t vertex_count = numbers.Count();
        // Only the number of positions is still needed, so the tables are released before the edge
        // pass asks for memory of its own.
        numbers = PositionNumbers{};
        try {
            // CountEdges adds to `stats` only after its last allocation, so a failure there leaves
            // no half-made edge counts behind.
            CountEdges(vertex_count, indexed, stats);
        } catch (const std::bad_alloc&) {
            stop_counting_edges();
        }
    }
    return stats;
}

// Only the complete triangles are announced, so a count in the file that is larger than its
// contents does not inflate the reservation.
MeshStats AnalyzeMeshFile(const std::filesystem::path& path, const MeshFile& file) {
    return AnalyzeTriangleBlocks(file.complete_triangles, [&](const TriangleVisit& visit) {
        ForEachTriangleBlock(path, file, visit);
    });
}

bool VertexStaysInView(const Vec3f& position) {
    constexpr double kDistance = 2.0;
    constexpr double kNear = 1.0;
    constexpr double kFar = 100.0;
    constexpr double kAspect = 800.0 / 600.0;
    // Comes to about 0.867, and the one below to 0.96: the shares of the half height and half
    // width that a vertex may use.
    constexpr double kShownTop = 1.0 - 2.0 * 40.0 / 600.0;  // of the view's upper half
    constexpr double kShownRight = 1.0 - 2.0 * 16.0 / 800.0;
    // Half the view's height at depth 1, about 0.414; at any depth the half height is this times
    // the depth.
    const double half_height = std::tan(22.5 * std::numbers::pi / 180.0);
    if (!Finite(position)) {
        return false;
    }
    const double x = position.x;
    const double y = position.y;
    const double z = position.z;
    // Turned by an angle a, the vertex is at (r cos a, y, r sin a - 2) in eye space, r its
    // distance from the axis. It comes nearest at depth 2 - r; sideways it reaches furthest,
    // relative to its depth, where sin a = r / 2, at r / sqrt(4 - r^2).
    const double r = std::sqrt(x * x + z * z);
    const double nearest = kDistance - r;
    // Past this test r is at most 1, so the root below is taken of at least 3 and the division is
    // sound.
    if (nearest < kNear || kDistance + r > kFar) {
        return false;
    }
    // The limit is about 0.530, which r reaches near 0.937: r = 0.9 gives 0.504 and stays, r =
    // 0.95 gives 0.540 and leaves.
    if (r / std::sqrt(kDistance * kDistance - r * r) > kShownRight * half_height * kAspect) {
        return false;
    }
    // The height y does not change as the model turns, and the view is lowest where the vertex
    // comes nearest, so passing there is passing everywhere. On the axis (r = 0, depth 2) y may
    // run from about -0.828 to 0.718.
    return y <= kShownTop * half_height * nearest && -y <= half_height * nearest;
}

// The tests build on each other: what the load says of opening, loading and counting is looked at
// only once the run is known to have returned, and the file's size only once triangles were
// loaded.
Outcome OutcomeOf(const MeshLoad& load, const MeshFile& file) {
    switch (load.run.ending) {
        case ProgramRun::Ending::run_error:
            return Outcome::fatal_error;
        case ProgramRun::Ending::crashed:
        case ProgramRun::Ending::timed_out:
        case ProgramRun::Ending::out_of_memory:
            return Outcome::loader_failed;
        case ProgramRun::Ending::returned:
            break;
    }
    if (!load.opened) {
        return Outcome::cannot_open;
    }
    if (!load.loaded) {
        // The load itself does not say why it refused, so the sign of the file's count tells the
        // two refusals apart.
        return file.count.value_or(0) < 0 ? Outcome::refused_negative : Outcome::refused_too_large;
    }
    // Has to come before the sizes are compared, or a file holding just a count of zero would pass
    // as drawn.
    if (load.triangle_count == 0) {
        return Outcome::empty;
    }
    const std::uint64_t needed = BytesNeeded(load.triangle_count);
    // A count of 2 needs 4 + 2 * 72 = 148 bytes: a file of 100 is zero-filled, one of 148 is
    // drawn, and one of 150 has 2 bytes ignored.
    if (file.file_size < needed) {
        return Outcome::zero_filled;
    }
    return file.file_size > needed ? Outcome::trailing_ignored : Outcome::drawn;
}

std::string DescribeOutcome(Outcome outcome, const MeshLoad& load, const MeshFile& file) {
    std::ostringstream out;
    const std::int32_t n = load.triangle_count;
    const std::uint64_t triangles = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    switch (outcome) {
        case Outcome::cannot_open:
            out << "cannot open the file for reading and writing (read-only?), draws no model and shows no message";
            break;
        case Outcome::fatal_error:
            out << DescribeEnding(load.run, kMeshLoadLimit);
            if (load.run.run_error == kRunErrorShortRead) {
                out << ", the file is shorter than its 4-byte triangle count";
            } else if (load.run.run_error == kRunErrorOutOfMemory) {
                // Taken from the file, since a load that ended in an error has no count to offer.
                // Taking off the count's own bytes leaves the size of the triangles alone.
                const std::int32_t count = file.count.value_or(0);
                out << ", the 32-bit program cannot allocate the " << BytesNeeded(count) - kCountBytes
                    << " bytes of the "
                    << CountOf(static_cast<std::uint64_t>(std::max(count, 0)), "triangle", "triangles")
                    << " the file's count calls for";
            } else {
                out << ", the system reports error " << load.run.run_error << " while the file is read";
            }
            break;
        case Outcome::loader_failed:
            out << "cannot be told: the program's loader " << DescribeEnding(load.run, kMeshLoadLimit);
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
            // The division drops a triangle that is only partly there, so it counts among the
            // collapsed. With a count of 3 and 184 bytes, 180 / 72 gives 2 complete and 1
            // collapsed, with 220 - 184 = 36 bytes missing. The subtraction is unsigned, so the
            // file must at least hold its count.
            const std::uint64_t complete = (file.file_size - kCountBytes) / kTriangleBytes;
            const std::uint64_t collapsed = triangles - complete;
            out << "draws " << CountOf(triangles, "triangle", "triangles") << ", zero-filling the missing "
                << CountOf(BytesNeeded(n) - file.file_size, "byte", "bytes") << ", so ";
            if (collapsed == triangles) {
                out << (triangles == 1 ? "the triangle collapses" : "all of them collapse");
            } else {
                out << "the last "
                    << (collapsed == 1 ? "triangle collapses" : std::to_string(collapsed) + " triangles collapse");
            }
            out << " toward the origin";
            break;
        }
        case Outcome::trailing_ignored:
            out << "draws " << CountOf(triangles, "triangle", "triangles") << ", ignoring the "
                << CountOf(file.file_size - BytesNeeded(n), "byte", "bytes") << " after the last triangle";
            break;
        case Outcome::drawn:
            out << "draws " << CountOf(triangles, "triangle", "triangles");
            break;
    }
    return out.str();
}

// Built from the same constant that AnalyzeTriangleBlocks tests, so the message follows the limit
// when it changes.
std::string EdgesNotCounted() {
    return "meshtool counts the edges of models of up to " + std::to_string(kEdgeTriangleLimit) +
           " triangles, when it can get the memory for them";
}

// For a file whose triangles are held in memory; the overload below takes counts made beforehand,
// as AnalyzeMeshFile makes them block by block.
std::string InfoReport(const MeshFile& file, const MeshLoad& load, const std::string& format_note) {
    return InfoReport(file, AnalyzeMesh(file.triangles), load, format_note);
}

std::string InfoReport(const MeshFile& file, const MeshStats& stats, const MeshLoad& load,
                       const std::string& format_note) {
    std::ostringstream out;
    if (!format_note.empty()) {
        out << "note: " << format_note << '\n';
    }
    // A missing count has to be ruled out first, as the branches after it read the value.
    if (!file.count) {
        out << "triangle count: none, the file is shorter than 4 bytes\n";
        out << "bytes: " << file.file_size << " present, " << kCountBytes << " needed\n";
    } else if (*file.count < 0) {
        out << "triangle count: " << *file.count << '\n';
        out << "bytes: " << file.file_size << " present, none valid for a negative count\n";
    } else {
        out << "triangle count: " << *file.count << '\n';
        out << "bytes: " << file.file_size << " present, " << BytesNeeded(*file.count) << " needed\n";
        // Tells the reader that the mesh lines cover fewer triangles than the count promises, such
        // as 2 of 3. A count above the limit gets no such line.
        if (file.complete_triangles != static_cast<std::uint64_t>(*file.count) && *file.count <= kMaxTriangleCount) {
            out << "complete triangles in the file: " << file.complete_triangles << " (described below)\n";
        }
    }
    ReportMesh(out, stats);
    // Printed for every file, even one without a count or triangles.
    out << "program: " << DescribeOutcome(OutcomeOf(load, file), load, file) << '\n';
    return out.str();
}

}  // namespace meshtool
