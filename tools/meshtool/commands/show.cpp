// `meshtool show`: the model made into an entry of the user's cache (imported, or copied when it is
// a model file of the program's own, with the ramp beside it), the two files' warnings printed in
// one block, and the program started in the entry and waited for.
//
// An entry is <cache>/cell-shading/models/<name>-<hash>/ holding Data/model.txt, Data/shader.txt
// and show.txt, the record of what was made and what the checks found. The hash covers the model
// file's identity (device, inode, size, time of change), the import options, the ramp's bytes and
// meshtool's own build, so an entry is made again only when one of them changed. It is made in a
// temporary folder beside it and renamed into place whole; of shows racing to make one entry, the
// first rename wins and the others use its entry. What stands at an entry's name and is not a
// folder of this user's with a complete record (a link, a file, a folder cut short) is replaced
// in one step, never followed or written through. The files are the user's own, so the program
// can open model.txt for reading and writing wherever meshtool is installed.
#include "tools/meshtool/commands/show.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tools/meshtool/commands/check.h"
#include "tools/meshtool/commands/import.h"
#include "tools/meshtool/commands/ramp.h"
#include "tools/meshtool/import/pose.h"
#include "tools/meshtool/support/cache_entry.h"
#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/program_start.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// The first line of every record; an entry of another layout is made anew.
constexpr const char* kRecordVersion = "meshtool show entry 1";
constexpr std::uint64_t kRecordLimit = std::uint64_t{1} << 20;
// A ramp this large is hashed by its identity rather than its bytes.
constexpr std::uint64_t kRampBytesHashed = std::uint64_t{1} << 20;
// The checks of the two files run in a child with these limits, whatever the files hold.
constexpr std::chrono::milliseconds kCheckTime{120'000};
// Above this many triangles the program's frame rate on a software renderer is said.
constexpr std::uint64_t kHeavyModel = 500'000;
// Frames a second times triangles, measured for the program on llvmpipe (see bench/show_bench.sh).
constexpr double kFramesTimesTriangles = 4.5e6;
constexpr std::uint32_t kLighterModel = 200'000;

struct ShowArguments {
    std::shared_ptr<ImportArguments> import;
    std::optional<fs::path> ramp;
    bool no_start = false;
};

// One line of the block printed before the window opens.
struct Finding {
    std::string file;  // "model.txt" or "shader.txt"
    std::string kind;  // "error", "warning" or "note"
    std::string text;
};

// What an entry's record holds.
struct Record {
    std::uint64_t model_bytes = 0;
    std::uint64_t triangles = 0;
    std::string ramp_hash;  // of Data/shader.txt as it was written, or "none"
    std::vector<Finding> findings;
};

std::uint64_t Fnv1a(const std::string& bytes, std::uint64_t hash = 0xcbf29ce484222325ull) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string IdentityText(const FileIdentity& id) {
    return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.size) + " " +
           std::to_string(id.modified_ns);
}

// The options as they shape the model the import writes; its limits do not.
std::string ImportOptionsText(const ImportOptions& o) {
    std::ostringstream text;
    text.precision(17);
    text << "normals " << static_cast<int>(o.normals) << " crease " << o.crease_degrees << " fit " << o.fit
         << " radius " << o.radius << " up " << (o.up ? AxisName(*o.up) : "file") << " turn " << o.turn_degrees
         << " max " << o.max_triangles;
    return text.str();
}

// The hash of a ramp's bytes, or of its identity when it is large.
std::string RampHash(const fs::path& ramp) {
    const SmallFile bytes = ReadOwnFile(ramp, kRampBytesHashed);
    if (bytes.ok) return Hex(Fnv1a(bytes.bytes));
    return "identity " + IdentityText(IdentityOf(ramp));
}

// The entry's name: the file's name with every byte but letters, digits, '.', '_' and '-' made
// '_', cut so that the name with its hash stays within NAME_MAX, and not hidden by a leading dot.
std::string EntryName(const std::string& file_name, std::uint64_t hash) {
    constexpr std::size_t kNameMax = 255;
    const std::string suffix = "-" + Hex(hash);
    std::string name;
    for (const char c : file_name) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        name += kept ? c : '_';
    }
    if (!name.empty() && name[0] == '.') name[0] = '_';
    if (name.size() > kNameMax - suffix.size()) name.resize(kNameMax - suffix.size());
    return name + suffix;
}

