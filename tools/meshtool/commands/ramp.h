// `meshtool ramp`: makes shade ramp files and lists what the program reads from one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/meshtool/support/command.h"

namespace meshtool {

struct RampBand {
    double grey = 0.0;
    int entries = 0;  // 0: share the entries evenly with the other bands
};

// The warnings `ramp info` gives for the file. Throws std::runtime_error when it cannot be read or
// the program cannot open or read it.
std::vector<std::string> RampFileWarnings(const std::filesystem::path& path);

// The default bands: the greys of Data/shader.txt.
std::vector<RampBand> DefaultBands();

// Parses "G1,G2,..." or "G1:N1,G2:N2,..." (widths summing to 32). Throws std::invalid_argument
// with the reason.
std::vector<RampBand> ParseBands(const std::string& text);

// The file's text: 32 lines with CR LF line ends, entry 0 (turned away from the light) first.
// Bands without a width are spread evenly: entry k takes band floor(k * bands / 32).
std::string MakeRampText(const std::vector<RampBand>& bands);

// What `ramp make` and `ramp info` do, for their --help.
const char* RampMakeHelp();
const char* RampInfoHelp();

// `ramp` itself, which only says that make or info is missing or unknown.
RunFunction RampCommand(CLI::App& app);

// `ramp make [--bands G1,G2,...] OUT`: writes the ramp file. `ramp info [--strict] FILE`: exits 1
// when it gives a warning under --strict. A file that cannot be read or written, or that the
// program cannot open or read, is a std::runtime_error.
RunFunction RampMakeCommand(CLI::App& app);
RunFunction RampInfoCommand(CLI::App& app);

}  // namespace meshtool
