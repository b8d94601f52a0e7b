// `meshtool ramp`: makes shade ramp files and lists what the program reads from one.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace meshtool {

struct RampBand {
    double grey = 0.0;
    int entries = 0;  // 0: share the entries evenly with the other bands
};

// The default bands: the greys of Data/shader.txt.
std::vector<RampBand> DefaultBands();

// Parses "G1,G2,..." or "G1:N1,G2:N2,..." (widths summing to 32). Throws std::invalid_argument
// with the reason.
std::vector<RampBand> ParseBands(const std::string& text);

// The file's text: 32 lines with CR LF line ends, entry 0 (turned away from the light) first.
// Bands without a width are spread evenly: entry k takes band floor(k * bands / 32).
std::string MakeRampText(const std::vector<RampBand>& bands);

// The usage lines of the command, each ending in a line end.
std::string RampUsage();

// What the command does and what its options mean, for --help.
std::string RampHelp();

// Runs `meshtool ramp make|info ...` with the arguments after "ramp" and returns the exit code:
// 0 on success, 1 when info gives a warning under --strict. Bad arguments throw UsageError; a file
// that cannot be read or written, or that the program cannot open or read, std::runtime_error.
int RampCommand(std::span<const std::string> args, std::ostream& out);

}  // namespace meshtool
