// `meshtool make`: the shapes' options and the file written from them.
#include "tools/meshtool/commands/make.h"

#include <memory>
#include <numeric>

#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/mesh/shapes.h"
#include "tools/meshtool/support/atomic_file.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

// The one argument a shape takes: the file to write.
const std::string& OutputPath(const std::vector<std::string>& files, const char* shape) {
    // Returns a reference into `files`, valid only as long as the caller's vector is.
    if (files.empty()) {
        throw UsageError(std::string("make ") + shape + ": missing the output file");
    }
    if (files.size() > 1) {
        throw UsageError("unexpected argument '" + files[1] + "' after the output file '" + files[0] + "'");
    }
    return files[0];
}

// Takes the mesh by value because fitting changes it. The fit has to come before ToTriangles, as
// the file is encoded from those triangles. The 0 is the command's exit status; a failure has to
// leave as an exception.
int WriteShape(ShapeMesh mesh, const std::string& output) {
    FitToRadius(mesh, kModelRadius);
    WriteFileAtomically(PathFromUtf8(output), EncodeMesh(ToTriangles(mesh)));
    return 0;
}

// The options live in a shared record: parsing fills it after this function returns, and the
// returned function reads it when the command runs. The torus and the knot work the same way.
RunFunction SphereCommand(CLI::App& app) {
    auto o = std::make_shared<SphereOptions>();
    AddWhole(app, "--segments", "N", "around the y axis", o->segments, 3, 1024);
    AddWhole(app, "--rings", "N", "from pole to pole", o->rings, 2, 1024);
    return [o](const std::vector<std::string>& files, const Io&) {
        return WriteShape(MakeSphere(*o), OutputPath(files, "sphere"));
    };
}

RunFunction TorusCommand(CLI::App& app) {
    auto o = std::make_shared<TorusOptions>();
    AddWhole(app, "--segments", "N", "around the ring (about the z axis)", o->segments, 3, 1024);
    AddWhole(app, "--sides", "N", "around the tube", o->sides, 3, 1024);
    // A ratio below 1 keeps the hole open: at 0.95 the gap in the middle still has a radius of
    // 0.05 of the ring's.
    AddReal(app, "--minor", "R", "tube radius / ring radius", o->minor, 0.05, 0.95);
    return [o](const std::vector<std::string>& files, const Io&) {
        return WriteShape(MakeTorus(*o), OutputPath(files, "torus"));
    };
}

RunFunction KnotCommand(CLI::App& app) {
    auto o = std::make_shared<KnotOptions>();
    AddWhole(app, "--p", "P", "turns around the z axis", o->p, 1, 16);
    AddWhole(app, "--q", "Q", "turns through the hole, coprime with P", o->q, 1, 16);
    AddWhole(app, "--segments", "N", "along the knot", o->segments, 8, 4096);
    AddWhole(app, "--sides", "N", "around the tube", o->sides, 3, 256);
    AddReal(app, "--tube", "R", "tube radius / ring radius, must not cut through itself", o->tube, 0.01, 0.5);
    return [o](const std::vector<std::string>& files, const Io&) {
        // Fetched first, so a missing or surplus file argument is reported before any fault in the
        // options.
        const std::string& output = OutputPath(files, "knot");
        // P and Q may each be in range and still not fit together. 2 and 3 have the greatest
        // common divisor 1 and pass; 2 and 4 share the factor 2, and the curve would close before
        // passing through all its turns.
        if (std::gcd(o->p, o->q) != 1) {
            throw UsageError("--p " + std::to_string(o->p) + " and --q " + std::to_string(o->q) +
                             " share a factor, so the curve is not a single knot");
        }
        // The option's range of 0.01 to 0.5 cannot settle this alone, because the room between
        // strands depends on P and Q. Hence the test waits until all three are parsed and the pair
        // is known to be coprime.
        if (!KnotTubeFits(o->p, o->q, o->tube)) {
            throw UsageError("--tube " + FormatNumber(o->tube) + " is too thick for the (" + std::to_string(o->p) +
                             ", " + std::to_string(o->q) + ") knot, the tube would cut through itself");
        }
        return WriteShape(MakeKnot(*o), output);
    };
}

constexpr const char* kShapeHelp =
    "The mesh is closed, with unit-length smooth vertex normals, wound counter-clockwise seen from\n"
    "outside, centred on the origin and scaled to a bounding radius of 0.55. OUT is replaced only\n"
    "once the new file is complete; the same arguments always give the same bytes.\n";

constexpr const char* kKnotHelp =
    "The knot winds P times around the z axis and Q times through the hole of a torus of ring\n"
    "radius 1 and tube radius 0.5; a tube too thick for it (one that would cut through another\n"
    "strand) is refused. The mesh is closed, with unit-length smooth vertex normals, wound\n"
    "counter-clockwise seen from outside and scaled to a bounding radius of 0.55.\n";

}  // namespace

RunFunction MakeCommand(CLI::App&) {
    // Called with whatever was left when no shape was matched, so both paths throw. The return
    // type is written out because a lambda without a return statement would be deduced as void,
    // which does not suit a RunFunction.
    return [](const std::vector<std::string>& files, const Io&) -> int {
        if (files.empty()) {
            throw UsageError("make: missing the shape (sphere, torus or knot)");
        }
        throw UsageError("unknown shape '" + files[0] + "' (sphere, torus or knot)");
    };
}

// Becomes the subcommand list of `make` in the table of commands. The empty braces stand where a
// row lists subcommands of its own. The knot has its own help text because it alone refuses some
// combinations of options.
std::vector<Command> ShapeCommands() {
    return {
        {"sphere",
         "Writes a globe with its poles on the y axis",
         "OUT",
         kShapeHelp,
         SphereCommand,
         {},
         "sphere"},
        {"torus",
         "Writes a ring about the z axis",
         "OUT",
         kShapeHelp,
         TorusCommand,
         {},
         "torus"},
        {"knot",
         "Writes a tube swept along a (P, Q) torus knot",
         "OUT",
         kKnotHelp,
         KnotCommand,
         {},
         "knot"},
    };
}

}  // namespace meshtool
