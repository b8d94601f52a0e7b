// Positions welded onto the distinct ones, numbered in the order they first occur.
#include "tools/meshtool/mesh/weld.h"

namespace meshtool {

std::vector<std::uint32_t> WeldPositions(const std::vector<Vec3f>& placed, std::vector<std::uint8_t>& used,
                                         std::vector<Vec3f>& positions) {
    std::vector<std::uint32_t> welded = FirstOfEqual(
        placed.size(), [&](std::size_t g) { return used[g] != 0; },
        [&](std::size_t g) { return PositionKey(placed[g]); });
    // Number the first of each position in order: count them per part, then give each part
    // its range of numbers; the others take the number of their first.
    const std::size_t parts = PartsFor(welded.size());
    std::vector<std::uint32_t> firsts(parts + 1, 0);
    ParallelFor(welded.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t count = 0;
        for (std::size_t g = begin; g < end; ++g) {
            count += welded[g] == g ? 1 : 0;
        }
        firsts[part + 1] = count;
    });
    for (std::size_t part = 0; part < parts; ++part) {
        firsts[part + 1] += firsts[part];
    }
    positions.resize(firsts[parts]);
    ParallelFor(welded.size(), [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t next = firsts[part];
        for (std::size_t g = begin; g < end; ++g) {
            if (welded[g] == g) {
                used[g] = 2;
                welded[g] = next;
                positions[next++] = placed[g];
            }
        }
    });
    ParallelFor(welded.size(), [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t g = begin; g < end; ++g) {
            if (used[g] == 1) {
                welded[g] = welded[welded[g]];
            }
        }
    });
    return welded;
}

}  // namespace meshtool
