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
#include "tools/meshtool/support/files.h"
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
    std::uint64_t line = 0;   // as an editor counts lines, from 1
    bool has_number = false;  // the number holds a digit before its exponent
    bool at_end = false;      // nothing but blanks was left: the entry is the end of the file
    std::string shown;        // the line from the number on, as an editor shows it, blanks trimmed at its end
    bool text_after = false;  // the line holds more than the number
    std::string after;        // that text, blanks trimmed
    // Where the loader's reading of the entry begins, where its number begins and ends, and where
    // its line ends: the CR, or the end of the text read.
    std::uint64_t begin = 0;
    std::uint64_t number_begin = 0;
    std::uint64_t number_end = 0;
    std::uint64_t line_end = 0;
};

struct RampText {
    std::vector<EntryText> entries;
    std::uint64_t consumed = 0;         // the bytes the program's loader consumes reading these entries
    std::uint64_t lone_line_feeds = 0;  // among those bytes
};

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// The start of a text as a warning quotes it: at most 60 characters, then "...". The scan keeps
// one character more than it shows, to tell whether there are more.
constexpr std::size_t kQuoted = 60;
std::string Excerpt(const std::string& kept, std::uint64_t length) {
    return length <= kQuoted ? kept.substr(0, static_cast<std::size_t>(length)) : kept.substr(0, kQuoted) + "...";
}

// The entries of a ramp file's text as the program's loader reads them, each byte's part of its
// entry told by the loader's own NextRampTextPart. The text is given a block at a time and never
// held: an entry keeps only the first characters of its line, so a file of any size is scanned
// in the memory of its blocks.
class RampTextScan {
public:
    // Takes bytes from the front of `bytes` until the loader would stop consuming; returns how many.
    std::size_t Take(const char* bytes, std::size_t size) {
        std::size_t i = 0;
        while (i < size && !Done()) {
            if (state_ == State::rest && bytes[i] != '\r') {
                i += TakeRestOfLine(bytes + i, size - i);
            } else {
                i += TakeByte(bytes[i]) ? 1 : 0;
            }
        }
        return i;
    }
    // The loader has read its 32 entries: it consumes no more.
    bool Done() const { return state_ == State::done; }
    std::uint64_t Position() const { return position_; }
    // The text ends here.
    RampText Finish() && {
        if (state_ == State::blank && position_ > entry_.begin) {
            entry_.line = line_ + (pending_cr_ ? 1 : 0);
            entry_.at_end = true;
            entry_.number_begin = entry_.number_end = entry_.line_end = position_;
            text_.entries.push_back(entry_);
        } else if (state_ == State::number || state_ == State::rest) {
            if (state_ == State::number) entry_.number_end = position_;
            EndEntry();
        }
        text_.consumed = position_;
        return std::move(text_);
    }

private:
    enum class State { blank, number, rest, after_cr, done };

    void Consume(char c) {
        if (pending_cr_ && c != '\n') ++line_;
        pending_cr_ = c == '\r';
        if (c == '\n') {
            ++line_;
            if (previous_ != '\r') ++text_.lone_line_feeds;
        }
        previous_ = c;
        ++position_;
    }

    // The part of the line an editor shows, from the number on, up to its first LF.
    void TakeShown(char c) {
        if (c == '\n') {
            shown_over_ = true;
            return;
        }
        if (shown_kept_.size() <= kQuoted) shown_kept_ += c;
        if (!IsTrimmed(c)) {
            shown_end_ = position_ + 1;
            if (state_ == State::rest && !after_begin_) after_begin_ = position_;
        }
        if (after_begin_ && after_kept_.size() <= kQuoted) after_kept_ += c;
    }

    void EndEntry() {
        entry_.line_end = position_;
        entry_.shown = Excerpt(shown_kept_, shown_end_ - entry_.number_begin);
        entry_.text_after = shown_end_ > entry_.number_end;
        if (after_begin_ && *after_begin_ < shown_end_) entry_.after = Excerpt(after_kept_, shown_end_ - *after_begin_);
        text_.entries.push_back(entry_);
    }

    void StartEntry() {
        entry_ = EntryText{};
        entry_.begin = position_;
        part_ = RampTextPart::blank;
        shown_kept_.clear();
        after_kept_.clear();
        after_begin_.reset();
        shown_over_ = false;
        state_ = State::blank;
    }

