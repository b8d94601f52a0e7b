// `meshtool import`: its options wired to the reader (a child process with a time limit, which
// processes and writes the model) and to the temporary file renamed into place.
#include "tools/meshtool/import/import.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/import/processing.h"
#include "tools/meshtool/import/reader.h"
#include "tools/meshtool/import/writer.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// In seconds; --time-limit replaces it with a value from 0.01 to 86400.
constexpr double kDefaultTimeLimit = 300.0;

// Filled in two steps: the option callbacks set the values and flags while the command line is
// parsed, then CheckArguments derives options.fit and the two paths. Import must not see it before
// both have run.
struct Arguments {
    ImportOptions options;
    double time_limit = kDefaultTimeLimit;
    fs::path input;
    fs::path output;
    // The given flags record that an option was used, which its value cannot show: --radius 0.55
    // leaves the same number as no --radius at all, yet must still clash with --no-fit.
    bool radius_given = false;
    bool crease_given = false;
    bool normals_given = false;
    bool no_fit = false;
};

// The choices of --normals and --up.
NormalSource NormalsNamed(const std::string& value) {
    if (value == "file") return NormalSource::file;
    if (value == "smooth") return NormalSource::smooth;
    if (value == "flat") return NormalSource::flat;
    throw UsageError("--normals takes file, smooth or flat, not '" + value + "'");
}

// Turns an axis that ParseUpAxis does not recognise into a usage error, so options.up is only ever
// assigned a parsed direction.
AxisDirection UpNamed(const std::string& value) {
    const std::optional<AxisDirection> up = ParseUpAxis(value);
    if (!up) throw UsageError("--up takes x, y or z, each with an optional sign (+z, -z), not '" + value + "'");
    return *up;
}

// The options that exclude each other, and the two files.
void CheckArguments(Arguments& parsed, const std::vector<std::string>& files) {
    // The command line has only the negative switch, while Fit reads the positive option, so the
    // value is inverted here, before the radius check that uses it.
    parsed.options.fit = !parsed.no_fit;
    if (parsed.radius_given && !parsed.options.fit) {
        throw UsageError("--radius and --no-fit exclude each other");
    }
    // --crease without --normals is accepted: the angle then matters only if MakeNormals ends up
    // making smooth normals. With "--crease 30 --normals flat" it could have no effect, so that
    // pair is refused.
    if (parsed.crease_given && parsed.normals_given && parsed.options.normals != NormalSource::smooth) {
        throw UsageError("--crease applies to smooth normals only");
    }
    if (files.size() < 2) {
        throw UsageError(files.empty() ? "import: missing the model to read and the file to write"
                                       : "import: missing the file to write");
    }
    if (files.size() > 2) {
        throw UsageError("unexpected argument '" + files[2] + "' after the output file '" + files[1] + "'");
    }
    parsed.input = files[0];
    parsed.output = files[1];
}

void CheckInput(const fs::path& input) {
    std::error_code error;
    // Directories are refused first because opening one read-only succeeds, and the check below
    // would then give only the vaguer "not a regular file". With an error code passed in, a
    // missing path yields false instead of an exception, and open then reports the reason.
    if (fs::is_directory(input, error)) {
        throw std::runtime_error("cannot read " + Quoted(input) + ": it is a directory");
    }
    // Without O_NONBLOCK, opening a named pipe that has no writer would block here, before
    // RunReader and its time limit are in play. With it the open returns at once and the file type
    // check refuses the pipe.
    const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + Quoted(input) + " for reading: " + std::strerror(errno));
    }
    struct stat status {};
    // Asked of the open descriptor, not of the path again, so the answer is about the very file
    // that was opened.
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular) {
        throw std::runtime_error("cannot read " + Quoted(input) + ": not a regular file");
    }
}

void CheckOutput(const fs::path& output) {
    std::error_code error;
    // A path such as "models/" ends in a separator and has an empty filename, as has an empty
    // path.
    if (output.filename().empty()) {
        throw std::runtime_error("cannot write " + Quoted(output) + ": not a file name");
    }
    if (fs::is_directory(output, error)) {
        throw std::runtime_error("cannot write " + Quoted(output) + ": it is a directory");
    }
}

