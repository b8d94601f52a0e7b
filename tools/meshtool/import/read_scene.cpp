// The reading step of an import: strips read by meshtool, every other file by the model library,
// after the checks of what a file states against what it holds, and what the library delivered
// held against the counts the file's header states.
#include "tools/meshtool/import/read_scene.h"

#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <new>
#include <string_view>
#include <utility>

#include "tools/meshtool/import/gltf.h"
#include "tools/meshtool/import/off.h"
#include "tools/meshtool/import/ply/stated_counts.h"
#include "tools/meshtool/import/ply/strips.h"
#include "tools/meshtool/support/mapped_file.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStlHeaderBytes = 84;
constexpr std::uint64_t kStlTriangleBytes = 50;

std::string LibraryError(const fs::path& input, const std::string& error) {
    if (error.find("No suitable reader") != std::string::npos) {
        return Quoted(input) + " is not in a format the model library reads";
    }
    std::string reason = error;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    for (char& c : reason) {
        c = (c == '\n' || c == '\r') ? ' ' : c;
    }
    return "cannot read " + Quoted(input) + ": " + (reason.empty() ? "the model library gives no reason" : reason);
}

Vec3f ToVec3f(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

// The strips as one mesh drawn once where it is.
std::string ReadStrips(const fs::path& input, SceneSource& source) {
    PlyStripsRead read = ReadPlyStripsFile(input);
    if (!read.strips) {
        return "cannot read " + Quoted(input) + ": " + read.error;
    }
    PlyStrips& strips = *read.strips;
    source.strip_positions.reserve(strips.positions.size());
    for (const auto& position : strips.positions) {
        source.strip_positions.push_back(ToVec3f(position));
    }
    source.strip_normals.reserve(strips.normals.size());
    for (const auto& normal : strips.normals) {
        source.strip_normals.push_back(ToVec3f(normal));
    }
    source.strip_triangles = std::move(strips.triangles);
    source.record.meshes.push_back({source.strip_positions, source.strip_normals, source.strip_triangles});
    source.record.instances.push_back(SceneInstance{});
    source.record.read_from = "from " + CountOf(strips.strips, "strip", "strips") +
                              " of the PLY tristrips element (read by meshtool, " +
                              CountOf(strips.joins_dropped, "join", "joins") + " dropped)";
    return {};
}

// A binary STL shorter than the triangles its header states, which the library refuses without
// saying why.
std::string ShortStlFile(const fs::path& input, const StatedCounts& counts) {
    const StatedCount* stated = FindStatedCount(counts, "triangle");
    std::error_code error;
    const std::uint64_t size = fs::file_size(input, error);
    if (stated == nullptr || error || size < kStlHeaderBytes) {
        return {};
    }
    const std::uint64_t held = (size - kStlHeaderBytes) / kStlTriangleBytes;
    if (held >= stated->count) {
        return {};
    }
    return "cannot read " + Quoted(input) + ": the binary STL header states " +
           CountOf(stated->count, "triangle", "triangles") + ", but the file holds " + std::to_string(held);
}

std::string LowerExtension(const fs::path& input) {
    std::string extension = input.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

// The library takes a file as OFF by its name, or, when it knows no reader for the name, when
// the file begins with "off" in any case.
bool ReadAsOff(const fs::path& input, const std::string& extension, const Assimp::Importer& importer) {
    if (extension == ".off") {
        return true;
    }
    std::ifstream in(input, std::ios::binary);
    std::string head(3, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    for (char& c : head) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return head == "off" && !importer.IsExtensionSupported(extension);
}

// The folder the library finds a glTF file's other files in: the name up to its last slash.
std::string FolderOf(const fs::path& input) {
    const std::string name = Utf8FromPath(input);
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// What in a file the library would read in part, make up, crash on, walk for ever or allocate
// far beyond the file for, found before the library reads it: a binary STL shorter than its
// triangle count, a PLY body short of or beyond its header, an OFF file short of its header or
// with faces the library drops or clamps, a glTF file stating lengths beyond the bytes there are.
// One line, or empty. Files are mapped, not read, for the walks, and only those of these formats.
std::string RefusedBeforeReading(const fs::path& input, const StatedCounts& counts, const Assimp::Importer& importer) {
    if (counts.format == "binary STL") {
        return ShortStlFile(input, counts);
    }
    const std::string extension = LowerExtension(input);
    std::string reason;
    if (counts.format == "PLY") {
        reason = PlyBodyFault(MappedFile(input).Bytes());
    } else if (extension == ".gltf" || extension == ".glb") {
        reason = GltfFault(MappedFile(input).Bytes(), extension == ".glb", FolderOf(input));
    } else if (ReadAsOff(input, extension, importer)) {
        reason = OffFault(MappedFile(input).Bytes());
    }
    return reason.empty() ? reason : "cannot read " + Quoted(input) + ": " + reason;
}

// The first count the library's scene falls short of, as one line, or an empty text.
std::string ShortResult(const fs::path& input, const aiScene& scene, const StatedCounts& counts) {
    std::uint64_t faces = 0;
    std::uint64_t vertices = 0;
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        faces += scene.mMeshes[m]->mNumFaces;
        vertices += scene.mMeshes[m]->mNumVertices;
    }
    struct Check {
        const char* stated;
        std::uint64_t delivered;
        const char* singular;
        const char* plural;
    };
    const std::vector<Check> checks =
        counts.format == "PLY"
            ? std::vector<Check>{{"vertex", vertices, "vertex", "vertices"}, {"face", faces, "face", "faces"}}
        : counts.format == "binary STL" ? std::vector<Check>{{"triangle", faces, "triangle", "triangles"}}
                                        : std::vector<Check>{};
    for (const Check& check : checks) {
        const StatedCount* stated = FindStatedCount(counts, check.stated);
        if (stated != nullptr && check.delivered < stated->count) {
            return "cannot read " + Quoted(input) + ": " +
                   ShortResultError(counts, *stated, check.delivered, check.singular, check.plural);
        }
    }
    return {};
}

}  // namespace

SceneSource::SceneSource() = default;
SceneSource::~SceneSource() = default;

std::string ReadScene(const fs::path& input, std::unique_ptr<Assimp::ProgressHandler> progress, SceneSource& source) {
    const StatedCounts counts = ReadStatedCounts(input);
    const StatedCount* strips = counts.format == "PLY" ? FindStatedCount(counts, "tristrips") : nullptr;
    if (strips != nullptr && strips->count > 0) {
        return ReadStrips(input, source);
    }
    source.importer = std::make_unique<Assimp::Importer>();
    if (std::string refused = RefusedBeforeReading(input, counts, *source.importer); !refused.empty()) {
        return refused;
    }
    source.importer->SetProgressHandler(progress.release());
    // The library takes some allocations it cannot have (its XML parser's, for one) for a broken
    // file and goes on with less; any such refusal at the memory limit is reported as the limit.
    errno = 0;
    const aiScene* scene = source.importer->ReadFile(Utf8FromPath(input), AssimpReadFlags());
    if (errno == ENOMEM) {
        throw std::bad_alloc();
    }
    if (scene == nullptr) {
        return LibraryError(input, source.importer->GetErrorString());
    }
    if (std::string short_result = ShortResult(input, *scene, counts); !short_result.empty()) {
        return short_result;
    }
    source.record = RecordOf(*scene, source.triangles);
    return {};
}

}  // namespace meshtool
