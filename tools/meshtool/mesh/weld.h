// Matching equal items among millions, in passes split across threads: positions welded by their
// bit patterns, triangles matched over the same three vertices.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "tools/meshtool/mesh/indexed_triangles.h"
#include "tools/meshtool/mesh/mesh.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {

// What identifies an item for matching: equal items have equal keys.
using Key = std::array<std::uint32_t, 3>;

// The bit pattern that identifies a coordinate, with -0 folded into 0.
inline std::uint32_t KeyBits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }

// A position's key: its bit patterns, so positions match when they are equal by value.
inline Key PositionKey(const Vec3f& p) { return {KeyBits(p.x), KeyBits(p.y), KeyBits(p.z)}; }

// A triangle's key: its corners in increasing order, the same in either winding.
inline Key TriangleKey(IndexedTriangle t) {
    std::sort(t.begin(), t.end());
    return t;
}

inline std::uint32_t HashKey(const Key& k) {
    std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ull ^ k[1] * 0xC2B2AE3D27D4EB4Full ^ k[2] * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h * 0xBF58476D1CE4E5B9ull >> 32);
}

// For each of n items, the first item with its key (itself when it is the first), or kNone for
// the items `include` leaves out. Items are spread over buckets by the top bits of their key's
// hash, listed there with their keys, and each bucket is matched on its own, in item order, with
// a table small enough to stay in cache; matching then reads only the bucket's own list.
template <typename Include, typename KeyOf>
std::vector<std::uint32_t> FirstOfEqual(std::size_t n, const Include& include, const KeyOf& key_of) {
    constexpr int kBucketBits = 8;
    constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
    std::vector<std::uint32_t> first(n, kNone);
    const std::size_t parts = PartsFor(n);
    std::vector<std::uint32_t> counts(parts * kBuckets, 0);
    ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t* count = &counts[part * kBuckets];
        for (std::size_t i = begin; i < end; ++i) {
            if (include(i)) {
                ++count[HashKey(key_of(i)) >> (32 - kBucketBits)];
            }
        }
    });
    // Offsets in bucket order, parts in order within a bucket, so each bucket lists its items in order.
    std::vector<std::uint32_t> starts(kBuckets + 1, 0);
    std::uint32_t total = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        starts[b] = total;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::uint32_t c = counts[part * kBuckets + b];
            counts[part * kBuckets + b] = total;
            total += c;
        }
    }
    starts[kBuckets] = total;
    struct Entry {
        std::uint32_t item;
        Key key;
    };
    std::vector<Entry> order(total);
    ParallelFor(n, [&](std::size_t begin, std::size_t end, std::size_t part) {
        std::uint32_t* next = &counts[part * kBuckets];
        for (std::size_t i = begin; i < end; ++i) {
            if (include(i)) {
                const Key key = key_of(i);
                order[next[HashKey(key) >> (32 - kBucketBits)]++] = {static_cast<std::uint32_t>(i), key};
            }
        }
    });
    ParallelFor(
        kBuckets,
        [&](std::size_t begin, std::size_t end, std::size_t) {
            // Each slot holds the place in `order` of the first item with a key, and that key's hash.
            struct Slot {
                std::uint32_t at;
                std::uint32_t hash;
            };
            std::vector<Slot> table;
            for (std::size_t b = begin; b < end; ++b) {
                const std::size_t size = starts[b + 1] - starts[b];
                table.assign(std::bit_ceil(std::max<std::size_t>(2 * size, 16)), Slot{kNone, 0});
                const std::size_t mask = table.size() - 1;
                for (std::uint32_t k = starts[b]; k < starts[b + 1]; ++k) {
                    const Entry& entry = order[k];
                    const std::uint32_t hash = HashKey(entry.key);
                    std::size_t slot = hash & mask;
                    while (table[slot].at != kNone &&
                           !(table[slot].hash == hash && order[table[slot].at].key == entry.key)) {
                        slot = (slot + 1) & mask;
                    }
                    if (table[slot].at == kNone) {
                        table[slot] = {k, hash};
                    }
                    first[entry.item] = order[table[slot].at].item;
                }
            }
        },
        n < (std::size_t{1} << 16) ? kBuckets : 1);
    return first;
}

// Welds the n vertices position_of(0) to position_of(n - 1) (those with `used` set) onto distinct
// positions, numbered in the order they first occur, and returns each vertex's number (kNone for
// the unused ones). `used` is left marking the first vertex at each position with 2.
template <typename PositionOf>
std::vector<std::uint32_t> WeldPositions(std::size_t n, const PositionOf& position_of, std::vector<std::uint8_t>& used,
                                         std::vector<Vec3f>& positions) {
    std::vector<std::uint32_t> welded = FirstOfEqual(
        n, [&](std::size_t g) { return used[g] != 0; }, [&](std::size_t g) { return PositionKey(position_of(g)); });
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
                positions[next++] = position_of(g);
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
