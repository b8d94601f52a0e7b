// Degenerate and repeated triangles dropped, in passes split across threads.
#include "tools/meshtool/mesh/undrawable.h"

#include <algorithm>

#include "tools/meshtool/mesh/weld.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {

// Each triangle adds to at most one count: a degenerate one is never matched, so it can't be the
// first that others repeat.
DropCounts DropUndrawable(const std::vector<Vec3f>& positions, std::vector<IndexedTriangle>& triangles,
                          std::vector<std::uint32_t>& corners) {
    DropCounts counts;
    // Bytes, not vector<bool>: threads write neighbouring elements at once, and packed bits would
    // share a byte.
    std::vector<std::uint8_t> degenerate(triangles.size());
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            degenerate[i] = Degenerate(positions, triangles[i]) ? 1 : 0;
        }
    });
    // Matching goes by index, not coordinates: {5, 2, 9} and {9, 2, 5} share the key {2, 5, 9},
    // but two indices for one position would not match. Degenerate triangles get kNone here, so
    // the next pass counts them as dropped too.
    const std::vector<std::uint32_t> first = FirstOfEqual(
        triangles.size(), [&](std::size_t i) { return degenerate[i] == 0; },
        [&](std::size_t i) { return TriangleKey(triangles[i]); });
    // A clean model drops nothing: then the triangles stay where they are.
    std::vector<std::uint64_t> dropped(WorkerCount(), 0);
    ParallelFor(triangles.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        for (std::size_t i = begin; i < end; ++i) {
            dropped[part] += first[i] != i ? 1 : 0;
        }
    });
    if (std::all_of(dropped.begin(), dropped.end(), [](std::uint64_t d) { return d == 0; })) {
        return counts;
    }
    std::size_t kept = 0;
    // Compacts in place and in order; kept never passes i, so no unread triangle is overwritten.
    // If only triangle 1 of four goes, 2 moves to 1 and its corners 6-8 to 3-5.
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (degenerate[i] != 0) {
            ++counts.degenerate;
        } else if (first[i] != i) {
            ++counts.repeated;
        } else {
            triangles[kept] = triangles[i];
            if (!corners.empty()) {
                std::copy_n(&corners[3 * i], 3, &corners[3 * kept]);
            }
            ++kept;
        }
    }
    triangles.resize(kept);
    if (!corners.empty()) {
        corners.resize(3 * kept);
    }
    return counts;
}

}  // namespace meshtool