std::string KindName(CheckFinding::Kind kind) {
    return kind == CheckFinding::Kind::error ? "error" : kind == CheckFinding::Kind::warning ? "warning" : "note";
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// `work` run in a child with the checks' time and memory limits; its messages are findings
// ("kind\ttext"), 't' the triangle count. A child that does not finish is one error.
std::vector<Finding> CheckedInChild(const std::string& file, const std::string& what,
                                    const std::function<void(const ChildChannel&)>& work,
                                    std::uint64_t* triangles = nullptr) {
    std::vector<Finding> findings;
    ChildOptions options;
    options.time_limit = kCheckTime;
    options.on_message = [&](const ChildMessage& message) {
        if (message.type == 't' && triangles != nullptr) {
            *triangles = std::stoull(message.payload);
        } else if (message.type == 'f') {
            const std::size_t tab = message.payload.find('\t');
            findings.push_back({file, message.payload.substr(0, tab), message.payload.substr(tab + 1)});
        }
    };
    const ChildEnding ending = RunInChild(options, [&](const ChildChannel& channel) {
        try {
            work(channel);
        } catch (const std::exception& error) {
            channel.Send('f', std::string("error\t") + OneLine(error.what()));
        }
        return 0;
    });
    if (ending.how == ChildEnding::How::timed_out) {
        findings.push_back({file, "error",
                            "checking " + what + " took longer than " + std::to_string(kCheckTime.count() / 1000) +
                                " s; it is not checked"});
    } else if (ending.how == ChildEnding::How::out_of_memory) {
        findings.push_back({file, "error", MemoryLimitMessage("checking " + what, options.memory_limit)});
    } else if (ending.how != ChildEnding::How::exited || ending.exit_code != 0) {
        findings.push_back({file, "error", "checking " + what + " crashed; it is not checked"});
    }
    return findings;
}

struct ModelCheck {
    std::vector<Finding> findings;
    std::uint64_t triangles = 0;
    bool passes = false;    // the program draws the whole file
    bool has_note = false;  // it looks like a model of another format
};

ModelCheck CheckModel(const fs::path& model) {
    ModelCheck check;
    check.findings = CheckedInChild(
        "model.txt", "the model",
        [&](const ChildChannel& channel) {
            const CheckResult result = CheckMeshFile(model);
            for (const CheckFinding& finding : result.findings) {
                channel.Send('f', KindName(finding.kind) + "\t" + OneLine(finding.text));
            }
            channel.Send('t', std::to_string(result.triangles_drawn));
        },
        &check.triangles);
    check.passes = true;
    for (const Finding& finding : check.findings) {
        check.passes = check.passes && finding.kind != "error";
        check.has_note = check.has_note || finding.kind == "note";
    }
    return check;
}

std::vector<Finding> CheckRamp(const fs::path& ramp) {
    return CheckedInChild("shader.txt", "the ramp", [&](const ChildChannel& channel) {
        for (const std::string& warning : RampFileWarnings(ramp)) channel.Send('f', "warning\t" + OneLine(warning));
    });
}

std::string RecordText(const Record& record) {
    std::string text = std::string(kRecordVersion) + "\nmodel-bytes " + std::to_string(record.model_bytes) +
                       "\ntriangles " + std::to_string(record.triangles) + "\nramp " + record.ramp_hash + "\n";
    for (const Finding& finding : record.findings) {
        text += "finding " + finding.file + " " + finding.kind + " " + finding.text + "\n";
    }
    return text + "end\n";
}

// The record of an entry, when it is complete.
std::optional<Record> ParseRecord(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kRecordVersion) return std::nullopt;
    Record record;
    bool ended = false;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        try {
            if (key == "model-bytes") {
                record.model_bytes = std::stoull(value);
            } else if (key == "triangles") {
                record.triangles = std::stoull(value);
            } else if (key == "ramp") {
                record.ramp_hash = value;
            } else if (key == "finding") {
                const std::size_t second = value.find(' ');
                const std::size_t third = value.find(' ', second + 1);
                if (third == std::string::npos) return std::nullopt;
                record.findings.push_back(
                    {value.substr(0, second), value.substr(second + 1, third - second - 1), value.substr(third + 1)});
            } else if (key == "end") {
                ended = true;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (!ended) return std::nullopt;
    return record;
}

// The record of the entry at `entry` when it is a complete entry of ours, else nothing. Its ramp is
// the user's to edit, replace or remove, and is looked at on its own.
std::optional<Record> ReadEntry(const fs::path& entry) {
    if (EntryAt(entry) != EntryKind::ours || EntryAt(entry / "Data") != EntryKind::ours) return std::nullopt;
    const SmallFile record_text = ReadOwnFile(entry / "show.txt", kRecordLimit);
    if (!record_text.ok) return std::nullopt;
    std::optional<Record> record = ParseRecord(record_text.bytes);
    if (!record || !IsOwnRegularFile(entry / "Data" / "model.txt") ||
        IdentityOf(entry / "Data" / "model.txt").size != record->model_bytes) {
        return std::nullopt;
    }
    return record;
}

// Where the program and the default Data/ are, found from meshtool's own path: an install's
// <prefix>/bin/ and <prefix>/share/cell-shading/Data, or a build tree's build/<preset>/ beside
// tools/meshtool/ and the repository's Data/.
std::optional<fs::path> FirstFile(const std::vector<fs::path>& candidates) {
    std::error_code error;
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, error)) return fs::weakly_canonical(candidate, error);
    }
    return std::nullopt;
}

