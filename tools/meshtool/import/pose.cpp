// Up axes, turns and tilts as exact rotations, and the line that says how a model was turned.
#include "tools/meshtool/import/pose.h"

#include <cmath>
#include <numbers>
#include <sstream>
#include <utility>
#include <vector>

#include "tools/meshtool/support/angles.h"

namespace meshtool {
namespace {

constexpr Rotation kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// A rotation's transpose is its inverse, which ChoosePose uses to take back the library's turn.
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
    // Stream output drops trailing zeros, so 30.0 reads "30 degrees".
    out << degrees << (degrees == 1.0 || degrees == -1.0 ? " degree" : " degrees");
    return out.str();
}

// The cosine and sine of an angle, exact zeros and ones for multiples of 90 degrees.
std::pair<double, double> CosineAndSine(double degrees) {
    // std::fmod keeps the sign of its first argument, so negative angles are moved up by a full
    // turn: -90 becomes 270, and 450 becomes 90. The exact cases below then need one test each.
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0.0) {
        angle += 360.0;
    }
    if (angle == 0.0) return {1.0, 0.0};
    if (angle == 90.0) return {0.0, 1.0};
    if (angle == 180.0) return {-1.0, 0.0};
    if (angle == 270.0) return {0.0, -1.0};
    const double radians = angle * std::numbers::pi / 180.0;
    return {Cosine(radians), Sine(radians)};
}

}  // namespace

std::optional<AxisDirection> ParseUpAxis(std::string_view text) {
    AxisDirection direction;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        direction.sign = text[0] == '-' ? -1 : 1;
        text.remove_prefix(1);
    }
    // The whole remaining text must be one lower-case letter, so "+", "--z" and "Z" all give
    // nullopt.
    if (text == "x" || text == "y" || text == "z") {
        // The letters x, y and z follow each other, so 'z' - 'x' is 2, the index of the z axis.
        direction.axis = text[0] - 'x';
        return direction;
    }
    return std::nullopt;
}

std::string AxisName(AxisDirection direction) {
    return std::string(direction.sign < 0 ? "-" : "") + static_cast<char>('x' + direction.axis);
}

Rotation UpRotation(AxisDirection up) {
    // One number per direction: the 1 added to the axis keeps x from being 0, where its sign would
    // be lost. -z gives (2 + 1) * -1 = -3. Every matrix here has determinant +1, so none mirrors
    // the model.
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
        // +y gives 2 and needs no turn.
        default:
            return kIdentity;
    }
}

Rotation TurnRotation(double degrees) {
    // At 90 degrees, c = 0 and s = 1, so (1, 0, 0) goes to (0, 0, -1).
    const auto [c, s] = CosineAndSine(degrees);
    // x' = x cos + z sin, z' = -x sin + z cos: +x goes towards -z as the angle grows.
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

Rotation TiltRotation(double degrees) {
    // At 90 degrees (0, 1, 0) goes to (0, 0, 1).
    const auto [c, s] = CosineAndSine(degrees);
    // y' = y cos - z sin, z' = y sin + z cos: +y goes towards +z, the viewer, as the angle grows.
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

Pose ChoosePose(std::optional<AxisDirection> up_option, double turn_degrees, double tilt_degrees,
                const std::optional<SceneUpAxis>& file) {
    Pose pose;
    // When neither is given, Pose's defaults stay: +y with an empty source.
    if (up_option) {
        pose.up = *up_option;
        pose.up_source = "--up";
    } else if (file) {
        pose.up = file->up;
        pose.up_source = file->source;
    }
    pose.turn_degrees = turn_degrees;
    pose.tilt_degrees = tilt_degrees;
    // This takes back the turn by the file's axis, not by the chosen one. If the library turned a
    // z-up file and the user asks for y, the model returns to the file's coordinates and stays
    // there. Without --up the two turns cancel out and the library's result stands.
    const Rotation undo_library = file && file->turned_by_library ? Transposed(UpRotation(file->up)) : kIdentity;
    // The rightmost factor acts first: undo, up axis, turn, tilt. Rotations do not commute, so the
    // order must stay.
    pose.rotation = Multiply(TiltRotation(tilt_degrees),
                             Multiply(TurnRotation(turn_degrees), Multiply(UpRotation(pose.up), undo_library)));
    return pose;
}

std::string PoseSummary(const Pose& pose) {
    std::vector<std::string> steps;
    // Compares the chosen axis, so a z-up file is reported as turned even if the library did the
    // turning.
    if (pose.up != AxisDirection{1, 1}) {
        std::string step = AxisName(pose.up) + " up \u2192 y up";
        if (!pose.up_source.empty() && pose.up_source != "--up") {
            step += " (the file's " + pose.up_source + ")";
        }
        steps.push_back(step);
    }
    // Whole turns are left out, but other angles are printed as given: 450 stays "450 degrees".
    if (std::fmod(pose.turn_degrees, 360.0) != 0.0) {
        steps.push_back(Degrees(pose.turn_degrees) + " about the vertical axis");
    }
    if (std::fmod(pose.tilt_degrees, 360.0) != 0.0) {
        // The sign is told by the direction in words, so the number is printed without it.
        steps.push_back("tipped " + Degrees(std::abs(pose.tilt_degrees)) +
                        (pose.tilt_degrees > 0.0 ? " towards the viewer" : " away from the viewer"));
    }
    if (steps.empty()) {
        return "turned: no, y is up";
    }
    std::string line = "turned: " + steps[0];
    for (std::size_t i = 1; i < steps.size(); ++i) {
        line += ", then " + steps[i];
    }
    return line;
}

// The product applies b first, then a.
Rotation Multiply(const Rotation& a, const Rotation& b) {
    // Must start at zero, because the loops add to it.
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
