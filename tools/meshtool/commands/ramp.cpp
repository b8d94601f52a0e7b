// `meshtool ramp make` writes a shade ramp file; `meshtool ramp info` runs the program's own ramp
// loader on a file and lists the 32 entries it reads, with warnings about what the file's text
// does to them.
#include "tools/meshtool/commands/ramp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "data/shade_ramp_loader.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/program/loaders.h"
#include "tools/meshtool/support/atomic_file.h"
#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"
#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

constexpr int kEntries = 32;
// The grey the program clears the window to, behind the model; an entry this close to it paints
// surfaces that cannot be told from the background.
constexpr double kBackgroundGrey = 0.7;
constexpr double kBackgroundNear = 0.05;

// The shortest text that reads back as the same double, with a fraction part always shown.
std::string GreyText(double grey) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, grey);
    std::string text(buffer, error == std::errc{} ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string FloatText(float value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc{} ? end : buffer);
}

// The 8-bit grey the program shows for an entry: OpenGL clamps a float texel to 0..1.
std::string ShownGrey(float value) {
    if (std::isnan(value)) return "?";
    const float clamped = std::min(1.0f, std::max(0.0f, value));
    return std::to_string(std::lround(clamped * 255.0f));
}

// Where entry k paints: the program picks texel floor(32 cos a) for the angle a between a turned
// normal and the light, and texel 0 for every angle beyond 90 degrees.
std::string AngleRange(int k) {
    const auto degrees = [](double cosine) { return std::acos(cosine) * 180.0 / std::numbers::pi; };
    char text[48];
    if (k == 0) {
        std::snprintf(text, sizeof text, "%.1f and more", degrees(1.0 / kEntries));
    } else {
        std::snprintf(text, sizeof text, "%.1f - %.1f", degrees(static_cast<double>(k + 1) / kEntries),
                      degrees(static_cast<double>(k) / kEntries));
    }
    return text;
}

// The text behind each entry, found by consuming the file as the program does: blanks before a
// number, the number, then the rest of the line up to a CR (a lone LF does not end a line).
struct EntryText {
    int line = 0;             // as an editor counts lines, from 1
    bool has_number = false;  // the number holds a digit before its exponent
    bool at_end = false;      // nothing but blanks was left: the entry is the end of the file
    std::string shown;        // the line from the number on, as an editor shows it, blanks trimmed at its end
    bool text_after = false;  // the line holds more than the number
    std::string after;        // that text, blanks trimmed
};

struct RampText {
    std::vector<EntryText> entries;
    std::size_t consumed = 0;           // the bytes the program's loader consumes reading these entries
    std::uint64_t lone_line_feeds = 0;  // among those bytes
};

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Text from `begin` to `end` as a warning quotes it: at most 60 characters, then "...".
std::string Excerpt(const std::string& text, std::size_t begin, std::size_t end) {
    constexpr std::size_t kLongest = 60;
    return end - begin <= kLongest ? text.substr(begin, end - begin) : text.substr(begin, kLongest) + "...";
}

// The entries of `text` as the program's loader reads them, each byte's part of its entry told by
// the loader's own NextRampTextPart.
RampText ScanRampText(const std::string& text) {
    RampText scan;
    // Lines counted so far, up to `counted`; positions only move forward.
    int line = 1;
    std::size_t counted = 0;
    const auto line_of = [&](std::size_t at) {
        for (; counted < at; ++counted) {
            const char c = text[counted];
            if (c == '\n' || (c == '\r' && (counted + 1 >= text.size() || text[counted + 1] != '\n'))) ++line;
        }
        return line;
    };
    std::size_t at = 0;
    // Whether the byte at `at` is of part `part` when it follows one of part `before`.
    const auto next_is = [&](RampTextPart before, RampTextPart part) {
        return at < text.size() && NextRampTextPart(before, static_cast<unsigned char>(text[at])) == part;
    };
    while (static_cast<int>(scan.entries.size()) < kEntries && at < text.size()) {
        EntryText entry;
        while (next_is(RampTextPart::blank, RampTextPart::blank)) ++at;
        entry.line = line_of(at);
        entry.at_end = at == text.size();
        const std::size_t start = at;
        for (RampTextPart part = RampTextPart::blank; at < text.size(); ++at) {
            part = NextRampTextPart(part, static_cast<unsigned char>(text[at]));
            if (part >= RampTextPart::rest_of_line) break;
            entry.has_number = entry.has_number || part == RampTextPart::digit || part == RampTextPart::fraction_digit;
        }
        const std::size_t number_end = at;
        while (next_is(RampTextPart::rest_of_line, RampTextPart::rest_of_line)) ++at;
        // What an editor shows on the entry's line, blanks trimmed at its end, and whether anything
        // follows the number there; warnings quote the start of a long line only.
        std::size_t shown_end = std::min(text.find('\n', start), at);
        while (shown_end > start && IsTrimmed(text[shown_end - 1])) --shown_end;
        entry.shown = Excerpt(text, start, shown_end);
        entry.text_after = shown_end > number_end;
        std::size_t after = std::min(number_end, shown_end);
        while (after < shown_end && IsTrimmed(text[after])) ++after;
        entry.after = Excerpt(text, after, shown_end);
        if (at < text.size()) ++at;
        if (next_is(RampTextPart::carriage_return, RampTextPart::line_feed)) ++at;
        scan.entries.push_back(entry);
    }
    scan.consumed = at;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++scan.lone_line_feeds;
    }
    return scan;
}

