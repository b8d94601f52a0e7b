// From the model library's scene to the import's scene record, with the up axis the file records.
#include "tools/meshtool/import/assimp_scene.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace meshtool {
namespace {

// Whether the rotation part of the root node's transform is exactly the turn to y up from `up`,
// times the scale the library applies for the file's unit (0.01 for centimetres): the library
// multiplies by the unit first, so every entry is 0 or exactly the unit, signed.
bool RootTurnedFrom(const aiScene& scene, AxisDirection up) {
    if (scene.mRootNode == nullptr) {
        return false;
    }
    const aiMatrix4x4& m = scene.mRootNode->mTransformation;
    // The fourth column, the translation, is left out, so a moved root can still match.
    const Rotation root = {{{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}}};
    // The largest magnitude among the nine entries stands for the unit scale, as a pure axis turn
    // has no other nonzero magnitude. A root in centimetres gives 0.01.
    double scale = 0.0;
    for (const auto& row : root) {
        for (const double entry : row) scale = std::max(scale, std::abs(entry));
    }
    // An all-zero matrix has to stop here: with a scale of 0 the comparison below would hold for
    // every `up`.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        return false;
    }
    const Rotation expected = UpRotation(up);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            // Exact comparison works because `scale` is itself one of the entries, widened from
            // float to double in the same way. A NaN entry compares unequal and so fails here.
            if (root[i][j] != expected[i][j] * scale) return false;
        }
    }
    return true;
}

// Value of the first entry named `key`, narrowed to int. Nothing is returned when the key is
// absent or its entry has a type other than the two handled; later duplicates are not looked at.
std::optional<int> MetadataInteger(const aiMetadata& metadata, const char* key) {
    for (unsigned int i = 0; i < metadata.mNumProperties; ++i) {
        if (metadata.mKeys[i] != aiString(key)) {
            continue;
        }
        const aiMetadataEntry& entry = metadata.mValues[i];
        switch (entry.mType) {
            case AI_INT32:
                return *static_cast<const std::int32_t*>(entry.mData);
            case AI_UINT64:
                return static_cast<int>(*static_cast<const std::uint64_t*>(entry.mData));
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// An absent format gives an empty string, which matches no format prefix in SceneUpAxisOf and so
// falls through to the UpAxis metadata.
std::string SourceFormat(const aiMetadata& metadata) {
    aiString format;
    return metadata.Get("SourceAsset_Format", format) ? std::string(format.C_Str()) : std::string();
}

}  // namespace

// Vec3f and the library's vector are both three packed floats, so positions and normals are
// used where the library keeps them.
static_assert(sizeof(aiVector3D) == sizeof(Vec3f) && alignof(aiVector3D) == alignof(Vec3f));

unsigned int AssimpReadFlags() { return aiProcess_Triangulate; }

// The record points into both arguments, so `scene` and `triangles` must outlive it and stay
// unchanged while it is used.
SceneRecord RecordOf(const aiScene& scene, SceneTriangles& triangles) {
    SceneRecord record;
    triangles.assign(scene.mNumMeshes, {});
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
        const aiMesh& mesh = *scene.mMeshes[i];
        std::vector<std::array<std::uint32_t, 3>>& mesh_triangles = triangles[i];
        mesh_triangles.reserve(mesh.mNumFaces);
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Triangulation leaves points and lines as faces of one or two indices, which are
            // counted below. A face of more than three would be neither copied nor counted.
            if (face.mNumIndices == 3) {
                mesh_triangles.push_back({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
            } else if (face.mNumIndices < 3) {
                ++record.points_and_lines;
            }
        }
        SceneMesh scene_mesh;
        const auto* positions = reinterpret_cast<const Vec3f*>(mesh.mVertices);
        scene_mesh.positions = {positions, mesh.mVertices != nullptr ? mesh.mNumVertices : 0};
        if (mesh.mNormals != nullptr) {
            scene_mesh.normals = {reinterpret_cast<const Vec3f*>(mesh.mNormals), mesh.mNumVertices};
        }
        // Taken only after the last push_back, when the list's storage no longer moves.
        scene_mesh.triangles = mesh_triangles;
        // A mesh without triangles is added too, since nodes refer to meshes by index and the
        // record must keep the library's numbering.
        record.meshes.push_back(scene_mesh);
    }

    // Walk the node tree without recursion: files can nest nodes very deeply.
    std::vector<std::pair<const aiNode*, aiMatrix4x4t<double>>> pending;
    if (scene.mRootNode != nullptr) {
        pending.emplace_back(scene.mRootNode, aiMatrix4x4t<double>());
    }
    while (!pending.empty()) {
        // Copied, not bound by reference: pop_back destroys the element, and the pushes below may
        // reallocate the stack.
        const auto [node, parent] = pending.back();
        pending.pop_back();
        const aiMatrix4x4& local = node->mTransformation;
        // Widened to double before composing, so that rounding does not build up in float along a
        // deep chain of nodes.
        const aiMatrix4x4t<double> local_double(local.a1, local.a2, local.a3, local.a4, local.b1, local.b2, local.b3,
                                                local.b4, local.c1, local.c2, local.c3, local.c4, local.d1, local.d2,
                                                local.d3, local.d4);
        // The parent stands on the left, so a point goes through the node's own transform first. A
        // parent scaling by 0.01 over a child moved by 100 places the child at 1.
        const aiMatrix4x4t<double> global = parent * local_double;
        for (unsigned int m = 0; m < node->mNumMeshes; ++m) {
            SceneInstance instance;
            instance.mesh = node->mMeshes[m];
            // Row by row, which puts the translation at entries 3, 7 and 11.
            instance.transform = {global.a1, global.a2, global.a3, global.a4, global.b1, global.b2,
                                  global.b3, global.b4, global.c1, global.c2, global.c3, global.c4,
                                  global.d1, global.d2, global.d3, global.d4};
            record.instances.push_back(instance);
        }
        for (unsigned int c = 0; c < node->mNumChildren; ++c) {
            pending.emplace_back(node->mChildren[c], global);
        }
    }
    record.up_axis = SceneUpAxisOf(scene);
    return record;
}

std::optional<SceneUpAxis> SceneUpAxisOf(const aiScene& scene) {
    if (scene.mMetaData == nullptr) {
        return std::nullopt;
    }
    const aiMetadata& metadata = *scene.mMetaData;
    const std::string format = SourceFormat(metadata);
    if (format.starts_with("Collada")) {
        // Z up and X up are tried in turn; the flag is true only here, where the root node already
        // carries the turn to y up.
        for (const AxisDirection up : {AxisDirection{2, 1}, AxisDirection{0, 1}}) {
            if (RootTurnedFrom(scene, up)) {
                return SceneUpAxis{up, true, "COLLADA up_axis"};
            }
        }
        // A root that matches neither turn, such as one with a further rotation of its own, is
        // reported as y up.
        return SceneUpAxis{{1, 1}, false, "COLLADA up_axis"};
    }
    if (format.starts_with("glTF")) {
        return SceneUpAxis{{1, 1}, false, "glTF"};
    }
    const std::optional<int> axis = MetadataInteger(metadata, "UpAxis");
    if (axis && *axis >= 0 && *axis <= 2) {
        const std::optional<int> sign = MetadataInteger(metadata, "UpAxisSign");
        // A missing or zero sign counts as positive. UpAxis 2 with UpAxisSign -1 gives {2, -1},
        // the negative z axis.
        return SceneUpAxis{{*axis, sign && *sign < 0 ? -1 : 1}, false, "FBX UpAxis"};
    }
    return std::nullopt;
}

}  // namespace meshtool
