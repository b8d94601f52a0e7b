// The counts a model file's header states (PLY: every element's; binary STL: its triangles), so an
// import can tell a short result of the model library from the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace meshtool {

struct StatedCount {
    std::string name;  // a PLY element's name (vertex, face, tristrips, ...), or "triangle" for binary STL
    std::uint64_t count = 0;
};

struct StatedCounts {
    std::string format;  // "PLY" or "binary STL"; empty when the file states no counts that are known here
    std::vector<StatedCount> counts;
};

// The counts stated by a file that begins with `head` and is `file_size` bytes long. A PLY file
// whose header does not parse states none. A file is taken as binary STL when it is at least 84
// bytes long and its size is 84 + 50 * the count at offset 80, or, when its name says STL
// (`named_stl`), when it does not begin with "solid" as an ASCII STL file does (after any spaces
// or tabs).
StatedCounts StatedCountsOf(std::string_view head, std::uint64_t file_size, bool named_stl);

// The same for a file, read from its first 64 KiB (a PLY header longer than that states none);
// its name says STL when it ends in .stl in any case.
StatedCounts ReadStatedCounts(const std::filesystem::path& path);

// The count stated for `name`, or nullptr.
const StatedCount* FindStatedCount(const StatedCounts& counts, std::string_view name);

// One line for a result that falls short of the file: "the PLY header states 134345 vertex
// entries, but the model library delivered 3 vertices".
std::string ShortResultError(const StatedCounts& counts, const StatedCount& stated, std::uint64_t delivered,
                             std::string_view delivered_singular, std::string_view delivered_plural);

}  // namespace meshtool
