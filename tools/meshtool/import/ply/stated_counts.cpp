// Stated counts from a PLY header or a binary STL's triangle count field.
#include "tools/meshtool/import/ply/stated_counts.h"

#include <cctype>
#include <fstream>

#include "tools/meshtool/import/ply/header.h"
#include "tools/meshtool/support/numbers.h"

namespace meshtool {
namespace {

// Finds how many items a PLY or binary STL file claims to hold, so that a shorter result can be
// reported. ReadStatedCounts loads the head of the file and its size, and StatedCountsOf tries PLY
// first, then binary STL. Anything else gives empty counts, not an error.
constexpr std::size_t kHeadBytes = 64 * 1024;
// An 80-byte header followed by the 32-bit triangle count.
constexpr std::uint64_t kStlHeaderBytes = 84;
constexpr std::uint64_t kStlTriangleBytes = 50;

// An ASCII STL file begins with "solid", perhaps after spaces or tabs.
bool BeginsAsAsciiStl(std::string_view head) {
    const std::size_t start = head.find_first_not_of(" \t");
    return start != std::string_view::npos && head.substr(start).starts_with("solid");
}

}  // namespace

StatedCounts StatedCountsOf(std::string_view head, std::uint64_t file_size, bool named_stl) {
    StatedCounts counts;
    if (StartsLikePly(head)) {
        // A header that is malformed or does not end within the head gives no counts, and the
        // bytes are not tried as STL.
        const PlyHeaderRead header = ParsePlyHeader(head);
        if (header.header) {
            counts.format = "PLY";
            for (const PlyElement& element : header.header->elements) {
                counts.counts.push_back({element.name, element.count});
            }
        }
        return counts;
    }
    if (head.size() >= kStlHeaderBytes && file_size >= kStlHeaderBytes) {
        const std::uint64_t triangles = LittleEndian32(head, 80);
        // An exact size is enough under any file name: 12 triangles need 84 + 50 * 12 = 684 bytes.
        // A cut-off file fails that test, so there the .stl name counts, unless the text begins
        // with "solid".
        if (file_size == kStlHeaderBytes + kStlTriangleBytes * triangles || (named_stl && !BeginsAsAsciiStl(head))) {
            counts.format = "binary STL";
            counts.counts.push_back({"triangle", triangles});
        }
    }
    return counts;
}

StatedCounts ReadStatedCounts(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer keeps only the bytes read; one that cannot be opened leaves
    // none, and so no counts.
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    std::string extension = path.extension().string();
    for (char& c : extension) {
        // tolower is undefined for negative values, which a plain char may hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return StatedCountsOf(head, error ? head.size() : size, extension == ".stl");
}

// The result points into counts and must not outlive it; the first of several equal names wins.
const StatedCount* FindStatedCount(const StatedCounts& counts, std::string_view name) {
    for (const StatedCount& count : counts.counts) {
        if (count.name == name) {
            return &count;
        }
    }
    return nullptr;
}

std::string ShortResultError(const StatedCounts& counts, const StatedCount& stated, std::uint64_t delivered,
                             std::string_view delivered_singular, std::string_view delivered_plural) {
    // PLY element names are used as they stand, giving "8 vertex entries"; the STL name takes a
    // plain "s", giving "12 triangles".
    const std::string what = counts.format == "PLY" ? std::string(stated.count == 1 ? " entry" : " entries")
                                                    : std::string(stated.count == 1 ? "" : "s");
    return "the " + counts.format + " header states " + std::to_string(stated.count) + " " + stated.name + what +
           ", but the model library delivered " + std::to_string(delivered) + " " +
           std::string(delivered == 1 ? delivered_singular : delivered_plural);
}

}  // namespace meshtool
