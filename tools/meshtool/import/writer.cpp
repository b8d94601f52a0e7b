// The writing side of an import: the model encoded side by side on the machine's cores into the
// output's temporary file, which the parent renames over the target once it is complete.
#include "tools/meshtool/import/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/support/parallel.h"

namespace meshtool {
namespace {

// Writes all of `bytes` at `offset` of the file; false with errno set when the system refuses.
bool WriteAt(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written == 0 ? EIO : errno;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

}  // namespace

void WriteModel(int fd, const ImportedMesh& mesh) {
    const std::size_t count = mesh.triangles.size();
    const std::uint64_t size = BytesNeeded(static_cast<std::int32_t>(count));
    // Reserving the blocks first turns a full disk into an error here rather than a short write
    // from one of the threads.
    const int reserved = posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (reserved != 0) {
        throw ImportError(std::string("cannot write the model: ") + std::strerror(reserved));
    }
    std::array<std::uint8_t, kCountBytes> head{};
    EncodeCountInto(static_cast<std::int32_t>(count), head);
    if (!WriteAt(fd, head, 0)) {
        throw ImportError(std::string("cannot write the model: ") + std::strerror(errno));
    }
    // Each thread encodes its triangles a chunk at a time into its own buffer and writes the chunk
    // at its place in the file.
    std::vector<int> failure(WorkerCount(), 0);
    ParallelFor(count, [&](std::size_t begin, std::size_t end, std::size_t part) {
        constexpr std::size_t kChunk = 4096;
        TriangleList chunk;
        std::vector<std::uint8_t> bytes;
        for (std::size_t first = begin; first < end && failure[part] == 0; first += kChunk) {
            const std::size_t last = std::min(end, first + kChunk);
            chunk.resize(last - first);
            for (std::size_t i = first; i < last; ++i) {
                chunk[i - first] = TriangleAt(mesh, i);
            }
            bytes.resize(chunk.size() * kTriangleBytes);
            EncodeTrianglesInto(chunk, bytes);
            if (!WriteAt(fd, bytes, kCountBytes + first * kTriangleBytes)) {
                failure[part] = errno;
            }
        }
    });
    for (int error : failure) {
        if (error != 0) {
            throw ImportError(std::string("cannot write the model: ") + std::strerror(error));
        }
    }
}

}  // namespace meshtool