std::ifstream OpenRampFile(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw std::runtime_error("cannot read " + Quoted(path) + ": it is a directory");
    }
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error)) {
        throw std::runtime_error("cannot read " + Quoted(path) + ": not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + Quoted(path) + " for reading");
    return in;
}

// The part of the file the program's loader consumes: its first 32 entries, each with the rest of
// its line and its line end, or the whole file when it holds fewer. Read in blocks that double in
// size, so a large file is never held whole and a long line costs no more than its length.
std::string ReadLoadedPart(std::ifstream& in, const std::filesystem::path& path) {
    std::string text;
    std::size_t block = std::size_t{64} << 10;
    bool line_ended_before = false;
    for (;;) {
        const std::size_t had = text.size();
        text.resize(had + block);
        in.read(text.data() + had, static_cast<std::streamsize>(block));
        text.resize(had + static_cast<std::size_t>(in.gcount()));
        if (in.bad()) throw std::runtime_error("cannot read " + Quoted(path));
        if (!in) return text;
        // Only a CR ends an entry, so the scan is made again only when one arrived in this block or
        // the last (whose line end may need a byte of this one): a long line is scanned once. The
        // scan has to stop short of what is held, or the next bytes could still change its end.
        const bool line_ended = std::memchr(text.data() + had, '\r', text.size() - had) != nullptr;
        if (line_ended || line_ended_before) {
            const RampText scan = ScanRampText(text);
            if (static_cast<int>(scan.entries.size()) == kEntries && scan.consumed < text.size()) {
                text.resize(scan.consumed);
                return text;
            }
        }
        line_ended_before = line_ended;
        block = std::min(block * 2, std::size_t{64} << 20);
    }
}

// One warning for the entries within 0.05 of the background grey, or nothing: `values` are the
// entries read, `lines[k]` the line of entry k or 0 when it is not known. Entries in a row with
// one value on lines in a row are named together: "entries 21 to 27 (lines 22 to 28) 0.7".
std::optional<std::string> BackgroundGreyWarning(const std::vector<float>& values, const std::vector<int>& lines) {
    const auto near = [&](std::size_t k) { return std::abs(values[k] - kBackgroundGrey) <= kBackgroundNear; };
    const auto line = [&](std::size_t k) { return k < lines.size() ? lines[k] : 0; };
    std::vector<std::string> runs;
    std::size_t entries = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!near(k)) continue;
        std::size_t last = k;
        while (last + 1 < values.size() && values[last + 1] == values[k] && line(k) > 0 &&
               line(last + 1) == line(last) + 1) {
            ++last;
        }
        const bool one = last == k;
        std::string run =
            (one ? "entry " : "entries ") + std::to_string(k) + (one ? "" : " to " + std::to_string(last));
        if (line(k) > 0) {
            run += (one ? " (line " : " (lines ") + std::to_string(line(k)) +
                   (one ? "" : " to " + std::to_string(line(last))) + ")";
        }
        runs.push_back(run + " " + FloatText(values[k]));
        entries += last - k + 1;
        k = last;
    }
    if (runs.empty()) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == runs.size() ? " and " : ", ") + runs[i];
    }
    const bool one = entries == 1;
    return text + (one ? " is" : " are") + " within " + GreyText(kBackgroundNear) + " of the background grey " +
           GreyText(kBackgroundGrey) + ": the surfaces " + (one ? "it paints" : "they paint") +
           " vanish into the background";
}

