// `meshtool import`: its options wired to the checks of IN and OUT, to the reader (a child process
// with a time and a memory limit, which processes and writes the model) and to the atomic file
// that puts it in place.
#include "tools/meshtool/commands/import.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tools/meshtool/import/options.h"
#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/import/reader.h"
#include "tools/meshtool/support/atomic_file.h"
#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/files.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// The range of --memory-limit: from what no model can be read in to far more than a machine has.
constexpr std::uint64_t kLeastMemoryLimit = std::uint64_t{1} << 20;
// 2^20 and 2^40 bytes are the 1M and 1T that ImportHelp names as the range of SIZE, so the
// constants and that text have to change together.
constexpr std::uint64_t kMostMemoryLimit = std::uint64_t{1} << 40;

using Arguments = ImportArguments;

// The choices of --normals and --up.
const std::map<std::string, NormalSource> kNormalSources = {
    {"file", NormalSource::file}, {"smooth", NormalSource::smooth}, {"flat", NormalSource::flat}};

// Serves --up twice in AddImportOptions, as the check of the value and as its conversion, so the
// two cannot disagree about what is accepted.
AxisDirection UpNamed(const std::string& value) {
    const std::optional<AxisDirection> up = ParseUpAxis(value);
    if (!up) throw UsageError("--up takes x, y or z, each with an optional sign (+z, -z), not '" + value + "'");
    return *up;
}

// The two files.
void CheckFiles(Arguments& parsed, const std::vector<std::string>& files) {
    if (files.size() < 2) {
        throw UsageError(files.empty() ? "import: missing the model to read and the file to write"
                                       : "import: missing the file to write");
    }
    // Names the first surplus argument: for `a.obj out.txt extra` it is 'extra'. With both counts
    // ruled out, files[0] and files[1] below are sure to exist.
    if (files.size() > 2) {
        throw UsageError("unexpected argument '" + files[2] + "' after the output file '" + files[1] + "'");
    }
    parsed.input = PathFromUtf8(files[0]);
    parsed.output = PathFromUtf8(files[1]);
}

// Runs before the output is looked at and before a child process is started, so a wrong IN is told
// at once and by its own reason.
void CheckInput(const fs::path& input) {
    std::error_code error;
    // The overload with an error code does not throw. When the path cannot be examined it gives
    // false, and the probe below then reports why the file does not open.
    if (fs::is_directory(input, error)) {
        throw std::runtime_error("cannot read " + Quoted(input) + ": it is a directory");
    }
    const FileToRead file = ProbeFileToRead(input);
    if (!file.opened) {
        throw std::runtime_error("cannot open " + Quoted(input) + " for reading: " + file.error);
    }
    if (!file.regular) {
        throw std::runtime_error("cannot read " + Quoted(input) + ": not a regular file");
    }
}

// The one-line reason of a reader that did not finish, or nothing when it did.
std::string ReaderFailure(const Arguments& arguments, const ReaderOutcome& outcome) {
    // The order of the tests decides which reason is told when several hold. A limit that stopped
    // the child comes before any message the reader left, and a message comes before the test for
    // success, so a reader that reports a failure has failed even if it exits with 0.
    const ChildEnding& ending = outcome.ending;
    if (ending.how == ChildEnding::How::timed_out) {
        std::ostringstream message;
        message << "reading " << Quoted(arguments.input) << " took longer than " << arguments.time_limit
                << " s (--time-limit), stopped";
        return message.str();
    }
    if (ending.how == ChildEnding::How::out_of_memory) {
        return MemoryLimitMessage("reading " + Quoted(arguments.input), arguments.memory_limit);
    }
    if (ending.how == ChildEnding::How::file_too_large) {
        // The only ending here that blames OUT: the child itself writes the model, so a file-size
        // limit strikes there and not in the parent.
        return "cannot write " + Quoted(arguments.output) + ": " + FileSizeLimitReason();
    }
    if (!outcome.failure.empty()) {
        return outcome.failure;
    }
    // All three are needed. A child that exits with 0 without having reported that it is done
    // falls through to the crash messages, so an incomplete model is not put in place.
    if (outcome.done && ending.how == ChildEnding::How::exited && ending.exit_code == 0) {
        return "";
    }
    // Stays empty when the child exited by itself, as with a nonzero code; only a signal adds a
    // reason in brackets.
    std::string how;
    if (ending.how == ChildEnding::How::signalled) {
        // The kernel kills a process that takes more memory than there is with SIGKILL.
        how = " (" + SignalName(ending.signal) +
              (MayBeForWantOfMemory(ending.signal) ? ", perhaps for want of memory)" : ")");
    }
    // Stage 0 is counted with 'r' as reading, and the model library is named. Any other stage is
    // told as a crash of the import as a whole.
    return outcome.stage == 'r' || outcome.stage == 0
               ? "the model library crashed reading " + Quoted(arguments.input) + how
               : "the import of " + Quoted(arguments.input) + " crashed" + how;
}

}  // namespace

