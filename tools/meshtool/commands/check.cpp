// `meshtool check`: the program's own loader run on a model file, the analysis of what it holds,
// and the verdict as lines of errors, warnings and notes.
#include "tools/meshtool/commands/check.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/file_format.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/program/loaders.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// The largest bounding radius whose every vertex stays in view as the model turns (see
// VertexStaysInView); meshtool make and import fit models to 0.55.
constexpr const char* kRadiusInView = "0.67";

// Adds up to two warnings about edges. Gaps and winding are tested apart, so an open mesh with
// flipped triangles gets one for each. AddWarnings calls it only when the edges were counted,
// since without counts neither Closed() nor ConsistentlyWound() has anything to go by.
template <typename Warn>
void AddEdgeWarnings(const MeshStats& stats, const Warn& warn) {
    if (!stats.Closed()) {
        warn("not closed: " + CountOf(stats.open_edges, "edge belongs", "edges belong") + " to one triangle only, " +
             std::to_string(stats.overshared_edges) +
             " to more than two; the outline is drawn from back faces, which show through any gap as black");
    }
    if (!stats.ConsistentlyWound()) {
        warn("inconsistent winding: " + CountOf(stats.misdirected_edges, "shared edge is", "shared edges are") +
             " not used once in each direction, so some triangles face inwards and are culled");
    } else if (stats.Closed() && stats.signed_volume < 0.0) {
        // This is reached only for a closed mesh wound one way throughout. The sign of the signed
        // volume tells inside from outside only then; with gaps or mixed winding it would prove
        // nothing. A volume of exactly 0 gives no warning.
        warn(
            "wound clockwise seen from outside: culling removes the outside, so the program shows the model's "
            "inside");
    }
}

void AddWarnings(const MeshStats& stats, Outcome outcome, const MeshLoad& load, const MeshFile& file,
                 std::vector<CheckFinding>& findings) {
    // Every warning goes through this lambda, so none can be filed under another kind by mistake.
    // It holds `findings` by reference and is only used during this call.
    const auto warn = [&](std::string text) { findings.push_back({CheckFinding::Kind::warning, std::move(text)}); };
    if (outcome == Outcome::trailing_ignored) {
        // This outcome has to mean that a count was read and that the file is longer than the
        // count needs: the count is dereferenced unchecked, and an unsigned difference would wrap
        // if the file were shorter.
        warn("the " +
             CountOf(file.file_size - BytesNeeded(*file.count), "byte after the last triangle is",
                     "bytes after the last triangle are") +
             " ignored; is the triangle count right?");
    }
    if (load.largest_allocation >= kLargeAllocation) {
        // The shift turns bytes into whole MiB, rounding down: 536870912 >> 20 is 512.
        warn("the program needs one block of " + std::to_string(load.largest_allocation >> 20) +
             " MiB for the model, which a 32-bit process often cannot get (under Wine 8 one of 512 MiB already "
             "fails); it then stops with the fatal error box \"RunError #203 at ...\"");
    }
    if (!stats.edges_counted) {
        // A note and not a warning, so a mesh whose edges were not counted can still pass under
        // --strict.
        findings.push_back({CheckFinding::Kind::note, "closedness and winding are not checked: " + EdgesNotCounted()});
    } else {
        AddEdgeWarnings(stats, warn);
    }
    if (stats.normals_unusable > 0) {
        warn(CountOf(stats.normals_unusable, "normal is", "normals are") +
             " of zero length or not finite; the program paints such vertices with ramp entry 0");
    }
    if (stats.normals_against_winding > 0) {
        warn(std::to_string(stats.normals_against_winding) + " of " +
             CountOf(stats.triangles, "triangle has", "triangles have") +
             " normals pointing against their winding, so they are shaded as if turned away from the light");
    }
    if (stats.vertices_outside_view > 0) {
        // The trigger is the count of vertices that leave the view. The radius is only printed as
        // advice, so a change to kRadiusInView alters the text and not the verdict.
        warn(std::to_string(stats.vertices_outside_view) + " of " +
             CountOf(stats.vertices, "vertex leaves", "vertices leave") +
             " the view as the model turns; a model centred on the origin with a bounding radius up to " +
             kRadiusInView + " stays in view (bounding radius here " + std::to_string(stats.bounding_radius) + ")");
    }
}

