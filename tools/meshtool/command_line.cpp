/*
 * Turns the arguments of meshtool into one command, and its result or failure into an exit status.
 * Run picks the command by the first argument and passes on the rest; problems travel up as
 * exceptions and become a message and a status only there. For make, each shape has a table of
 * options whose entries point into an options struct, so parsing writes straight into the struct
 * the mesh is then built from. The same tables, over untouched structs, give the help text its
 * ranges and defaults.
 */
#include "command_line.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <cmath>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis.h"
#include "check.h"
#include "file_format.h"
#include "import.h"
#include "mesh_file.h"
#include "program_loaders.h"
#include "ramp.h"
#include "shapes.h"
#include "tools/meshtool/support/atomic_file.h"

namespace meshtool {
namespace {

// One row of a shape's option table. The target points into a struct owned by the caller, which
// must outlive the row. Both limits are inclusive, and they are doubles for whole-number options
// too, which hold values such as 4096 exactly.
struct Option {
    std::string_view name;
    std::string_view description;
    // The type held here also decides how the value is parsed and whether the help shows N or R.
    std::variant<int*, double*> target;
    double min;
    double max;
    bool seen = false;
};

// Stream formatting drops trailing zeros and keeps six significant digits, so 0.05 prints as 0.05,
// where std::to_string would give 0.050000.
std::string FormatNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Succeeds only when the whole text is one number. std::from_chars ignores the locale and accepts
// no leading space or plus sign.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The first test catches text without a number and values too large for T, the second catches
    // leftovers: as an int, 3.5 stops at the point and is refused.
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Checks the text fully before storing it, so a refused value leaves the target as it was.
void SetOption(Option& option, std::string_view text) {
    const std::string name = "--" + std::string(option.name);
    // get_if returns a pointer to the stored pointer, hence the double dereference when the value
    // is stored.
    if (auto* integer = std::get_if<int*>(&option.target)) {
        const std::optional<int> value = ParseNumber<int>(text);
        if (!value) {
            throw UsageError(name + " needs a whole number, not '" + std::string(text) + "'");
        }
        if (*value < option.min || *value > option.max) {
            throw UsageError(name + " " + std::string(text) + " is out of range (" + FormatNumber(option.min) +
                             ".." + FormatNumber(option.max) + ")");
        }
        **integer = *value;
    } else {
        const std::optional<double> value = ParseNumber<double>(text);
        // std::from_chars also reads inf and nan. A nan would slip through the range test below,
        // because both of its comparisons are false for it.
        if (!value || !std::isfinite(*value)) {
            throw UsageError(name + " needs a number, not '" + std::string(text) + "'");
        }
        if (*value < option.min || *value > option.max) {
            throw UsageError(name + " " + std::string(text) + " is out of range (" + FormatNumber(option.min) +
                             ".." + FormatNumber(option.max) + ")");
        }
        *std::get<double*>(option.target) = *value;
    }
}

// Applies the options in `args` and returns the one argument that is not an option: the output file.
std::string ParseMakeArguments(std::string_view shape, std::span<const std::string> args,
                                 std::vector<Option> options) {
    std::optional<std::string> output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone dash is too short to be an option and is taken as the output file.
        if (arg.size() > 1 && arg[0] == '-') {
            const std::string_view name = std::string_view(arg).substr(arg.starts_with("--") ? 2 : 1);
            Option* option = nullptr;
            for (Option& candidate : options) {
                // Only the two-dash form matches. An argument with a single dash therefore always
                // ends as an unknown option, never as a file name.
                if (arg.starts_with("--") && candidate.name == name) {
                    option = &candidate;
                }
            }
            if (option == nullptr) {
                throw UsageError("unknown option '" + arg + "' for " + std::string(shape));
            }
            if (option->seen) {
                throw UsageError("option " + arg + " is given twice");
            }
            if (i + 1 == args.size()) {
                throw UsageError("option " + arg + " needs a value");
            }
            option->seen = true;
            // The next argument is taken as the value whatever it looks like, so in --minor -1 the
            // -1 is read as a number and refused for its range, not as an unknown option.
            SetOption(*option, args[++i]);
        } else if (output) {
            throw UsageError("unexpected argument '" + arg + "' after the output file '" + *output + "'");
        } else {
            output = arg;
        }
    }
    if (!output) {
        throw UsageError("make " + std::string(shape) + ": missing the output file");
    }
    return *output;
}

// The rows point into o, so o must still exist when they are parsed or listed, and its current
// values are what ListOptions shows as defaults.
std::vector<Option> SphereOptionList(SphereOptions& o) {
    return {{"segments", "around the axis", &o.segments, 3, 1024}, {"rings", "from pole to pole", &o.rings, 2, 1024}};
}

std::vector<Option> TorusOptionList(TorusOptions& o) {
    return {{"segments", "around the ring", &o.segments, 3, 1024},
            {"sides", "around the tube", &o.sides, 3, 1024},
            {"minor", "tube radius / ring radius", &o.minor, 0.05, 0.95}};
}

// These limits cover each option alone. The rules that tie p, q and tube together are checked in
// BuildShape once all of them are parsed.
std::vector<Option> KnotOptionList(KnotOptions& o) {
    return {{"p", "turns around the axis", &o.p, 1, 16},
            {"q", "turns through the hole, coprime with p", &o.q, 1, 16},
            {"segments", "along the knot", &o.segments, 8, 4096},
            {"sides", "around the tube", &o.sides, 3, 256},
            {"tube", "tube radius / ring radius, must not cut through itself", &o.tube, 0.01, 0.5}};
}

// Prints one line per option, with the shape's name on the first line only. The defaults are read
// through the targets, so the list must come from a struct no argument has changed.
void ListOptions(std::ostream& out, std::string_view shape, const std::vector<Option>& options) {
    bool first = true;
    for (const Option& option : options) {
        const bool integer = std::holds_alternative<int*>(option.target);
        const double value = integer ? *std::get<int*>(option.target) : *std::get<double*>(option.target);
        std::string flag = "--" + std::string(option.name) + (integer ? " N" : " R");
        // Pads the flag to 14 columns, so --segments N, 12 characters long, gets two spaces.
        // Taking the larger size keeps resize from cutting a longer flag.
        flag.resize(std::max<std::size_t>(flag.size(), 14), ' ');
        // The shape's name fills a column of 8: sphere is followed by two spaces, torus by three.
        // The name must not be longer than 8, because the subtraction is unsigned.
        out << "  " << (first ? shape : "") << std::string(8 - (first ? shape.size() : 0), ' ') << flag
            << option.description << " (" << FormatNumber(option.min) << ".." << FormatNumber(option.max)
            << ", default " << FormatNumber(value) << ")\n";
        first = false;
    }
}

void PrintUsage(std::ostream& out) {
    out << "usage: meshtool make sphere|torus|knot [options] OUT\n"
           "       meshtool info FILE\n"
        << CheckUsage() << RampUsage() << ImportUsage() <<
           "       meshtool --help\n"
           "\n"
           "make writes a closed mesh with unit vertex normals, wound counter-clockwise seen from\n"
           "outside, centred at the origin with bounding radius "
        << FormatNumber(kModelRadius) << ". Options:\n";
    // Default-constructed structs, used only so that the listing shows the values make starts
    // from.
    SphereOptions sphere;
    TorusOptions torus;
    KnotOptions knot;
    ListOptions(out, "sphere", SphereOptionList(sphere));
    ListOptions(out, "torus", TorusOptionList(torus));
    ListOptions(out, "knot", KnotOptionList(knot));
    out << "\n"
           "info prints the triangle count, bytes present and needed, bounds and bounding radius, the\n"
           "normal, closedness, winding and view checks, and what the program does with the file, found\n"
           "by running the program's own loader on it.\n"
           "\n"
        << CheckHelp() << "\n" << RampHelp() << "\n" << ImportHelp();
}

// Parses the arguments after the shape's name, stores the output path in output and builds the
// mesh. Each struct is declared before its table is made, as the table writes into it.
ShapeMesh BuildShape(const std::string& shape, std::span<const std::string> args, std::string& output) {
    if (shape == "sphere") {
        SphereOptions o;
        output = ParseMakeArguments(shape, args, SphereOptionList(o));
        return MakeSphere(o);
    }
    if (shape == "torus") {
        TorusOptions o;
        output = ParseMakeArguments(shape, args, TorusOptionList(o));
        return MakeTorus(o);
    }
    if (shape == "knot") {
        KnotOptions o;
        output = ParseMakeArguments(shape, args, KnotOptionList(o));
        // With a common factor the curve closes early and the winding splits into several loops: 2
        // and 4 share 2 and are refused, while 2 and 3 are accepted.
        if (std::gcd(o.p, o.q) != 1) {
            throw UsageError("--p " + std::to_string(o.p) + " and --q " + std::to_string(o.q) +
                             " share a factor, so the curve is not a single knot");
        }
        // The limit on the tube depends on p and q, so a value inside the table's 0.01..0.5 can
        // still be refused here.
        if (!KnotTubeFits(o.p, o.q, o.tube)) {
            throw UsageError("--tube " + FormatNumber(o.tube) + " is too thick for the (" + std::to_string(o.p) +
                             ", " + std::to_string(o.q) + ") knot, the tube would cut through itself");
        }
        return MakeKnot(o);
    }
    throw UsageError("unknown shape '" + shape + "' (sphere, torus or knot)");
}

// The file is written last, after parsing, building and scaling have succeeded, so a bad argument
// never touches an existing output file.
int MakeCommand(std::span<const std::string> args) {
    if (args.empty()) {
        throw UsageError("make: missing the shape (sphere, torus or knot)");
    }
    std::string output;
    ShapeMesh mesh = BuildShape(args[0], args.subspan(1), output);
    // Scaling has to come before encoding, since the triangles are made from the mesh as it is at
    // that point.
    FitToRadius(mesh, kModelRadius);
    WriteFileAtomically(output, EncodeMesh(ToTriangles(mesh)));
    return 0;
}

int InfoCommand(std::span<const std::string> args, std::ostream& out) {
    if (args.size() != 1) {
        throw UsageError(args.empty() ? "info: missing the file" : "info: expects one file");
    }
    // Reading comes before the loader, so a file that cannot be read ends the command by an
    // exception before the loader runs.
    const MeshFile file = ReadMeshFile(args[0]);
    const MeshLoad load = LoadMeshAsProgram(args[0]);
    const std::string note = OutcomeOf(load, file) == Outcome::drawn ? "" : FormatNote(args[0]);
    out << "file: " << args[0] << '\n' << InfoReport(file, load, note);
    // The status is 0 even when the report says the program refuses the file; check is the command
    // that answers by its status.
    return 0;
}

}  // namespace

