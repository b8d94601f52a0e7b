// `meshtool ramp make` and `meshtool ramp info` run as subprocesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/test_support.h"

namespace {

using meshtool_test::ReadText;
using meshtool_test::ToolResult;
namespace fs = std::filesystem;

// Builds the text of a ramp file from runs: each pair gives the text of one line and how many
// times in a row it stands, and each line ends in CR LF. {{"0.1", 30}, {"1.0", 2}} thus gives 32
// lines, entries 0 to 29 and 30 to 31. The text is copied as it stands, so the cases below also
// pass lines that are no number, such as "# dark", and the caller must make the runs add up to the
// number of entries it wants.
std::string Lines(const std::vector<std::pair<const char*, int>>& bands) {
    std::string text;
    for (const auto& [grey, entries] : bands) {
        for (int i = 0; i < entries; ++i) text += std::string(grey) + "\r\n";
    }
    return text;
}

class MeshtoolRamp : public meshtool_test::ScratchDir {
protected:
    // The text goes out as bytes, so each CR, LF and trailing blank lands in the file as given.
    // The cases depend on that: a line end changed on the way would alter both the entries read
    // and the byte offsets some of them are laid out for.
    void WriteText(const std::string& name, const std::string& text) {
        meshtool_test::WriteBytes(Path(name), std::vector<std::uint8_t>(text.begin(), text.end()));
    }
};

struct MakeCase {
    const char* name;
    // Placed between "ramp make" and the output file; empty means the default bands.
    std::vector<std::string> options;
    // The whole expected file, compared byte for byte, so spelling, order, count and line ends all
    // matter.
    std::string text;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name in
// failures and listings in place of the raw bytes of the struct.
void PrintTo(const MakeCase& c, std::ostream* out) { *out << c.name; }

// ScratchDir already brings the GoogleTest fixture base, so only the parameter interface is added
// here; TestWithParam would bring that base in a second time.
class MeshtoolRampMake : public MeshtoolRamp, public ::testing::WithParamInterface<MakeCase> {};

TEST_P(MeshtoolRampMake, WritesThirtyTwoCrLfLinesOfTheBands) {
    std::vector<std::string> args{"ramp", "make"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(Path("shader.txt").string());
    const ToolResult result = RunTool(args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A successful make is silent: the result goes to the file alone, and any note on standard
    // output fails the test.
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(ReadText(Path("shader.txt")), GetParam().text);
}

// Without widths the 32 entries are shared out evenly and the first bands take the remainder: 32 /
// 3 is 10, rest 2, so three bands get 11, 11 and 10. Greys are rewritten in one form (".25"
// becomes "0.25", "1" becomes "1.0") and keep the order given, even from light to dark. The last
// argument turns each name into part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bands, MeshtoolRampMake,
    ::testing::Values(MakeCase{"default", {}, Lines({{"0.2", 8}, {"0.45", 8}, {"0.85", 8}, {"1.0", 8}})},
                      MakeCase{"one_band", {"--bands", "0.3"}, Lines({{"0.3", 32}})},
                      MakeCase{"whole_numbers_keep_a_fraction", {"--bands", "0,1"}, Lines({{"0.0", 16}, {"1.0", 16}})},
                      MakeCase{
                          "three_bands", {"--bands", ".25,0.5,0.75"}, Lines({{"0.25", 11}, {"0.5", 11}, {"0.75", 10}})},
                      MakeCase{"widths", {"--bands", "0.1:30,1:2"}, Lines({{"0.1", 30}, {"1.0", 2}})},
                      MakeCase{"light_to_dark", {"--bands", "1,0.5"}, Lines({{"1.0", 16}, {"0.5", 16}})}),
    [](const auto& test) { return std::string(test.param.name); });

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // OUT: the output file
    // 2 where the command line itself is wrong, 1 where the arguments are in order but the file
    // cannot be opened.
    int exit_code;
    // The start of the error line after "meshtool: "; what follows it is not compared, so "cannot
    // open" is enough for a message that goes on.
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolRampError : public MeshtoolRamp, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MeshtoolRampError, FailsWithOneLineAndWritesNothing) {
    std::vector<std::string> args = GetParam().args;
    // The scratch folder is not known when the cases are built, so the placeholder is replaced
    // here. Only an argument that is exactly "OUT" changes.
    for (std::string& arg : args) {
        if (arg == "OUT") arg = Path("OUT").string();
    }
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exit_code, GetParam().exit_code);
    EXPECT_TRUE(result.out.empty()) << result.out;
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix without searching the rest of the text.
    EXPECT_EQ(result.err.rfind("meshtool: " + std::string(GetParam().message), 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Even a command line that names a good output file must not have created it: the arguments
    // are checked before anything is written.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Each case breaks one rule. In width_zero the widths 0 and 32 do add up to 32, so it is the zero
// itself that must be refused, while widths_short has valid widths whose sum, 16 + 8 = 24, is
// wrong. info_missing_file names the placeholder as its input: the folder is empty, so that file
// does not exist.
INSTANTIATE_TEST_SUITE_P(
    Arguments, MeshtoolRampError,
    ::testing::Values(
        ErrorCase{"no_subcommand", {"ramp"}, 2, "ramp: missing make or info"},
        ErrorCase{"unknown_subcommand", {"ramp", "show", "OUT"}, 2, "unknown ramp command 'show' (make or info)"},
        ErrorCase{"no_output", {"ramp", "make"}, 2, "ramp make: missing the output file"},
        ErrorCase{
            "two_outputs", {"ramp", "make", "OUT", "more"}, 2, "unexpected argument 'more' after the output file"},
        ErrorCase{
            "not_a_grey", {"ramp", "make", "--bands", "0.2,dark", "OUT"}, 2, "--bands: 'dark' is not a grey level"},
        ErrorCase{"grey_above_one", {"ramp", "make", "--bands", "1.5", "OUT"}, 2, "--bands: grey 1.5 is outside 0..1"},
        ErrorCase{"empty_band", {"ramp", "make", "--bands", "0.2,,1", "OUT"}, 2, "--bands: '' is not a grey level"},
        ErrorCase{"widths_short",
                  {"ramp", "make", "--bands", "0.2:16,1:8", "OUT"},
                  2,
                  "--bands: the numbers of entries add up to 24, not 32"},
        ErrorCase{"widths_for_some",
                  {"ramp", "make", "--bands", "0.2:16,1", "OUT"},
                  2,
                  "--bands: give a number of entries for every band or for none"},
        ErrorCase{"width_zero",
                  {"ramp", "make", "--bands", "0.2:0,1:32", "OUT"},
                  2,
                  "--bands: '0' is not a number of entries (1..32)"},
        ErrorCase{
            "too_many_bands",
            {"ramp", "make", "--bands", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "OUT"},
            2,
            "--bands: more than 32 bands"},
        ErrorCase{
            "bands_twice", {"ramp", "make", "--bands", "1", "--bands", "0", "OUT"}, 2, "option --bands is given twice"},
        ErrorCase{
            "unknown_option", {"ramp", "make", "--steps", "4", "OUT"}, 2, "unknown option '--steps' for ramp make"},
        ErrorCase{"info_without_file", {"ramp", "info"}, 2, "ramp info: missing the file"},
        ErrorCase{"info_missing_file", {"ramp", "info", "OUT"}, 1, "cannot open"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MeshtoolRamp, InfoListsTheEntriesTheProgramReadsWithTheirGreys) {
    WriteText("shader.txt", Lines({{"2.5E-1", 16}, {"1.0", 16}}));
    const ToolResult result = RunTool({"ramp", "info", "--strict", Path("shader.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("entries read: 32 of 32\n"), std::string::npos) << result.out;
    // The columns are the entry, its grey, that grey out of 255 (0.25 * 255 = 63.75, shown as 64),
    // its line in the file and the angles in degrees it covers. Entry 0 serves shades below 1/32,
    // and acos(1/32) is 88.2 degrees; entry 31 starts at 31/32, whose arc cosine is 14.4. The line
    // feed in front ties the match to the start of a row.
    EXPECT_NE(result.out.find("\n    0  0.25           64     1  88.2 and more\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n   31  1             255    32  0.0 - 14.4\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("warning"), std::string::npos) << result.out;
}

struct InfoCase {
    const char* name;
    // The file's content, written unchanged; it may hold lone line feeds and lines that are no
    // number.
    std::string text;
    // Entries, not line feeds: in one_lone_line_feed "0.6\n0.7\r\n" is a single entry, so 3 + 1 +
    // 27 gives 31.
    int entries_read;
    // The start of each expected warning, one element per warning and none left out, since the
    // number is compared too. An element that ends in "\n" pins the warning's end as well. Quoted
    // text is cut after 60 characters: "0.5 " and 56 of the x's, then "...".
    std::vector<std::string> warnings;
};

void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolRampInfo : public MeshtoolRamp, public ::testing::WithParamInterface<InfoCase> {};

// Runs the same file with and without --strict: the warnings must be the same, and only the exit
// code and the closing remark may differ. Each case needs at least one warning, because the strict
// run is expected to fail; a file without warnings belongs in a test of its own.
TEST_P(MeshtoolRampInfo, WarnsAndFailsOnlyWhenStrict) {
    const InfoCase& c = GetParam();
    WriteText("shader.txt", c.text);
    for (const bool strict : {false, true}) {
        std::vector<std::string> args{"ramp", "info"};
        if (strict) args.push_back("--strict");
        args.push_back(Path("shader.txt").string());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, strict ? 1 : 0) << result.out << result.err;
        EXPECT_NE(result.out.find("entries read: " + std::to_string(c.entries_read) + " of 32\n"), std::string::npos)
            << result.out;
        // Counting the warnings catches one that no case expects, which the search for each
        // expected text below would miss.
        std::size_t count = 0;
        for (std::size_t at = result.out.find("\nwarning: "); at != std::string::npos;
             at = result.out.find("\nwarning: ", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, c.warnings.size()) << result.out;
        for (const std::string& warning : c.warnings) {
            EXPECT_NE(result.out.find("\nwarning: " + warning), std::string::npos) << result.out;
        }
        EXPECT_EQ(result.out.find("fails under --strict") != std::string::npos, strict) << result.out;
    }
}

// A full ramp of 13 + 9 + 7 + 3 = 32 lines with each CR taken out. No CR LF is left, so the whole
// file is one line to the program: it reads the first number, 0.2, as entry 0 and finds no other
// entry.
std::string LfOnly() {
    std::string text = Lines({{"0.2", 13}, {"0.45", 9}, {"0.7", 7}, {"1.0", 3}});
    std::erase(text, '\r');
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MeshtoolRampInfo,
    ::testing::Values(
        InfoCase{"lone_line_feeds",
                 LfOnly(),
                 1,
                 {"32 lines end in a lone LF, which does not end a line for the program",
                  "only 1 entry is in the file: entries 1 to 31 show black"}},
        InfoCase{"one_lone_line_feed",
                 Lines({{"0.5", 3}}) + "0.6\n0.7\r\n" + Lines({{"0.8", 27}}),
                 31,
                 {"1 line ends in a lone LF", "only 31 entries are in the file: entry 31 shows black"}},
        InfoCase{"short", Lines({{"0.5", 20}}), 20, {"only 20 entries are in the file: entries 20 to 31 show black"}},
        InfoCase{"empty", "", 0, {"the file holds no entry: all 32 show black"}},
        InfoCase{"out_of_range",
                 Lines({{"  -0.25", 1}, {"0.5", 29}, {"1.5", 1}, {"1E300", 1}}),
                 32,
                 {"entry 0 (line 1) is -0.25, outside 0..1; it shows as grey 0 of 255",
                  "entry 30 (line 31) is 1.5, outside 0..1; it shows as grey 255 of 255",
                  "entry 31 (line 32) is inf, outside 0..1; it shows as grey 255 of 255"}},
        InfoCase{"no_number",
                 Lines({{"# dark", 1}, {"0.5", 30}, {"bright 0.5", 1}}),
                 32,
                 {"entry 0 (line 1) '# dark' is no number; the program reads 0",
                  "entry 31 (line 32) 'bright 0.5' is no number; the program reads 0"}},
        InfoCase{"text_after_the_number",
                 Lines({{"1,5", 1}, {"0.5 bright", 1}, {"0.5", 30}}),
                 32,
                 {"entry 0 (line 1) '1,5': the program reads 1 and ignores ',5'",
                  "entry 1 (line 2) '0.5 bright': the program reads 0.5 and ignores 'bright'"}},
        InfoCase{"long_line",
                 "0.5 " + std::string(100000, 'x') + "\r\n" + Lines({{"0.5", 31}}),
                 32,
                 {"entry 0 (line 1) '0.5 " + std::string(56, 'x') + "...': the program reads 0.5 and ignores '" +
                  std::string(60, 'x') + "...'\n"}},
        // A line over several of the blocks the text is scanned in, with a lone LF in its second.
        InfoCase{"line_over_blocks",
                 "0.5 " + std::string(2 << 20, 'x') + "\n" + std::string(1 << 20, 'x') + "\r\n" + Lines({{"1.5", 1}}) +
                     Lines({{"0.5", 30}}),
                 32,
                 {"1 line ends in a lone LF",
                  "entry 0 (line 1) '0.5 " + std::string(56, 'x') + "...': the program reads 0.5 and ignores '" +
                      std::string(60, 'x') + "...'\n",
                  "entry 1 (line 3) is 1.5, outside 0..1"}},
        // The window's background is grey 0.7: entries as near as 0.05 paint surfaces that vanish.
        InfoCase{"background_grey",
                 Lines({{"0.2", 13}, {"0.45", 9}, {"0.7", 7}, {"1.0", 3}}),
                 32,
                 {"entries 22 to 28 (lines 23 to 29) 0.7 are within 0.05 of the background grey 0.7: the surfaces "
                  "they paint vanish into the background\n"}},
        InfoCase{"near_the_background_grey",
                 Lines({{"0.5", 19}, {"0.66", 1}, {"0.65", 1}, {"0.74", 2}, {"0.75", 1}, {"0.7", 1}, {"1.0", 7}}),
                 32,
                 {"entry 19 (line 20) 0.66, entries 21 to 22 (lines 22 to 23) 0.74 and entry 24 (line 25) 0.7 are "
                  "within 0.05 of the background grey 0.7: the surfaces they paint vanish into the background\n"}},
        InfoCase{"one_near_the_background_grey",
                 Lines({{"0.5", 31}, {"0.71", 1}}),
                 32,
                 {"entry 31 (line 32) 0.71 is within 0.05 of the background grey 0.7: the surfaces it paints vanish "
                  "into the background\n"}},
        InfoCase{"blank_lines_at_the_end",
                 Lines({{"0.5", 30}}) + "\r\n  \r\n",
                 31,
                 {"entry 30 comes from the blank lines at the end of the file",
                  "only 31 entries are in the file: entry 31 shows black"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The program reads the first 32 lines and no further, and so does info: a file of over 4 GiB whose
// tail is a hole answers at once and holds no more than those lines. (Its size is not a multiple of
// 4 GiB, whose low 32 bits, all the program asks for, would be 0: an empty file to the program.)
TEST_F(MeshtoolRamp, InfoReadsOnlyTheLinesTheProgramReads) {
    // The two lone line feeds after entry 31 are a trap: had info scanned past the 32 entries, it
    // would warn of them and --strict would fail.
    WriteText("shader.txt", Lines({{"0.25", 16}, {"0.75", 16}}) + "text the program never reads\n\n");
    // Growing the file adds NULs without writing them, so the text must be written first. The
    // shift is done in uintmax_t because 4 << 30 does not fit in an int.
    fs::resize_file(Path("shader.txt"), (std::uintmax_t{4} << 30) + (64 << 10));
    const ToolResult result = RunTool({"ramp", "info", "--strict", Path("shader.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("entries read: 32 of 32\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n   31  0.75          191    32  0.0 - 14.4\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("warning"), std::string::npos) << result.out;
}

// On a file of 4 GiB or more the program's size query gives the size modulo 4 GiB. Its loader
// asks for the size and its position at each multiple of 128 it reads to, except within a number:
// the file ends for it where that position equals the size it read, and a position of 4 GiB
// fails the query. Each file's tail is a hole: NULs, text with no line end.
struct WrappedCase {
    const char* name;
    std::string text;
    // Added to 4 GiB for the file's size, and so also the size the program reads: 4294967296 + 7 =
    // 4294967303 bytes is read as 7.
    std::uintmax_t beyond_4_gib;
    int exit_code;
    std::vector<std::string> lines;  // in the output, or the one line of the error
};

void PrintTo(const WrappedCase& c, std::ostream* out) { *out << c.name; }

class MeshtoolRampWrapped : public MeshtoolRamp, public ::testing::WithParamInterface<WrappedCase> {};

// Runs without --strict, so a file that only draws warnings still exits with 0. The exit code is
// asserted first because it decides which stream the expected texts are looked for in.
TEST_P(MeshtoolRampWrapped, TellsWhatTheProgramReadsOfTheSizeModulo4GiB) {
    const WrappedCase& c = GetParam();
    WriteText("shader.txt", c.text);
    fs::resize_file(Path("shader.txt"), (std::uintmax_t{4} << 30) + c.beyond_4_gib);
    const ToolResult result = RunTool({"ramp", "info", Path("shader.txt").string()});
    ASSERT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
    // Each text is looked for on its own, so one long message can be given in pieces around a part
    // known only at run time: size_read_as_7 leaves out the file's path this way.
    for (const std::string& line : c.lines) {
        const std::string& text = c.exit_code == 0 ? result.out : result.err;
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

// The loader compares its position at multiples of 128. A size of 0 matches before anything is
// read; 7 is no multiple of 128 and never matches. In ends_at_the_size_read 20 lines of 5 bytes
// and 28 blanks make 128, so the blanks become entry 20 and the twelve lines of 0.25 are never
// reached. In the last case the number begins at byte 100 and runs past 128, so that check is
// skipped and all 20 + 1 + 11 = 32 entries are read.
INSTANTIATE_TEST_SUITE_P(
    Files, MeshtoolRampWrapped,
    ::testing::Values(
        WrappedCase{"size_read_as_0",
                    Lines({{"0.2", 1}, {"0.5", 1}}),
                    0,
                    0,
                    {"entries read: 0 of 32\n",
                     "warning: the program reads the file's size as 0 bytes, its size of 4294967296 bytes modulo 4 "
                     "GiB (the 32-bit program asks only for the size's low 32 bits), and the file ends for it "
                     "there: it reads no entry, and all 32 show black\n"}},
        WrappedCase{"size_read_as_7",
                    Lines({{"0.2", 1}, {"0.5", 1}}),
                    7,
                    1,
                    {"meshtool: the program's ramp loader stops with the fatal error box \"RunError #87 at ...\" and "
                     "exit code 4 on '",
                     "': it reads the file's size as 7 bytes, its size of 4294967303 bytes modulo 4 GiB (the 32-bit "
                     "program asks only for the size's low 32 bits), never finds the file's end there, and reads on, "
                     "128 bytes at a time, until its position passes 4 GiB, after 4294967296 bytes; asking for that "
                     "position then fails with error 87 (the position does not fit in 32 bits)\n"}},
        // 20 entries fill 100 bytes, blanks reach past 128: the file ends there for the loader.
        WrappedCase{"ends_at_the_size_read",
                    Lines({{"0.5", 20}}) + std::string(28, ' ') + Lines({{"0.25", 12}}),
                    128,
                    0,
                    {"entries read: 21 of 32\n",
                     "warning: the program reads the file's size as 128 bytes, its size of 4294967424 bytes modulo 4 "
                     "GiB (the 32-bit program asks only for the size's low 32 bits), and the file ends for it there: "
                     "it reads 21 entries, and entries 21 to 31 show black\n",
                     "warning: entry 20 comes from the blank lines at the end of the file"}},
        // The same, but entry 20's number runs over byte 128, where the loader does not ask.
        WrappedCase{"number_over_the_size_read",
                    Lines({{"0.5", 20}, {"0.1000000000000000000000000000000", 1}, {"0.25", 11}}),
                    128,
                    0,
                    {"entries read: 32 of 32\n", "\n   31  0.25           64    32  0.0 - 14.4\n"}}),
    [](const auto& test) { return std::string(test.param.name); });

// A directory exists and yet holds no ramp, so it gets a message of its own, compared whole, and
// exit code 1 as for a missing file.
TEST_F(MeshtoolRamp, InfoOnAFileTheProgramCannotOpenFails) {
    fs::create_directory(Path("Data"));
    const ToolResult result = RunTool({"ramp", "info", Path("Data").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "meshtool: cannot read '" + Path("Data").string() + "': it is a directory\n");
}

}  // namespace
