// Welding positions and dropping undrawable triangles: the numbering the model file's bytes
// depend on, on inputs large enough for the passes to split across threads.
#include "tools/meshtool/mesh/weld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <tuple>

#include "tools/meshtool/mesh/undrawable.h"

namespace {

using meshtool::IndexedTriangle;
using meshtool::kNone;
using meshtool::Vec3f;

// Many vertices over few positions, some with -0 for 0, some unused: the weld must number the
// positions in the order they first occur, as one pass in order would.
TEST(WeldPositions, NumbersPositionsInFirstOccurrenceOrderAcrossParts) {
    std::mt19937 random(7);
    std::vector<Vec3f> pool(5000);
    for (Vec3f& p : pool) {
        p = {static_cast<float>(random() % 64) - 32.0f, static_cast<float>(random() % 64), 0.0f};
    }
    std::vector<Vec3f> placed(300000);
    std::vector<std::uint8_t> used(placed.size());
    for (std::size_t g = 0; g < placed.size(); ++g) {
        placed[g] = pool[random() % pool.size()];
        if (random() % 3 == 0 && placed[g].x == 0.0f) placed[g].x = -0.0f;
        if (random() % 5 == 0) placed[g].z = -0.0f;
        used[g] = random() % 10 != 0 ? 1 : 0;
    }
    ASSERT_GE(meshtool::PartsFor(placed.size()), meshtool::WorkerCount());

    std::vector<std::uint8_t> marks = used;
    std::vector<Vec3f> positions;
    const std::vector<std::uint32_t> welded = meshtool::WeldPositions(
        placed.size(), [&](std::size_t g) { return placed[g]; }, marks, positions);

    // Compared by value, as floats compare: -0 and 0 are one.
    std::map<std::tuple<float, float, float>, std::uint32_t> number;
    std::vector<Vec3f> expected_positions;
    for (std::size_t g = 0; g < placed.size(); ++g) {
        if (used[g] == 0) {
            ASSERT_EQ(welded[g], kNone) << g;
            continue;
        }
        const auto [at, first] = number.emplace(std::tuple{placed[g].x, placed[g].y, placed[g].z},
                                                static_cast<std::uint32_t>(expected_positions.size()));
        if (first) expected_positions.push_back(placed[g]);
        ASSERT_EQ(welded[g], at->second) << g;
        ASSERT_EQ(marks[g], first ? 2 : 1) << g;
    }
    ASSERT_EQ(positions.size(), expected_positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // The first vertex's own bits are kept, -0 included.
        ASSERT_EQ(std::memcmp(&positions[i], &expected_positions[i], sizeof(Vec3f)), 0) << i;
    }
}

TEST(DropUndrawable, DropsDegenerateAndRepeatedKeepingTheFirstAndTheCornersInStep) {
    const std::vector<Vec3f> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}};
    std::vector<IndexedTriangle> triangles = {
        {0, 1, 2},  // kept
        {0, 0, 2},  // two corners at one vertex
        {0, 1, 3},  // no area: on one line
        {0, 2, 1},  // the first again, wound the other way
        {1, 2, 4},  // kept
        {2, 0, 1},  // the first again, its corners turned round
    };
    std::vector<std::uint32_t> corners(3 * triangles.size());
    for (std::size_t c = 0; c < corners.size(); ++c) corners[c] = static_cast<std::uint32_t>(100 + c);
    const meshtool::DropCounts counts = meshtool::DropUndrawable(positions, triangles, corners);
    EXPECT_EQ(counts.degenerate, 2u);
    EXPECT_EQ(counts.repeated, 2u);
    EXPECT_EQ(triangles, (std::vector<IndexedTriangle>{{0, 1, 2}, {1, 2, 4}}));
    EXPECT_EQ(corners, (std::vector<std::uint32_t>{100, 101, 102, 112, 113, 114}));

    // Nothing to drop: the triangles and corners stay as they are.
    const meshtool::DropCounts none = meshtool::DropUndrawable(positions, triangles, corners);
    EXPECT_EQ(none.degenerate + none.repeated, 0u);
    EXPECT_EQ(triangles.size(), 2u);
    EXPECT_EQ(corners.size(), 6u);
}

}  // namespace