// Needs a record from AddImportOptions, whose option pointers are set, and a command line already
// parsed, since count() tells how often an option was given.
void CheckImportOptions(ImportArguments& parsed) {
    parsed.options.fit = !parsed.no_fit;
    // Refuses only an explicit contradiction. `--crease 30 --normals flat` is an error, while
    // `--crease 30` alone passes whatever the default source of normals is.
    if (parsed.crease->count() > 0 && parsed.normals->count() > 0 && parsed.options.normals != NormalSource::smooth) {
        throw UsageError("--crease applies to smooth normals only");
    }
}

// The import of one model: IN and OUT checked before anything is read, the model written by the
// reader into the temporary file, which is put in place once the reader has finished.
int Import(const ImportArguments& arguments, std::ostream& out, std::ostream& err, bool show_progress) {
    CheckInput(arguments.input);
    const OutputFile output = CheckOutputFile(arguments.output);
    // Needs the output already resolved by CheckOutputFile, and must come before the temporary
    // file is made: a model written over its own source would be lost.
    CheckNotInput(output, arguments.input);
    // Must outlive the reader's run, which writes through its descriptor. Each throw below leaves
    // without Commit, and so with OUT as it was.
    AtomicFile temporary(output);
    // Seconds become whole milliseconds, rounded to the nearest: the default 300 gives 300000, and
    // the least value the option takes, 0.01, gives 10, so the limit does not round down to 0.
    const ReaderLimits limits{std::chrono::milliseconds(std::llround(arguments.time_limit * 1000.0)),
                              arguments.memory_limit};
    const ReaderOutcome outcome =
        RunReader(arguments.input, arguments.options, limits, temporary.fd(), err, show_progress);
    const std::string failure = ReaderFailure(arguments, outcome);
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    // Reached only when ReaderFailure found nothing. The summary is printed after it, so a summary
    // on the output means that the file is in place.
    temporary.Commit();
    out << outcome.summary;
    const std::string note = ThroughLinkNote(output);
    if (!note.empty()) {
        out << note << '\n';
    }
    return 0;
}

const char* ImportHelp() {
    return "It reads a model in any format the model library reads (OBJ, STL, PLY, glTF, COLLADA, OFF,\n"
           "FBX, 3DS and more), places every mesh as the scene does, welds equal positions, drops\n"
           "degenerate and repeated triangles, winds each piece counter-clockwise seen from outside and\n"
           "writes it centred with bounding radius 0.55. Normals are the file's own when every one is\n"
           "usable, else made anew, smooth.\n"
           "The model is turned so that its up axis points up (the view's y), and faces the viewer: the\n"
           "axis --up names, else the one the file records (COLLADA up_axis, FBX UpAxis; glTF is y up),\n"
           "else y. --turn then turns it about the vertical axis, seen from above counter-clockwise for\n"
           "positive degrees, and --tilt tips its top towards the viewer (away for negative degrees).\n"
           "The summary's \"turned:\" line says how.\n"
           "PLY triangle strips (a tristrips element) are read by meshtool itself. A file whose header\n"
           "states more vertices, faces or triangles (PLY, binary STL) than were read is refused.\n"
           "OUT is replaced only once the new file is complete; it must be new or a regular file (a link\n"
           "to one is written through) and not IN. SIZE is in bytes, or a whole number with K, M, G or T\n"
           "(powers of 1024): 512M, 2G; from 1M to 1T.\n";
}