// The import of one model: the reader's outcome turned into the file put in place, or into the
// one-line reason.
int Import(const Arguments& arguments, std::ostream& out, std::ostream& err, bool show_progress) {
    // Both paths are checked before the temporary file is made and the reader started, so a
    // mistyped output fails at once and not after a long read.
    CheckInput(arguments.input);
    CheckOutput(arguments.output);
    // The reader writes to this file's descriptor; the output path itself is touched only by the
    // rename at the end, so a failed import leaves an existing output as it was.
    TemporaryFile temporary(arguments.output);
    ReaderOutcome outcome;
    {
        // The block ends the guard's life as soon as the reader returns. Caught is static, so the
        // signal can still be asked for afterwards.
        InterruptGuard guard;
        outcome =
            RunReader(arguments.input, arguments.options, arguments.time_limit, temporary.fd(), err, show_progress);
    }
    if (InterruptGuard::Caught() != 0) {
        // The guard is gone, so the signal now ends the process as it would have.
        temporary.Discard();
        // Discard has to come first: a signal with its default action ends the process here
        // without running destructors. The throw after it is reached only when the signal does not
        // end the process, for example because it is ignored.
        raise(InterruptGuard::Caught());
        throw std::runtime_error("interrupted");
    }
    // The outcomes are tested from the most specific to the least: a time-out or a stated failure
    // gives its own message before the general crash message below is considered.
    if (outcome.timed_out) {
        std::ostringstream message;
        message << "reading " << Quoted(arguments.input) << " took longer than " << arguments.time_limit
                << " s (--time-limit), stopped";
        throw std::runtime_error(message.str());
    }
    if (!outcome.failure.empty()) {
        throw std::runtime_error(outcome.failure);
    }
    // Success needs all three: the reader reported done, it exited by itself, and its code was 0.
    // WEXITSTATUS means something only after WIFEXITED has held, so the order matters.
    if (!outcome.done || !WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
        std::string how;
        // A reader that exited with a nonzero code was not signalled, so `how` stays empty and the
        // message names no cause.
        if (WIFSIGNALED(outcome.status)) {
            // The kernel kills a process that takes more memory than there is with SIGKILL.
            how = " (" + SignalName(WTERMSIG(outcome.status)) +
                  (WTERMSIG(outcome.status) == SIGKILL ? ", perhaps for want of memory)" : ")");
        }
        // The stage decides who is blamed: 'r' or 0 puts the crash on the model library's reading,
        // any other value on the import as a whole.
        throw std::runtime_error(outcome.stage == 'r' || outcome.stage == 0
                                     ? "the model library crashed reading " + Quoted(arguments.input) + how
                                     : "the import of " + Quoted(arguments.input) + " crashed" + how);
    }
    // The only step that puts the model in place; the summary is printed after it, so it never
    // announces a file before the rename was attempted.
    temporary.RenameTo(arguments.output);
    out << outcome.summary;
    return 0;
}

}  // namespace

// The radius 0.55 is written out by hand here and again in the --radius description, so a changed
// default has to be changed in both.
const char* ImportHelp() {
    return "It reads a model in any format the model library reads (OBJ, STL, PLY, glTF, COLLADA, OFF,\n"
           "FBX, 3DS and more), places every mesh as the scene does, welds equal positions, drops\n"
           "degenerate and repeated triangles, winds each piece counter-clockwise seen from outside and\n"
           "writes it centred with bounding radius 0.55. Normals are the file's own when every one is\n"
           "usable, else made anew, smooth.\n"
           "The model is turned so that its up axis points up (the view's y), and faces the viewer: the\n"
           "axis --up names, else the one the file records (COLLADA up_axis, FBX UpAxis; glTF is y up),\n"
           "else y. --turn then turns it about the vertical axis, seen from above counter-clockwise for\n"
           "positive degrees. The summary's \"turned:\" line says how.\n"
           "PLY triangle strips (a tristrips element) are read by meshtool itself. A file whose header\n"
           "states more vertices, faces or triangles (PLY, binary STL) than were read is refused.\n";
}

// The arguments are shared because the callbacks run after this function has returned. Each lambda
// holds its own pointer, and the options bound by reference point into the same object, which the
// returned function keeps alive.
RunFunction ImportCommand(CLI::App& app) {
    auto a = std::make_shared<Arguments>();
    ImportOptions& o = a->options;
    AddValue(app, "--normals", "file|smooth|flat", "the file's own, smooth ones made anew, or flat face normals",
             [a](const std::string& value) {
                 a->normals_given = true;
                 a->options.normals = NormalsNamed(value);
             });
    AddValue(app, "--crease", "DEG", "smooth normals split across edges sharper than DEG (0..180, default 60)",
             [a](const std::string& value) {
                 a->crease_given = true;
                 a->options.crease_degrees = ReadReal("--crease", value, 0.0, 180.0);
             });
    AddValue(app, "--radius", "R", "bounding radius to fit to (0.001..1000, default 0.55)",
             [a](const std::string& value) {
                 a->radius_given = true;
                 a->options.radius = ReadReal("--radius", value, 0.001, 1000.0);
             });
    AddFlag(app, "--no-fit", "keep the model's own coordinates", a->no_fit);
    AddValue(app, "--up", "AXIS",
             "the file's axis that points up, x, y or z with an optional sign (default: the file's own, else y)",
             [a](const std::string& value) { a->options.up = UpNamed(value); });
    AddReal(app, "--turn", "DEG",
            "then turn the model about the vertical axis; positive turns its right side away from the viewer",
            o.turn_degrees, -360.0, 360.0);
    AddWhole(app, "--max-triangles", "N", "simplify to at most N triangles", o.max_triangles, 1, kImportTriangleLimit);
    AddReal(app, "--time-limit", "S", "give up reading after S seconds", a->time_limit, 0.01, 86400.0);
    // Runs once parsing is over, so the checks on option pairs do not depend on the order in which
    // the options were typed.
    return [a](const std::vector<std::string>& files, const Io& io) {
        CheckArguments(*a, files);
        return Import(*a, io.out, io.err, io.show_progress);
    };
}

}  // namespace meshtool
