#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis.h"
#include "mesh_file.h"
#include "shapes.h"

namespace meshtool {
namespace {

// Bad arguments; reported with exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Option {
    std::string_view name;
    std::string_view description;
    std::variant<int*, double*> target;
    double min;
    double max;
    bool seen = false;
};

std::string format_number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

void set_option(Option& option, std::string_view text) {
    const std::string name = "--" + std::string(option.name);
    if (auto* integer = std::get_if<int*>(&option.target)) {
        const std::optional<int> value = parse_number<int>(text);
        if (!value) {
            throw UsageError(name + " needs a whole number, not '" + std::string(text) + "'");
        }
        if (*value < option.min || *value > option.max) {
            throw UsageError(name + " " + std::string(text) + " is out of range (" + format_number(option.min) +
                             ".." + format_number(option.max) + ")");
        }
        **integer = *value;
    } else {
        const std::optional<double> value = parse_number<double>(text);
        if (!value || !std::isfinite(*value)) {
            throw UsageError(name + " needs a number, not '" + std::string(text) + "'");
        }
        if (*value < option.min || *value > option.max) {
            throw UsageError(name + " " + std::string(text) + " is out of range (" + format_number(option.min) +
                             ".." + format_number(option.max) + ")");
        }
        *std::get<double*>(option.target) = *value;
    }
}

// Applies the options in `args` and returns the one argument that is not an option: the output file.
std::string parse_make_arguments(std::string_view shape, std::span<const std::string> args,
                                 std::vector<Option> options) {
    std::optional<std::string> output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() > 1 && arg[0] == '-') {
            const std::string_view name = std::string_view(arg).substr(arg.starts_with("--") ? 2 : 1);
            Option* option = nullptr;
            for (Option& candidate : options) {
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
            set_option(*option, args[++i]);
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

std::vector<Option> sphere_options(SphereOptions& o) {
    return {{"segments", "around the axis", &o.segments, 3, 1024}, {"rings", "from pole to pole", &o.rings, 2, 1024}};
}

std::vector<Option> torus_options(TorusOptions& o) {
    return {{"segments", "around the ring", &o.segments, 3, 1024},
            {"sides", "around the tube", &o.sides, 3, 1024},
            {"minor", "tube radius / ring radius", &o.minor, 0.05, 0.95}};
}

std::vector<Option> knot_options(KnotOptions& o) {
    return {{"p", "turns around the axis", &o.p, 1, 16},
            {"q", "turns through the hole, coprime with p", &o.q, 1, 16},
            {"segments", "along the knot", &o.segments, 8, 4096},
            {"sides", "around the tube", &o.sides, 3, 256},
            {"tube", "tube radius / ring radius, must not cut through itself", &o.tube, 0.01, 0.5}};
}

void list_options(std::ostream& out, std::string_view shape, const std::vector<Option>& options) {
    bool first = true;
    for (const Option& option : options) {
        const bool integer = std::holds_alternative<int*>(option.target);
        const double value = integer ? *std::get<int*>(option.target) : *std::get<double*>(option.target);
        std::string flag = "--" + std::string(option.name) + (integer ? " N" : " R");
        flag.resize(std::max<std::size_t>(flag.size(), 14), ' ');
        out << "  " << (first ? shape : "") << std::string(8 - (first ? shape.size() : 0), ' ') << flag
            << option.description << " (" << format_number(option.min) << ".." << format_number(option.max)
            << ", default " << format_number(value) << ")\n";
        first = false;
    }
}

void print_usage(std::ostream& out) {
    out << "usage: meshtool make sphere|torus|knot [options] OUT\n"
           "       meshtool info FILE\n"
           "       meshtool --help\n"
           "\n"
           "make writes a closed mesh with unit vertex normals, wound counter-clockwise seen from\n"
           "outside, centred at the origin with bounding radius "
        << format_number(kModelRadius) << ". Options:\n";
    SphereOptions sphere;
    TorusOptions torus;
    KnotOptions knot;
    list_options(out, "sphere", sphere_options(sphere));
    list_options(out, "torus", torus_options(torus));
    list_options(out, "knot", knot_options(knot));
    out << "\n"
           "info prints the triangle count, bytes present and needed, bounds and bounding radius, the\n"
           "normal, closedness and winding checks, and what the viewer will do with the file.\n";
}

ShapeMesh build_shape(const std::string& shape, std::span<const std::string> args, std::string& output) {
    if (shape == "sphere") {
        SphereOptions o;
        output = parse_make_arguments(shape, args, sphere_options(o));
        return make_sphere(o);
    }
    if (shape == "torus") {
        TorusOptions o;
        output = parse_make_arguments(shape, args, torus_options(o));
        return make_torus(o);
    }
    if (shape == "knot") {
        KnotOptions o;
        output = parse_make_arguments(shape, args, knot_options(o));
        if (std::gcd(o.p, o.q) != 1) {
            throw UsageError("--p " + std::to_string(o.p) + " and --q " + std::to_string(o.q) +
                             " share a factor, so the curve is not a single knot");
        }
        if (!knot_tube_fits(o.p, o.q, o.tube)) {
            throw UsageError("--tube " + format_number(o.tube) + " is too thick for the (" + std::to_string(o.p) +
                             ", " + std::to_string(o.q) + ") knot, the tube would cut through itself");
        }
        return make_knot(o);
    }
    throw UsageError("unknown shape '" + shape + "' (sphere, torus or knot)");
}

int make_command(std::span<const std::string> args) {
    if (args.empty()) {
        throw UsageError("make: missing the shape (sphere, torus or knot)");
    }
    std::string output;
    ShapeMesh mesh = build_shape(args[0], args.subspan(1), output);
    fit_to_radius(mesh, kModelRadius);
    write_file_atomically(output, encode_mesh(to_triangles(mesh)));
    return 0;
}

int info_command(std::span<const std::string> args, std::ostream& out) {
    if (args.size() != 1) {
        throw UsageError(args.empty() ? "info: missing the file" : "info: expects one file");
    }
    const MeshFile file = read_mesh_file(args[0]);
    out << "file: " << args[0] << '\n' << info_report(file, opens_for_read_write(args[0]));
    return 0;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        print_usage(err);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        print_usage(out);
        return 0;
    }
    try {
        if (args[0] == "make") {
            return make_command(args.subspan(1));
        }
        if (args[0] == "info") {
            return info_command(args.subspan(1), out);
        }
        throw UsageError("unknown command '" + args[0] + "' (make or info; --help for usage)");
    } catch (const UsageError& error) {
        err << "meshtool: " << error.what() << '\n';
        return 2;
    } catch (const std::exception& error) {
        err << "meshtool: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace meshtool