// Returns 0 for success, 2 for wrong usage and 1 for other failures; a command that returns
// normally supplies its own status.
int Run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // Calling with no arguments counts as wrong usage, so the text goes to err with status 2,
    // while an explicit request for help goes to out with status 0.
    if (args.empty()) {
        PrintUsage(err);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintUsage(out);
        return 0;
    }
    try {
        if (args[0] == "make") {
            return MakeCommand(args.subspan(1));
        }
        if (args[0] == "info") {
            return InfoCommand(args.subspan(1), out);
        }
        if (args[0] == "check") {
            return CheckCommand(args.subspan(1), out);
        }
        if (args[0] == "ramp") {
            return RampCommand(args.subspan(1), out);
        }
        if (args[0] == "import") {
            // The last argument is true only when err is std::cerr itself and standard error is a
            // terminal. Comparing addresses matters because a caller may pass another stream,
            // about which isatty says nothing.
            return ImportCommand(args.subspan(1), out, err, &err == &std::cerr && isatty(STDERR_FILENO) != 0);
        }
        throw UsageError("unknown command '" + args[0] + "' (make, info, check, ramp or import; --help for usage)");
    } catch (const UsageError& error) {
        // Handlers are tried in order, so this one stands before the general one to keep status 2
        // for usage errors.
        err << "meshtool: " << error.what() << '\n';
        return 2;
    } catch (const std::exception& error) {
        err << "meshtool: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace meshtool