    // One byte through the states; false when it belongs to no entry the loader reads.
    bool TakeByte(char c) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::blank:
                if (NextRampTextPart(RampTextPart::blank, byte) == RampTextPart::blank) break;
                entry_.line = line_ + (pending_cr_ ? 1 : 0);
                entry_.number_begin = position_;
                shown_end_ = position_;
                state_ = State::number;
                [[fallthrough]];
            case State::number:
                part_ = NextRampTextPart(part_, byte);
                if (part_ < RampTextPart::rest_of_line) {
                    entry_.has_number = entry_.has_number || part_ == RampTextPart::digit ||
                                        part_ == RampTextPart::fraction_digit;
                    TakeShown(c);
                    break;
                }
                entry_.number_end = position_;
                state_ = State::rest;
                [[fallthrough]];
            case State::rest:
                if (c == '\r') {
                    EndEntry();
                    state_ = State::after_cr;
                } else if (!shown_over_) {
                    TakeShown(c);
                }
                break;
            case State::after_cr:
                if (c == '\n') {
                    Consume(c);
                    NextEntry();
                    return true;
                }
                NextEntry();
                return Done() ? false : TakeByte(c);
            case State::done:
                return false;
        }
        Consume(c);
        return true;
    }

    void NextEntry() {
        if (text_.entries.size() == kEntries) {
            state_ = State::done;
        } else {
            StartEntry();
        }
    }

    // The rest of a line at once, up to its CR or the end of the block: what follows what a
    // warning quotes only moves the line's trimmed end and counts line feeds.
    std::size_t TakeRestOfLine(const char* bytes, std::size_t size) {
        const char* cr = static_cast<const char*>(std::memchr(bytes, '\r', size));
        const std::size_t length = cr ? static_cast<std::size_t>(cr - bytes) : size;
        std::size_t i = 0;
        for (; i < length && !shown_over_ && (shown_kept_.size() <= kQuoted || after_kept_.size() <= kQuoted); ++i) {
            TakeShown(bytes[i]);
            Consume(bytes[i]);
        }
        if (i == length) return i;
        // Here the quoted characters are kept: only the last one no blank before the first LF counts.
        const char* lf = shown_over_ ? nullptr : static_cast<const char*>(std::memchr(bytes + i, '\n', length - i));
        const std::size_t shown = lf ? static_cast<std::size_t>(lf - bytes) : shown_over_ ? i : length;
        for (std::size_t k = shown; k > i; --k) {
            if (!IsTrimmed(bytes[k - 1])) {
                shown_end_ = position_ + (k - i);
                break;
            }
        }
        // No CR comes before these bytes on the line, so each LF in them is a lone one and a line end.
        const char* end = bytes + length;
        const char* first = shown_over_ ? static_cast<const char*>(std::memchr(bytes + i, '\n', length - i)) : lf;
        std::uint64_t feeds = 0;
        for (const char* at = first; at != nullptr;
             at = static_cast<const char*>(std::memchr(at + 1, '\n', static_cast<std::size_t>(end - at - 1)))) {
            ++feeds;
        }
        shown_over_ = shown_over_ || lf != nullptr;
        line_ += feeds;
        text_.lone_line_feeds += feeds;
        previous_ = bytes[length - 1];
        position_ += length - i;
        return length;
    }

    State state_ = State::blank;
    RampTextPart part_ = RampTextPart::blank;
    RampText text_;
    EntryText entry_;
    std::uint64_t position_ = 0;
    std::uint64_t line_ = 1;
    bool pending_cr_ = false;  // the last byte was a CR, a line end unless an LF follows
    char previous_ = '\0';
    std::string shown_kept_;  // the first characters from the number on
    std::string after_kept_;  // the first characters after the number and its blanks
    std::uint64_t shown_end_ = 0;  // after the last character shown that is no blank
    std::optional<std::uint64_t> after_begin_;
    bool shown_over_ = false;  // the line's first LF has passed
};

// Sizes and positions the program's 32-bit calls give wrap at 4 GiB.
constexpr std::uint64_t kSizeWrap = std::uint64_t{1} << 32;

