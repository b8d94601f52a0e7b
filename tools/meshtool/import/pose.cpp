// Up axes and turns as exact rotations, and the line that says how a model was turned.
#include "tools/meshtool/import/pose.h"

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
