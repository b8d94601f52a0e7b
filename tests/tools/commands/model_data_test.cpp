// The data files the viewer loads from Data/.
#include <gtest/gtest.h>

#include <charconv>
#include <set>

#include "tests/tools/test_support.h"

namespace {

namespace fs = std::filesystem;
using meshtool_test::ReadBytes;

const fs::path kDataDir = fs::path(MESHTOOL_REPO_DIR) / "Data";

class ModelFile : public meshtool_test::ScratchDir {};

// Data/model.txt is made with `meshtool make knot`; a change to the generator must come with
// the regenerated file.
TEST_F(ModelFile, IsWhatTheDefaultKnotCommandMakes) {
    const meshtool_test::ToolResult result = RunTool({"make", "knot", Path("model.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::uint8_t> committed = ReadBytes(kDataDir / "model.txt");
    ASSERT_FALSE(committed.empty()) << "cannot read " << kDataDir / "model.txt";
    EXPECT_TRUE(ReadBytes(Path("model.txt")) == committed)
        << "regenerate it with: meshtool make knot Data/model.txt";
}

// The default data gives no warning to the checks users run on their own files.
TEST_F(ModelFile, DefaultDataPassesTheStrictChecks) {
    const meshtool_test::ToolResult model = RunTool({"check", "--strict", (kDataDir / "model.txt").string()});
    EXPECT_EQ(model.exit_code, 0) << model.out << model.err;
    EXPECT_EQ(model.out.find("warning"), std::string::npos) << model.out;
    const meshtool_test::ToolResult ramp = RunTool({"ramp", "info", "--strict", (kDataDir / "shader.txt").string()});
    EXPECT_EQ(ramp.exit_code, 0) << ramp.out << ramp.err;
    EXPECT_EQ(ramp.out.find("warning"), std::string::npos) << ramp.out;
}

// Data/shader.txt is made with `meshtool ramp make` and the band widths of the default ramp,
// whose darker bands are wider than its lighter ones.
TEST_F(ModelFile, ShadeRampIsWhatRampMakeMakesWithItsBandWidths) {
    const meshtool_test::ToolResult result =
        RunTool({"ramp", "make", "--bands", "0.2:13,0.45:9,0.85:7,1.0:3", Path("shader.txt").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(ReadBytes(Path("shader.txt")) == ReadBytes(kDataDir / "shader.txt"))
        << "regenerate it with: meshtool ramp make --bands 0.2:13,0.45:9,0.85:7,1.0:3 Data/shader.txt";
}

// The program ends a line only at CR LF and picks texel k for shades in [k/32, (k+1)/32).
TEST(ShadeRampFile, HoldsThirtyTwoRisingBandsEndingInCrLf) {
    const std::string text = meshtool_test::ReadText(kDataDir / "shader.txt");
    std::vector<double> values;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "last line does not end in CR LF";
        const std::string line = text.substr(start, end - start);
        ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in line " << values.size() + 1;
        double value = 0;
        const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        ASSERT_TRUE(error == std::errc{} && stop == line.data() + line.size()) << "not a number: '" << line << "'";
        values.push_back(value);
        start = end + 2;
    }
    ASSERT_EQ(values.size(), 32u);
    for (std::size_t k = 1; k < values.size(); ++k) {
        EXPECT_LE(values[k - 1], values[k]) << "entry " << k << " is darker than the one before";
    }
    EXPECT_GE(values.front(), 0.0);
    EXPECT_LE(values.back(), 1.0);
    const std::set<double> bands(values.begin(), values.end());
    EXPECT_GE(bands.size(), 3u);
    EXPECT_LE(bands.size(), 4u);
}

}  // namespace