// The file's text scanned from its start as the loader consumes it, a block at a time, up to
// `limit` bytes. `stop(scan)`, asked after each block, may end the scan early; the text then
// ends where the scan stopped.
template <typename Stop>
RampText ScanRampFile(std::ifstream& in, const std::filesystem::path& path, std::uint64_t limit, const Stop& stop) {
    RampTextScan scan;
    std::vector<char> block(std::size_t{1} << 20);
    in.clear();
    in.seekg(0);
    while (!scan.Done() && scan.Position() < limit && !stop(scan)) {
        const std::uint64_t wanted = std::min<std::uint64_t>(block.size(), limit - scan.Position());
        in.read(block.data(), static_cast<std::streamsize>(wanted));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) throw std::runtime_error("cannot read " + Quoted(path));
        const std::size_t taken = scan.Take(block.data(), got);
        // The scan stops consuming only when it is done; the bytes it left are not needed.
        if (taken < got || got < wanted) break;
    }
    return std::move(scan).Finish();
}

RampText ScanRampFile(std::ifstream& in, const std::filesystem::path& path, std::uint64_t limit) {
    return ScanRampFile(in, path, limit, [](const RampTextScan&) { return false; });
}

// How the loader's reading ends on a file of 4 GiB or more. Its size query gives only the size's
// low 32 bits, `seen`. It reads through a buffer of 128 bytes and asks for the size and its
// position whenever the buffer is used up, except within a number; on a file this large every
// read fills the buffer, so it asks at multiples of 128, and once at the file's end. The file
// ends for it where the position it asks for equals `seen`, so only where `seen` is such a
// multiple; a position of 4 GiB or more does not fit the 32-bit query, which fails with
// ERROR_INVALID_PARAMETER, a fatal error.
struct WrappedEnd {
    enum class How { entries_read, at_seen_size, position_fails };
    How how = How::entries_read;
    std::uint64_t at = 0;  // where it stops
};

constexpr std::uint64_t kLoaderBuffer = 128;
constexpr std::int32_t kPositionDoesNotFit = 87;  // ERROR_INVALID_PARAMETER

WrappedEnd EndOnWrappedSize(const RampText& scan, std::uint64_t file_size) {
    const std::uint64_t seen = file_size % kSizeWrap;
    // The positions, in order, where the loader asks: from an entry's start to its number's, and
    // from after its number to after its CR, as far as the scan went.
    for (const EntryText& entry : scan.entries) {
        const std::uint64_t parts[2][2] = {{entry.begin, entry.number_begin},
                                           {entry.number_end + 1, std::min(entry.line_end + 1, scan.consumed)}};
        for (const auto& [low, high] : parts) {
            if (seen % kLoaderBuffer == 0 && low <= seen && seen <= high) return {WrappedEnd::How::at_seen_size, seen};
            const std::uint64_t wide = std::max(low, kSizeWrap);
            const std::uint64_t asked = std::min((wide + kLoaderBuffer - 1) / kLoaderBuffer * kLoaderBuffer, file_size);
            if (low <= asked && asked <= high) return {WrappedEnd::How::position_fails, asked};
        }
    }
    // Short of its 32 entries at the file's end, it asks there, even after a number.
    if (scan.entries.size() < kEntries && scan.consumed == file_size) {
        return {WrappedEnd::How::position_fails, file_size};
    }
    return {WrappedEnd::How::entries_read, scan.consumed};
}

// "7 bytes, its size of 4294967303 bytes modulo 4 GiB (...)": the size the program reads, for a message.
std::string SeenSize(std::uint64_t file_size) {
    return CountOf(file_size % kSizeWrap, "byte", "bytes") + ", its size of " + std::to_string(file_size) +
           " bytes modulo 4 GiB (the 32-bit program asks only for the size's low 32 bits)";
}

