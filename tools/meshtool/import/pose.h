// The model's pose: which of the file's axes points up, a turn about the vertical axis after that,
// a tilt of its top towards the viewer last, the rotation they make, and the line that tells the user.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace meshtool {

// One of the six directions along the coordinate axes: axis 0, 1 or 2 (x, y, z), sign +1 or -1.
struct AxisDirection {
    int axis = 1;
    int sign = 1;
    friend bool operator==(const AxisDirection&, const AxisDirection&) = default;
};

// Row-major; a point p turns to rotation * p.
using Rotation = std::array<std::array<double, 3>, 3>;

// "x", "y", "z", each with an optional sign ("+z", "-z"); nothing else.
std::optional<AxisDirection> ParseUpAxis(std::string_view text);

// "z" or "-z".
std::string AxisName(AxisDirection direction);

// Turns `up` onto +y by a quarter or half turn: +z by (x, y, z) -> (x, z, -y), so a z-up model's
// front (-y) faces the viewer; -z by (x, -z, y); +x by (-y, x, z); -x by (y, -x, z); -y by
// (-x, -y, z), a half turn about the viewing axis that keeps the front facing the viewer.
Rotation UpRotation(AxisDirection up);

// A turn about the vertical axis (+y). The viewer looks along -z from +z; a positive turn is
// counter-clockwise seen from above, so what was at the right of the picture (+x) moves away from
// the viewer (towards -z) and the front (+z) comes round to the right. Multiples of 90 degrees
// give exact zeros and ones.
Rotation TurnRotation(double degrees);

// A tilt about the horizontal axis across the picture (+x): a positive tilt tips the top (+y)
// towards the viewer (+z), so the model is seen more from above; 90 degrees shows its top face on.
// Multiples of 90 degrees give exact zeros and ones.
Rotation TiltRotation(double degrees);

// The up axis a model file records itself, and whether the model library has already turned the
// scene to y up by it (SceneUpAxisOf finds it in the library's scene).
struct SceneUpAxis {
    AxisDirection up;
    bool turned_by_library = false;
    std::string source;  // "COLLADA up_axis", "FBX UpAxis" or "glTF"
};

struct Pose {
    AxisDirection up;         // the file's axis that is turned to point up
    std::string up_source;    // "--up", a SceneUpAxis source, or empty for the default +y
    double turn_degrees = 0.0;
    double tilt_degrees = 0.0;
    Rotation rotation{};      // applied to the scene as the library delivered it
};

// The pose of a scene: the user's --up over the file's own up axis over +y, then the turn, then
// the tilt. When the library has already turned the scene by the file's axis, the rotation undoes
// that first.
Pose ChoosePose(std::optional<AxisDirection> up_option, double turn_degrees, double tilt_degrees,
                const std::optional<SceneUpAxis>& file);

// "turned: z up → y up (the file's COLLADA up_axis), then 30 degrees about the vertical axis, then
// tipped 60 degrees towards the viewer" ("away from" for a negative tilt), or "turned: no, y is
// up" when nothing turns.
std::string PoseSummary(const Pose& pose);

Rotation Multiply(const Rotation& a, const Rotation& b);

}  // namespace meshtool