// The default data of an install, of the build tree, or of the Windows download (Data beside
// meshtool.exe).
fs::path DataBeside(const fs::path& exe_dir, const std::string& name) {
    const std::optional<fs::path> found = FirstFile({exe_dir / "../share/cell-shading/Data" / name,
                                                     exe_dir / "../../../../Data" / name, exe_dir / "Data" / name});
    if (!found) {
        throw std::runtime_error("no default " + name + " beside meshtool (looked in " +
                                 Quoted(exe_dir / "../share/cell-shading/Data") + ", " +
                                 Quoted(exe_dir / "../../../../Data") + " and " + Quoted(exe_dir / "Data") + ")");
    }
    return *found;
}

fs::path ProgramBeside(const fs::path& exe_dir) {
    const std::string program = ProgramFileName("cell-shading");
    const std::optional<fs::path> found = FirstFile({exe_dir / program, exe_dir / "../.." / program});
    if (!found) {
        throw std::runtime_error("no program beside meshtool (looked for " + Quoted(exe_dir / program) + " and " +
                                 Quoted(exe_dir / "../.." / program) + ")");
    }
    return *found;
}

// A file the user names: it must exist and be a regular file (a FIFO or a device would be read for
// ever), and is named by its absolute path from here on.
fs::path UserFile(const std::string& given, const std::string& what) {
    std::error_code error;
    const fs::path path = PathFromUtf8(given);
    if (!fs::exists(path, error)) throw std::runtime_error("no file " + Quoted(path));
    if (fs::is_directory(path, error)) {
        throw std::runtime_error(Quoted(path) + " is a folder, not " + what);
    }
    if (!fs::is_regular_file(path, error)) throw std::runtime_error(Quoted(path) + " is not a regular file");
    return fs::canonical(path);
}

struct Made {
    fs::path entry;
    Record record;
};

// Makes the entry's files in `folder`: the model imported or copied, the ramp copied, both checked
// and the record written last.
Record MakeEntryFiles(const fs::path& folder, const fs::path& model, const std::optional<fs::path>& ramp,
                      const ImportArguments& import_arguments, bool import_options_given, const Io& io) {
    fs::create_directory(folder / "Data");
    const fs::path model_out = folder / "Data" / "model.txt";
    Record record;
    const ModelCheck as_given = CheckModel(model);
    ModelCheck model_check;
    if (as_given.passes) {
        if (import_options_given) {
            io.err << "show: " << Quoted(model)
                   << " is a model file of the program's own; the import options are not used\n";
        }
        CopyIntoNewFile(model, model_out);
        model_check = as_given;
    } else {
        ImportArguments arguments = import_arguments;
        arguments.input = model;
        arguments.output = model_out;
        if (as_given.has_note) {
            Import(arguments, io.out, io.err, io.show_progress);
            model_check = CheckModel(model_out);
        } else {
            // A file of no known format may be one the import reads all the same, or a model file of
            // the program's own that it refuses or reads short: then it is shown as it is, with the
            // check's errors, and the import's reason is left out.
            try {
                Import(arguments, io.out, io.err, io.show_progress);
                model_check = CheckModel(model_out);
            } catch (const UsageError&) {
                throw;
            } catch (const std::runtime_error&) {
                io.err << "show: " << Quoted(model)
                       << " is no format meshtool import reads; it is shown as a model file of the program's own\n";
                CopyIntoNewFile(model, model_out);
                model_check = as_given;
            }
        }
    }
    record.model_bytes = IdentityOf(model_out).size;
    record.triangles = model_check.triangles;
    for (Finding& finding : model_check.findings) {
        // The check's note names the import of the user's file, which show has already tried.
        if (finding.kind != "note") record.findings.push_back(std::move(finding));
    }
    if (ramp) {
        CopyIntoNewFile(*ramp, folder / "Data" / "shader.txt");
        record.ramp_hash = RampHash(folder / "Data" / "shader.txt");
        for (Finding& finding : CheckRamp(folder / "Data" / "shader.txt"))
            record.findings.push_back(std::move(finding));
    } else {
        record.ramp_hash = "none";
    }
    WriteNewFile(folder / "show.txt", RecordText(record));
    return record;
}