std::vector<std::string> RampWarnings(const RampLoad& load, const RampText& scan) {
    std::vector<std::string> warnings;
    const int read = load.EntriesWritten();
    if (scan.lone_line_feeds > 0) {
        std::string text = CountOf(scan.lone_line_feeds, "line ends", "lines end") +
                           " in a lone LF, which does not end a line for the program: it skips everything from "
                           "there to the next CR with the line before";
        if (read == 1) {
            text += "; it reads only entry 0 and the other 31 show black, which paints the model solid black";
        }
        warnings.push_back(text + " (save the file with CR LF line ends; meshtool ramp make writes them)");
    }
    if (read < kEntries) {
        warnings.push_back(
            read == 0
                ? "the file holds no entry: all 32 show black"
                : "only " + CountOf(static_cast<std::uint64_t>(read), "entry is", "entries are") + " in the file: " +
                      (read == kEntries - 1 ? "entry 31 shows" : "entries " + std::to_string(read) + " to 31 show") +
                      " black");
    }
    for (int k = 0; k < read; ++k) {
        const float value = *load.entries[static_cast<std::size_t>(k)];
        const EntryText* text =
            k < static_cast<int>(scan.entries.size()) ? &scan.entries[static_cast<std::size_t>(k)] : nullptr;
        const std::string where = text ? "entry " + std::to_string(k) + " (line " + std::to_string(text->line) + ")"
                                       : "entry " + std::to_string(k);
        if (text && text->at_end) {
            warnings.push_back("entry " + std::to_string(k) +
                               " comes from the blank lines at the end of the file, which the program reads as one "
                               "more entry of 0");
        } else if (text && !text->has_number) {
            warnings.push_back(where + " '" + text->shown + "' is no number; the program reads 0");
        } else if (text && text->text_after) {
            warnings.push_back(where + " '" + text->shown + "': the program reads " + FloatText(value) +
                               " and ignores '" + text->after + "'");
        }
        if (!(value >= 0.0f && value <= 1.0f)) {
            warnings.push_back(where + " is " + FloatText(value) + ", outside 0..1; it shows as grey " +
                               ShownGrey(value) + " of 255");
        }
    }
    std::vector<float> values;
    std::vector<int> lines;
    for (int k = 0; k < read; ++k) {
        values.push_back(*load.entries[static_cast<std::size_t>(k)]);
        lines.push_back(k < static_cast<int>(scan.entries.size()) ? scan.entries[static_cast<std::size_t>(k)].line : 0);
    }
    if (const std::optional<std::string> warning = BackgroundGreyWarning(values, lines)) warnings.push_back(*warning);
    return warnings;
}

int RampMake(const std::optional<std::string>& bands_text, const std::vector<std::string>& files) {
    if (files.empty()) throw UsageError("ramp make: missing the output file");
    if (files.size() > 1)
        throw UsageError("unexpected argument '" + files[1] + "' after the output file '" + files[0] + "'");
    const std::string& output = files[0];
    std::vector<RampBand> bands = DefaultBands();
    if (bands_text) {
        try {
            bands = ParseBands(*bands_text);
        } catch (const std::invalid_argument& error) {
            throw UsageError(std::string("--bands: ") + error.what());
        }
    }
    const std::string text = MakeRampText(bands);
    WriteFileAtomically(PathFromUtf8(output), std::vector<std::uint8_t>(text.begin(), text.end()));
    return 0;
}

// The entries the program's loader reads from the file and the text behind them. Throws
// std::runtime_error when the file cannot be read or the program cannot open or read it.
std::pair<RampLoad, RampText> LoadRamp(const std::filesystem::path& path) {
    std::ifstream in = OpenRampFile(path);
    RampLoad load = LoadShadeRampAsProgram(path);
    if (load.run.ending != ProgramRun::Ending::returned) {
        throw std::runtime_error("the program's ramp loader " + DescribeEnding(load.run, kRampLoadLimit) + " on " +
                                 Quoted(path));
    }
    if (!load.opened) {
        throw std::runtime_error("the program cannot open " + Quoted(path) +
                                 ": it shows the plain grey background and no model");
    }
    return {std::move(load), ScanRampText(ReadLoadedPart(in, path))};
}