// The options write into the record while the command line is parsed, some through references to
// its fields, so it must live that long. The setters that capture `a` share its ownership, and the
// caller holds the returned pointer.
std::shared_ptr<ImportArguments> AddImportOptions(CLI::App& app) {
    auto a = std::make_shared<Arguments>();
    ImportOptions& o = a->options;
    // The option itself is kept, here and for --crease, because the parsed value alone cannot tell
    // a default from a choice. CLI11 runs a check before the setter, so at() is given only names
    // the map holds.
    a->normals =
        AddValue(app, "--normals", "file|smooth|flat", "the file's own, smooth ones made anew, or flat face normals",
                 [a](const std::string& value) { a->options.normals = kNormalSources.at(value); })
            ->check(Reworded(CLI::IsMember(kNormalSources), [](const std::string& value) {
                return "--normals takes file, smooth or flat, not '" + value + "'";
            }));
    a->crease = AddReal(app, "--crease", "DEG", "smooth normals split across edges sharper than DEG", o.crease_degrees,
                        0.0, 180.0);
    CLI::Option* radius = AddReal(app, "--radius", "R", "bounding radius to fit to", o.radius, 0.001, 1000.0);
    // CLI11 makes an exclusion hold both ways, so --radius with --no-fit is refused in either
    // order while parsing, and CheckImportOptions need not test for it.
    radius->excludes(AddFlag(app, "--no-fit", "keep the model's own coordinates", a->no_fit));
    AddValue(app, "--up", "AXIS",
             "the file's axis that points up, x, y or z with an optional sign (default: the file's own, else y)",
             [a](const std::string& value) { a->options.up = UpNamed(value); })
        ->check(ValueCheck(UpNamed));
    AddReal(app, "--turn", "DEG",
            "then turn the model about the vertical axis; positive turns its right side away from the viewer",
            o.turn_degrees, -360.0, 360.0);
    AddReal(app, "--tilt", "DEG", "then tip the model's top towards the viewer", o.tilt_degrees, -90.0, 90.0);
    AddWhole(app, "--max-triangles", "N", "simplify to at most N triangles", o.max_triangles, 1, kImportTriangleLimit);
    AddReal(app, "--time-limit", "S", "give up reading after S seconds", a->time_limit, 0.01, 86400.0);
    // One function both checks and converts the size, as UpNamed does for --up.
    const auto memory_limit = [](const std::string& value) {
        return ReadMemorySize("--memory-limit", value, kLeastMemoryLimit, kMostMemoryLimit);
    };
    AddValue(app, "--memory-limit", "SIZE",
             "give up reading when it needs more memory than SIZE (default 4G, or a quarter of the machine's if less)",
             [a, memory_limit](const std::string& value) { a->memory_limit = memory_limit(value); })
        ->check(ValueCheck(memory_limit));
    return a;
}

RunFunction ImportCommand(CLI::App& app) {
    auto a = AddImportOptions(app);
    // Runs after parsing has filled the record. The options are settled first and the two paths
    // stored next, since Import reads both from the record and checks neither for being missing.
    return [a](const std::vector<std::string>& files, const Io& io) {
        CheckImportOptions(*a);
        CheckFiles(*a, files);
        return Import(*a, io.out, io.err, io.show_progress);
    };
}

}  // namespace meshtool