// The entry for the model, reused when it is complete, else made and put in place.
Made EntryFor(const fs::path& entry, const fs::path& model, const std::optional<fs::path>& ramp,
              const ImportArguments& import_arguments, bool import_options_given, const Io& io) {
    if (std::optional<Record> record = ReadEntry(entry)) return {entry, *record};
    fs::create_directories(entry.parent_path());
    const EntryKind found = EntryAt(entry);
    if (found == EntryKind::foreign) {
        io.err << "show: " << Quoted(entry)
               << " is not a folder of meshtool's (a link, a file, or another user's); it is replaced, and "
                  "whatever it leads to is left as it is\n";
    } else if (found == EntryKind::ours) {
        io.err << "show: " << Quoted(entry) << " is incomplete or was changed; it is made anew\n";
    }
    // A show ended while it made this entry left its folder; one of today's may still be at work.
    RemoveStaleTemporaries(entry, std::chrono::hours(1));
    const fs::path folder = MakeTemporaryEntry(entry);
    try {
        Record record = MakeEntryFiles(folder, model, ramp, import_arguments, import_options_given, io);
        if (found == EntryKind::missing && !PlaceEntry(folder, entry, false)) {
            // Another show made it meanwhile: its entry is as good as this one.
            if (std::optional<Record> theirs = ReadEntry(entry)) {
                RemoveTree(folder);
                return {entry, *theirs};
            }
            PlaceEntry(folder, entry, true);
        } else if (found != EntryKind::missing) {
            PlaceEntry(folder, entry, true);
        }
        return {entry, record};
    } catch (...) {
        RemoveTree(folder);
        throw;
    }
}

// The block printed before the window opens: the entry, then its findings, one a line.
void PrintFindings(const fs::path& entry, const std::vector<Finding>& findings, std::ostream& err) {
    if (findings.empty()) {
        err << "show: checked " << Utf8FromPath(entry / "Data") << ": no warnings\n";
        return;
    }
    err << "show: checked " << Utf8FromPath(entry / "Data") << ":\n";
    for (const Finding& finding : findings) {
        err << "  Data/" << finding.file << ": " << finding.kind << ": " << finding.text << '\n';
    }
}