// There is no default label, so a compiler that checks enum switches can point out a Kind added
// later. `note` leaves by the last return, which also gives every path a value.
std::string KindName(CheckFinding::Kind kind) {
    switch (kind) {
        case CheckFinding::Kind::error:
            return "error";
        case CheckFinding::Kind::warning:
            return "warning";
        case CheckFinding::Kind::note:
            break;
    }
    return "note";
}

}  // namespace

// An empty list passes, and notes count in neither mode. Any result that passes strictly therefore
// passes without `strict` too, which CheckCommand uses to tell a failure by warnings alone from
// one by an error.
bool CheckResult::Passes(bool strict) const {
    for (const CheckFinding& finding : findings) {
        if (finding.kind == CheckFinding::Kind::error || (strict && finding.kind == CheckFinding::Kind::warning)) {
            return false;
        }
    }
    return true;
}

CheckResult CheckMeshFile(const std::filesystem::path& path) {
    try {
        // Read first: a file that cannot be read at all is reported before any loader runs on it.
        // Only its head is held: the triangles are read a block at a time for the analysis.
        const MeshFile file = ReadMeshFileHead(path);
        const MeshLoad load = LoadMeshAsProgram(path);
        const Outcome outcome = OutcomeOf(load, file);
        CheckResult result;
        if (outcome != Outcome::drawn) {
            // Asked for every outcome but `drawn`, including those that go on to pass
            // DrawsTheWholeFile. It is added first, so it is printed above the error it may help
            // to explain.
            std::string note = FormatNote(path);
            if (!note.empty()) {
                result.findings.push_back({CheckFinding::Kind::note, std::move(note)});
            }
        }
        if (!DrawsTheWholeFile(outcome)) {
            result.findings.push_back(
                {CheckFinding::Kind::error, "the program " + DescribeOutcome(outcome, load, file)});
            // Leaves before the analysis: a result with an error holds that one error, at most one
            // note and no warnings, and its triangles_drawn stays 0.
            return result;
        }
        result.triangles_drawn = static_cast<std::uint64_t>(load.triangle_count);
        AddWarnings(AnalyzeMeshFile(path, file), outcome, load, file, result.findings);
        return result;
    } catch (const std::bad_alloc&) {
        // Covers the loader's run as well as the analysis, and puts the file's name in the
        // message. Other exceptions pass through unchanged.
        throw std::runtime_error("not enough memory to check " + Quoted(path));
    }
}

const char* CheckHelp() {
    return "It runs the program's own loader on FILE as the program finds Data\\model.txt, and exits 0\n"
           "only when the program draws every triangle of the file. It exits 1, with the reason, when the\n"
           "program refuses the file, cannot open it (read-only), draws nothing, zero-fills a short file or\n"
           "stops with a fatal error. Warnings (not closed, winding, normals, outside the view, bytes\n"
           "ignored, a block too large for a 32-bit process) are printed; --strict makes them failures.\n";
}

RunFunction CheckCommand(CLI::App& app) {
    // The flag is written when the command line is parsed, after this function has returned. The
    // shared pointer copied into the returned function keeps the bool alive until then.
    auto strict = std::make_shared<bool>(false);
    AddFlag(app, "--strict", "exit with status 1 when there is any warning", *strict);
    return [strict](const std::vector<std::string>& files, const Io& io) {
        const std::string& path = OneFile(files, "check");
        const CheckResult result = CheckMeshFile(PathFromUtf8(path));
        std::size_t warnings = 0;
        // Findings are printed whatever the verdict, so a file that passes still shows its notes
        // and warnings above the "ok" line.
        for (const CheckFinding& finding : result.findings) {
            io.out << path << ": " << KindName(finding.kind) << ": " << finding.text << '\n';
            warnings += finding.kind == CheckFinding::Kind::warning ? 1 : 0;
        }
        if (result.Passes(*strict)) {
            const std::uint64_t n = result.triangles_drawn;
            io.out << path << ": ok, the program draws "
                   << (n == 1 ? "its 1 triangle" : "all " + std::to_string(n) + " triangles");
            if (warnings > 0) {
                io.out << " (" << CountOf(warnings, "warning", "warnings") << ")";
            }
            io.out << '\n';
            return 0;
        }
        // True only when warnings under --strict are the whole cause. With two warnings and no
        // error, the line ends "with 2 warnings"; when there is an error, its own line has already
        // given the reason.
        if (result.Passes(false)) {
            io.out << path << ": fails under --strict, with " << CountOf(warnings, "warning", "warnings") << '\n';
        }
        return 1;
    };
}

}  // namespace meshtool
