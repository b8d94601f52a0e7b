/*
 * Converts triangle lists to and from the bytes of a mesh file, and reads and replaces such files
 * on disk. The bytes are a little-endian 32-bit count, then three vertices per triangle, each a
 * normal followed by a position. Reading is lenient about contents: a short file or an unusable
 * count still gives a MeshFile, whose count, file_size and triangles can be compared to see what
 * is wrong. Failures of the file system throw std::runtime_error naming the path. Writing fills a
 * temporary file first and then renames it over the target.
 */
#include "mesh_file.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace meshtool {
namespace {

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Needs four readable bytes at p. Each byte is widened to unsigned before its shift, because a
// plain uint8_t would promote to int and a top byte of 0x80 or more would reach the sign bit.
std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_vec(std::vector<std::uint8_t>& out, const Vec3f& v) {
    put_u32(out, std::bit_cast<std::uint32_t>(v.x));
    put_u32(out, std::bit_cast<std::uint32_t>(v.y));
    put_u32(out, std::bit_cast<std::uint32_t>(v.z));
}

Vec3f get_vec(const std::uint8_t* p) {
    return {std::bit_cast<float>(get_u32(p)), std::bit_cast<float>(get_u32(p + 4)),
            std::bit_cast<float>(get_u32(p + 8))};
}

// The count is signed: stored bytes FF FF FF FF read as -1 and are refused. This test comes before
// any size is computed from a count.
bool count_is_loadable(std::int32_t count) { return count >= 0 && count <= kMaxTriangleCount; }

std::string quoted(const std::filesystem::path& path) {
    std::ostringstream out;
    out << '\'' << path.string() << '\'';
    return out.str();
}

}  // namespace

// The list's size must fit the signed 32-bit count. Normal goes before position, the order in
// which parse_mesh takes them back.
std::vector<std::uint8_t> encode_mesh(const TriangleList& triangles) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes_needed(static_cast<std::int32_t>(triangles.size())));
    put_u32(out, static_cast<std::uint32_t>(triangles.size()));
    for (const Triangle& triangle : triangles) {
        for (const Vertex& vertex : triangle.vertices) {
            put_vec(out, vertex.normal);
            put_vec(out, vertex.position);
        }
    }
    return out;
}

// With too few bytes for a count, only file_size is set; with an unloadable count, count is kept
// as read but there are no triangles.
MeshFile parse_mesh(std::span<const std::uint8_t> bytes) {
    MeshFile file;
    file.file_size = bytes.size();
    if (bytes.size() < kCountBytes) {
        return file;
    }
    const auto count = static_cast<std::int32_t>(get_u32(bytes.data()));
    file.count = count;
    if (!count_is_loadable(count)) {
        return file;
    }
    // The division rounds down, so a triangle cut off at the end is left out: a count of 10
    // followed by four and a half triangles gives count 10 and four triangles. Bytes beyond the
    // count are ignored.
    const std::uint64_t present = (bytes.size() - kCountBytes) / kTriangleBytes;
    const auto complete = static_cast<std::size_t>(std::min<std::uint64_t>(present, static_cast<std::uint64_t>(count)));
    file.triangles.resize(complete);
    const std::uint8_t* p = bytes.data() + kCountBytes;
    for (Triangle& triangle : file.triangles) {
        for (Vertex& vertex : triangle.vertices) {
            vertex.normal = get_vec(p);
            vertex.position = get_vec(p + 12);
            p += kVertexBytes;
        }
    }
    return file;
}

MeshFile read_mesh_file(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw std::runtime_error("cannot read " + quoted(path) + ": it is a directory");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + quoted(path) + " for reading");
    }
    const std::uint64_t file_size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::runtime_error("cannot read the size of " + quoted(path) + ": " + error.message());
    }

    // The count is read first, so that the second read takes no more than the count calls for,
    // however large the file is.
    std::uint64_t wanted = std::min(file_size, kCountBytes);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (bytes.size() == kCountBytes) {
        const auto count = static_cast<std::int32_t>(get_u32(bytes.data()));
        if (count_is_loadable(count)) {
            wanted = std::min(file_size, bytes_needed(count));
            bytes.resize(static_cast<std::size_t>(wanted));
            in.read(reinterpret_cast<char*>(bytes.data() + kCountBytes),
                    static_cast<std::streamsize>(wanted - kCountBytes));
        }
    }
    // Both reads ask only for bytes the file size promised, so a short or empty file doesn't fail
    // here; a read error or a file that shrank meanwhile does.
    if (!in) {
        throw std::runtime_error("cannot read " + quoted(path));
    }

    MeshFile file = parse_mesh(bytes);
    // parse_mesh saw only the bytes read; the real size lets a caller notice extra data at the
    // end.
    file.file_size = file_size;
    return file;
}

// The permission test refuses a file marked read-only even where the open would succeed, as it can
// for root. Opening with in and out neither creates a missing file nor empties an existing one.
bool opens_for_read_write(const std::filesystem::path& path) {
    std::error_code error;
    const auto permissions = std::filesystem::status(path, error).permissions();
    if (error || (permissions & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
        return false;
    }
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    return file.is_open();
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A path ending in a separator, such as "models/", has an empty filename.
    if (path.filename().empty()) {
        throw std::runtime_error("cannot write " + quoted(path) + ": not a file name");
    }
    if (fs::is_directory(path, error)) {
        throw std::runtime_error("cannot write " + quoted(path) + ": it is a directory");
    }

    // A random suffix keeps two writers of the same target from sharing a temporary file.
    std::random_device random;
    fs::path temporary;
    do {
        std::ostringstream name;
        name << '.' << path.filename().string() << ".tmp" << std::hex << std::setw(8) << std::setfill('0')
             << random();
        // In the target's own directory, because a rename can't be relied on to cross file
        // systems.
        temporary = path.parent_path() / name.str();
    } while (fs::exists(temporary, error));

    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write " + quoted(path) + ": cannot create a file in its directory");
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show only now; the stream is tested
    // after it and before the target is touched.
    out.close();
    if (!out) {
        fs::remove(temporary, error);
        throw std::runtime_error("cannot write " + quoted(path) + ": writing failed");
    }
    fs::rename(temporary, path, error);
    if (error) {
        // The message is taken first, since the remove below overwrites error.
        const std::string reason = error.message();
        fs::remove(temporary, error);
        throw std::runtime_error("cannot write " + quoted(path) + ": " + reason);
    }
}

}  // namespace meshtool
