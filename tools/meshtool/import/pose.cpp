// Up axes and turns as exact rotations, and the up axis a scene read by the model library records.
#include "tools/meshtool/import/pose.h"

#include <assimp/scene.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace meshtool {
namespace {

constexpr Rotation kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

Rotation Transposed(const Rotation& r) {
    Rotation t{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            t[i][j] = r[j][i];
        }
    }
    return t;
}

// The rotation part of the root node's transform, when it is exactly the turn to y up from `up`.
bool RootTurnedFrom(const aiScene& scene, AxisDirection up) {
    if (scene.mRootNode == nullptr) {
        return false;
    }
    const aiMatrix4x4& m = scene.mRootNode->mTransformation;
    const Rotation expected = UpRotation(up);
    const Rotation root = {{{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}}};
    return root == expected;
}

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

std::string SourceFormat(const aiMetadata& metadata) {
    aiString format;
    return metadata.Get("SourceAsset_Format", format) ? std::string(format.C_Str()) : std::string();
}

std::string Degrees(double degrees) {
    std::ostringstream out;
    out << degrees << (degrees == 1.0 || degrees == -1.0 ? " degree" : " degrees");
    return out.str();
}

}  // namespace

std::optional<AxisDirection> ParseUpAxis(std::string_view text) {
    AxisDirection direction;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        direction.sign = text[0] == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    if (text == "x" || text == "y" || text == "z") {
        direction.axis = text[0] - 'x';
        return direction;
    }
    return std::nullopt;
}

std::string AxisName(AxisDirection direction) {
    return std::string(direction.sign < 0 ? "-" : "") + static_cast<char>('x' + direction.axis);
}

Rotation UpRotation(AxisDirection up) {
    switch ((up.axis + 1) * up.sign) {
        case 3:  // +z
            return {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
        case -3:  // -z
            return {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
        case 1:  // +x
            return {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
        case -1:  // -x
            return {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
        case -2:  // -y
            return {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
        default:
            return kIdentity;
    }
}

Rotation TurnRotation(double degrees) {
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0.0) {
        turn += 360.0;
    }
    double c = 0.0;
    double s = 0.0;
    if (turn == 0.0) {
        c = 1.0;
    } else if (turn == 90.0) {
        s = 1.0;
    } else if (turn == 180.0) {
        c = -1.0;
    } else if (turn == 270.0) {
        s = -1.0;
    } else {
        const double radians = turn * std::numbers::pi / 180.0;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    // x' = x cos + z sin, z' = -x sin + z cos: +x goes towards -z as the angle grows.
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

std::optional<SceneUpAxis> SceneUpAxisOf(const aiScene& scene) {
    if (scene.mMetaData == nullptr) {
        return std::nullopt;
    }
    const aiMetadata& metadata = *scene.mMetaData;
    const std::string format = SourceFormat(metadata);
    if (format.starts_with("Collada")) {
        for (const AxisDirection up : {AxisDirection{2, 1}, AxisDirection{0, 1}}) {
            if (RootTurnedFrom(scene, up)) {
                return SceneUpAxis{up, true, "COLLADA up_axis"};
            }
        }
        return SceneUpAxis{{1, 1}, false, "COLLADA up_axis"};
    }
    if (format.starts_with("glTF")) {
        return SceneUpAxis{{1, 1}, false, "glTF"};
    }
    const std::optional<int> axis = MetadataInteger(metadata, "UpAxis");
    if (axis && *axis >= 0 && *axis <= 2) {
        const std::optional<int> sign = MetadataInteger(metadata, "UpAxisSign");
        return SceneUpAxis{{*axis, sign && *sign < 0 ? -1 : 1}, false, "FBX UpAxis"};
    }
    return std::nullopt;
}

Pose ChoosePose(std::optional<AxisDirection> up_option, double turn_degrees, const std::optional<SceneUpAxis>& file) {
    Pose pose;
    if (up_option) {
        pose.up = *up_option;
        pose.up_source = "--up";
    } else if (file) {
        pose.up = file->up;
        pose.up_source = file->source;
    }
    pose.turn_degrees = turn_degrees;
    const Rotation undo_library = file && file->turned_by_library ? Transposed(UpRotation(file->up)) : kIdentity;
    pose.rotation = Multiply(TurnRotation(turn_degrees), Multiply(UpRotation(pose.up), undo_library));
    return pose;
}

std::string PoseSummary(const Pose& pose) {
    const bool up_turned = pose.up != AxisDirection{1, 1};
    const bool turned = std::fmod(pose.turn_degrees, 360.0) != 0.0;
    if (!up_turned && !turned) {
        return "turned: no, y is up";
    }
    std::string line = "turned: ";
    if (up_turned) {
        line += AxisName(pose.up) + " up \u2192 y up";
        if (!pose.up_source.empty() && pose.up_source != "--up") {
            line += " (the file's " + pose.up_source + ")";
        }
    }
    if (turned) {
        line += std::string(up_turned ? ", then " : "") + Degrees(pose.turn_degrees) + " about the vertical axis";
    }
    return line;
}

Rotation Multiply(const Rotation& a, const Rotation& b) {
    Rotation product{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) {
                product[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return product;
}

}  // namespace meshtool