// One warning for the entries within 0.05 of the background grey, or nothing: `values` are the
// entries read, `lines[k]` the line of entry k or 0 when it is not known. Entries in a row with
// one value on lines in a row are named together: "entries 21 to 27 (lines 22 to 28) 0.7".
std::optional<std::string> BackgroundGreyWarning(const std::vector<float>& values,
                                                 const std::vector<std::uint64_t>& lines) {
    const auto near = [&](std::size_t k) { return std::abs(values[k] - kBackgroundGrey) <= kBackgroundNear; };
    const auto line = [&](std::size_t k) { return k < lines.size() ? lines[k] : std::uint64_t{0}; };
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

std::vector<std::string> RampWarnings(const RampLoad& load, const RampText& scan, std::uint64_t file_size) {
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
        const std::string black =
            read == 0 ? "all 32 show"
                      : read == kEntries - 1 ? "entry 31 shows" : "entries " + std::to_string(read) + " to 31 show";
        const std::string entries = CountOf(static_cast<std::uint64_t>(read), "entry", "entries");
        if (file_size >= kSizeWrap) {
            warnings.push_back("the program reads the file's size as " + SeenSize(file_size) +
                               ", and the file ends for it there: it reads " + (read == 0 ? "no entry" : entries) +
                               ", and " + black + " black");
        } else {
            warnings.push_back(read == 0 ? "the file holds no entry: " + black + " black"
                                         : "only " + CountOf(static_cast<std::uint64_t>(read), "entry is", "entries are") +
                                               " in the file: " + black + " black");
        }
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
    std::vector<std::uint64_t> lines;
    for (int k = 0; k < read; ++k) {
        values.push_back(*load.entries[static_cast<std::size_t>(k)]);
        lines.push_back(k < static_cast<int>(scan.entries.size()) ? scan.entries[static_cast<std::size_t>(k)].line : 0u);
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

// What the program's loader reads from a ramp file, the text behind it and the file's size.
struct LoadedRamp {
    RampLoad load;
    RampText scan;
    std::uint64_t file_size = 0;
};

// The entries the program's loader reads from the file and the text behind them. Throws
// std::runtime_error when the file cannot be read or the program cannot open or read it.
LoadedRamp LoadRamp(const std::filesystem::path& path) {
    std::ifstream in = OpenFileToRead(path);
    std::error_code error;
    const std::uint64_t file_size = std::filesystem::file_size(path, error);
    if (error) throw std::runtime_error("cannot read the size of " + Quoted(path) + ": " + error.message());
    // The loader's run on a file of 4 GiB or more is told from its text first: it may read for
    // minutes before it fails, and where it stops decides what it consumes.
    std::optional<RampText> scan;
    if (file_size >= kSizeWrap) {
        // Where the scan so far shows the loader stopping, it stops there whatever follows.
        scan = ScanRampFile(in, path, file_size, [&](const RampTextScan& so_far) {
            RampTextScan copy = so_far;
            return EndOnWrappedSize(std::move(copy).Finish(), file_size).how != WrappedEnd::How::entries_read;
        });
        const WrappedEnd end = EndOnWrappedSize(*scan, file_size);
        if (end.how == WrappedEnd::How::position_fails) {
            ProgramRun run;
            run.ending = ProgramRun::Ending::run_error;
            run.run_error = kPositionDoesNotFit;
            throw std::runtime_error(
                "the program's ramp loader " + DescribeEnding(run, kRampLoadLimit) + " on " + Quoted(path) +
                ": it reads the file's size as " + SeenSize(file_size) +
                ", never finds the file's end there, and reads on, 128 bytes at a time, until its position passes "
                "4 GiB, after " +
                std::to_string(end.at) + " bytes; asking for that position then fails with error " +
                std::to_string(kPositionDoesNotFit) + " (the position does not fit in 32 bits)");
        }
        if (end.how == WrappedEnd::How::at_seen_size) scan = ScanRampFile(in, path, end.at);
    }
    RampLoad load = LoadShadeRampAsProgram(path);
    if (load.run.ending != ProgramRun::Ending::returned) {
        throw std::runtime_error("the program's ramp loader " + DescribeEnding(load.run, kRampLoadLimit) + " on " +
                                 Quoted(path));
    }
    if (!load.opened) {
        throw std::runtime_error("the program cannot open " + Quoted(path) +
                                 ": it shows the plain grey background and no model");
    }
    if (!scan) scan = ScanRampFile(in, path, file_size);
    return {std::move(load), std::move(*scan), file_size};
}

int RampInfo(bool strict, const std::vector<std::string>& files, std::ostream& out) {
    const std::filesystem::path path = PathFromUtf8(OneFile(files, "ramp info"));
    const auto [load, scan, file_size] = LoadRamp(path);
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
    const std::vector<std::string> warnings = RampWarnings(load, scan, file_size);
    for (const std::string& warning : warnings) out << "warning: " << warning << '\n';
    if (strict && !warnings.empty()) {
        out << "fails under --strict, with " << CountOf(warnings.size(), "warning", "warnings") << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

std::vector<std::string> RampFileWarnings(const std::filesystem::path& path) {
    const LoadedRamp ramp = LoadRamp(path);
    return RampWarnings(ramp.load, ramp.scan, ramp.file_size);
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
