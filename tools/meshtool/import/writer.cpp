// The writing side of an import: the model encoded side by side on the machine's cores into the
// output's temporary file, which the parent renames over the target once it is complete.
#include "tools/meshtool/import/writer.h"

#include <array>
#include <string>

#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/support/files.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {

void WriteModel(int fd, const ImportedMesh& mesh) {
    const std::size_t count = mesh.triangles.size();
    const std::uint64_t size = BytesNeeded(static_cast<std::int32_t>(count));
    // Reserving the blocks first turns a full disk into an error here rather than a short write
    // from one of the threads.
    const std::string reserved = ReserveFileSpace(fd, size);
    if (!reserved.empty()) {
        throw ImportError("cannot write the model: " + reserved);
    }
    std::array<std::uint8_t, kCountBytes> head{};
    EncodeCountInto(static_cast<std::int32_t>(count), head);
    if (const std::string failed = WriteAt(fd, head, 0); !failed.empty()) {
        throw ImportError("cannot write the model: " + failed);
    }
    // Each thread encodes its triangles a chunk at a time into its own buffer and writes the chunk
    // at its place in the file.
    std::vector<std::string> failure(WorkerCount());
    ParallelFor(count, [&](std::size_t begin, std::size_t end, std::size_t part) {
        constexpr std::size_t kChunk = 4096;
        TriangleList chunk;
        std::vector<std::uint8_t> bytes;
        for (std::size_t first = begin; first < end && failure[part].empty(); first += kChunk) {
            const std::size_t last = std::min(end, first + kChunk);
            chunk.resize(last - first);
            for (std::size_t i = first; i < last; ++i) {
                chunk[i - first] = TriangleAt(mesh, i);
            }
            bytes.resize(chunk.size() * kTriangleBytes);
            EncodeTrianglesInto(chunk, bytes);
            failure[part] = WriteAt(fd, bytes, kCountBytes + std::uint64_t{first} * kTriangleBytes);
        }
    });
    for (const std::string& error : failure) {
        if (!error.empty()) {
            throw ImportError("cannot write the model: " + error);
        }
    }
}

}  // namespace meshtool