int RampInfo(bool strict, const std::vector<std::string>& files, std::ostream& out) {
    const std::filesystem::path path = PathFromUtf8(OneFile(files, "ramp info"));
    const auto [load, scan] = LoadRamp(path);
    out << "file: " << Utf8FromPath(path) << '\n';
    out << "entries read: " << load.EntriesWritten() << " of " << kEntries << '\n';
    out << "entry  value        grey  line  angle to the light (degrees)\n";
    for (int k = 0; k < kEntries; ++k) {
        const std::optional<float>& value = load.entries[static_cast<std::size_t>(k)];
        char row[160];
        if (value) {
            const std::string line = k < static_cast<int>(scan.entries.size())
                                         ? std::to_string(scan.entries[static_cast<std::size_t>(k)].line)
                                         : "";
            std::snprintf(row, sizeof row, "%5d  %-11s %5s  %4s  %s\n", k, FloatText(*value).c_str(),
                          ShownGrey(*value).c_str(), line.c_str(), AngleRange(k).c_str());
        } else {
            std::snprintf(row, sizeof row, "%5d  %-11s %5s  %4s  %s\n", k, "(not read)", "0", "-",
                          AngleRange(k).c_str());
        }
        out << row;
    }
    const std::vector<std::string> warnings = RampWarnings(load, scan);
    for (const std::string& warning : warnings) out << "warning: " << warning << '\n';
    if (strict && !warnings.empty()) {
        out << "fails under --strict, with " << CountOf(warnings.size(), "warning", "warnings") << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> RampFileWarnings(const std::filesystem::path& path) {
    const auto [load, scan] = LoadRamp(path);
    return RampWarnings(load, scan);
}

std::vector<RampBand> DefaultBands() { return {{0.2, 0}, {0.45, 0}, {0.85, 0}, {1.0, 0}}; }

std::vector<RampBand> ParseBands(const std::string& text) {
    std::vector<RampBand> bands;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t colon = item.find(':');
        const std::optional<double> grey = ParseReal(item.substr(0, colon));
        if (!grey) throw std::invalid_argument("'" + item.substr(0, colon) + "' is not a grey level");
        if (*grey < 0.0 || *grey > 1.0)
            throw std::invalid_argument("grey " + item.substr(0, colon) + " is outside 0..1");
        RampBand band{*grey, 0};
        if (colon != std::string::npos) {
            const std::string width = item.substr(colon + 1);
            const std::optional<std::int64_t> entries = ParseWhole(width);
            if (!entries || *entries < 1 || *entries > kEntries) {
                throw std::invalid_argument("'" + width + "' is not a number of entries (1..32)");
            }
            band.entries = static_cast<int>(*entries);
        }
        bands.push_back(band);
        if (comma == text.size()) break;
        start = comma + 1;
    }
    if (bands.size() > static_cast<std::size_t>(kEntries)) throw std::invalid_argument("more than 32 bands");
    int widths = 0;
    int given = 0;
    for (const RampBand& band : bands) {
        widths += band.entries;
        given += band.entries > 0 ? 1 : 0;
    }
    if (given != 0 && given != static_cast<int>(bands.size())) {
        throw std::invalid_argument("give a number of entries for every band or for none");
    }
    if (given != 0 && widths != kEntries) {
        throw std::invalid_argument("the numbers of entries add up to " + std::to_string(widths) + ", not 32");
    }
    return bands;
}

std::string MakeRampText(const std::vector<RampBand>& bands) {
    std::string text;
    const int count = static_cast<int>(bands.size());
    std::size_t band = 0;
    int used = 0;  // entries the current band has taken, when bands have widths
    for (int k = 0; k < kEntries; ++k) {
        if (bands[0].entries == 0) {
            band = static_cast<std::size_t>(k * count / kEntries);
        } else if (used == bands[band].entries) {
            ++band;
            used = 0;
        }
        ++used;
        text += GreyText(bands[band].grey) + "\r\n";
    }
    return text;
}

const char* RampMakeHelp() {
    return "It writes 32 lines with CR LF line ends, entry 0 (surfaces turned away from the light) first.\n"
           "--bands lists the greys (0..1) from dark to light, spread evenly over the 32 entries; G:N\n"
           "gives a band N entries, the Ns adding up to 32.\n";
}

const char* RampInfoHelp() {
    return "It runs the program's own ramp loader on FILE and lists the 32 entries it reads, the grey\n"
           "each shows and where it paints, and warns about lone LF line ends, fewer than 32 entries,\n"
           "values outside 0..1, text that is no number and greys within 0.05 of the background's 0.7;\n"
           "--strict makes each warning a failure.\n";
}

RunFunction RampCommand(CLI::App&) {
    return [](const std::vector<std::string>& files, const Io&) -> int {
        if (files.empty()) throw UsageError("ramp: missing make or info");
        throw UsageError("unknown ramp command '" + files[0] + "' (make or info)");
    };
}

RunFunction RampMakeCommand(CLI::App& app) {
    auto bands = std::make_shared<std::optional<std::string>>();
    AddValue(app, "--bands", "G1,G2,...", "the greys from dark to light (default 0.2,0.45,0.85,1.0)",
             [bands](const std::string& text) { *bands = text; });
    return [bands](const std::vector<std::string>& files, const Io&) { return RampMake(*bands, files); };
}

RunFunction RampInfoCommand(CLI::App& app) {
    auto strict = std::make_shared<bool>(false);
    AddFlag(app, "--strict", "exit with status 1 when there is any warning", *strict);
    return [strict](const std::vector<std::string>& files, const Io& io) { return RampInfo(*strict, files, io.out); };
}

}  // namespace meshtool