int Show(const ShowArguments& arguments, const std::vector<std::string>& files, const Io& io) {
    CheckImportOptions(*arguments.import);
    if (files.size() > 1) throw UsageError("show: expects one model, not '" + files[1] + "' as well");
    const fs::path exe = OwnExecutable();
    const fs::path exe_dir = exe.parent_path();
    const fs::path model = files.empty() ? DataBeside(exe_dir, "model.txt") : UserFile(files[0], "a model");
    const std::optional<fs::path> ramp =
        arguments.ramp
            ? std::optional<fs::path>(UserFile(arguments.ramp->string(), "a ramp"))
            : FirstFile({exe_dir / "../share/cell-shading/Data/shader.txt", exe_dir / "../../../../Data/shader.txt",
                         exe_dir / "Data/shader.txt"});

    const bool import_options_given =
        ImportOptionsText(arguments.import->options) != ImportOptionsText(ImportOptions{});
    const std::string stamp = std::string(kRecordVersion) + "\nmodel " + Utf8FromPath(model) + "\nidentity " +
                              IdentityText(IdentityOf(model)) + "\nimport " +
                              ImportOptionsText(arguments.import->options) + "\nramp " +
                              (ramp ? Utf8FromPath(*ramp) + " " + RampHash(*ramp) : "none") + "\nmeshtool " +
                              (exe.empty() ? "unknown" : IdentityText(IdentityOf(exe))) + "\n";
    const fs::path entry = UserCacheDir() / "cell-shading" / "models" /
                           EntryName(files.empty() ? "default" : Utf8FromPath(model.filename()), Fnv1a(stamp));
    const Made made = EntryFor(entry, model, ramp, *arguments.import, import_options_given, io);

    std::vector<Finding> findings;
    for (const Finding& finding : made.record.findings) {
        if (finding.file == "model.txt") findings.push_back(finding);
    }
    const fs::path entry_ramp = entry / "Data" / "shader.txt";
    std::error_code error;
    if (made.record.ramp_hash == "none" || !fs::exists(entry_ramp, error)) {
        findings.push_back(
            {"shader.txt", "error", "missing: there is no ramp, so the window shows only the background"});
    } else if (RampHash(entry_ramp) != made.record.ramp_hash) {
        // The user's edit of the entry's ramp is theirs: it is kept, and checked as it is now.
        io.err << "show: " << Quoted(entry_ramp)
               << " was edited since it was made; it is kept (--ramp FILE shows another ramp)\n";
        for (Finding& finding : CheckRamp(entry_ramp)) findings.push_back(std::move(finding));
    } else {
        for (const Finding& finding : made.record.findings) {
            if (finding.file == "shader.txt") findings.push_back(finding);
        }
    }
    if (made.record.triangles > kHeavyModel) {
        const double frames = kFramesTimesTriangles / static_cast<double>(made.record.triangles);
        char rate[32];
        std::snprintf(rate, sizeof rate, frames >= 10 ? "%.0f" : "%.1f", frames);
        std::string lighter = "meshtool show --max-triangles " + std::to_string(kLighterModel);
        if (arguments.ramp) lighter += " --ramp " + ShellQuoted(arguments.ramp->string());
        if (!files.empty()) lighter += " " + ShellQuoted(files[0]);
        findings.push_back({"model.txt", "warning",
                            std::to_string(made.record.triangles) +
                                " triangles: on a software renderer (llvmpipe) the program draws about " + rate +
                                " frames a second; a lighter model: " + lighter});
    }
    PrintFindings(entry, findings, io.err);

    if (arguments.no_start) {
        io.out << Utf8FromPath(entry) << '\n';
        return 0;
    }
    const fs::path program = ProgramBeside(exe_dir);
    io.err.flush();
    io.out.flush();
    const ProgramEnding ending = StartAndWait(program, {Utf8FromPath(program)}, entry);
    if (ending.signalled) {
        io.err << "show: the program was ended by " << SignalAbbreviation(ending.signal) << '\n';
        return 128 + ending.signal;
    }
    if (ending.received != 0) return 128 + ending.received;
    if (ending.exit_code == 4) io.err << "show: the program stopped with a fatal run-time error (exit code 4)\n";
    return ending.exit_code;
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789@%+=:,./_-") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

const char* ShowHelp() {
    return "MODEL is any file meshtool import reads, or a model file of the program's own; without MODEL\n"
           "the default model. It is made into an entry of the user's cache, $XDG_CACHE_HOME (else\n"
           "~/.cache)/cell-shading/models/<name>-<hash>/Data/, with the default ramp or --ramp FILE, and\n"
           "made again only when the file, the import options, the ramp or meshtool changed. The warnings\n"
           "and errors check and ramp info find in the two files are printed, then the program beside\n"
           "meshtool runs in the entry; meshtool show ends with its exit code (4 after a fatal run-time\n"
           "error, 128 + N when signal N ended it). A ramp edited in the entry is kept and said so.\n"
           "--no-start makes and checks the entry, prints its folder and starts nothing.\n";
}

RunFunction ShowCommand(CLI::App& app) {
    auto a = std::make_shared<ShowArguments>();
    a->import = AddImportOptions(app);
    AddValue(app, "--ramp", "FILE", "the shade ramp to show the model in (default: the default ramp)",
             [a](const std::string& value) { a->ramp = value; });
    AddFlag(app, "--no-start", "make and check the entry, print its folder, and start nothing", a->no_start);
    return [a](const std::vector<std::string>& files, const Io& io) { return Show(*a, files, io); };
}

}  // namespace meshtool
