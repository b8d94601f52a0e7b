// Numbers read from the command line, the tool's own option texts and files' bytes, and shown back in
// messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meshtool {

// The whole of `text` as a finite decimal number, or nothing.
std::optional<double> ParseReal(std::string_view text);

// The whole of `text` as a whole number, or nothing; `out_of_range` is set when it is one that
// does not fit in 64 bits.
std::optional<std::int64_t> ParseWhole(std::string_view text, bool* out_of_range = nullptr);

// The value of option `name` (as the user wrote it, "--radius") read from `text` and checked
// against low..high. Throws UsageError: "--radius needs a number, not 'x'", "--radius 0 is out of
// range (0.001..1000)".
double ReadReal(std::string_view name, std::string_view text, double low, double high);
std::int64_t ReadWhole(std::string_view name, std::string_view text, std::int64_t low, std::int64_t high);

// The whole of `text` as a memory size in bytes: a whole number, alone or followed by a unit K, M,
// G or T (either case, alone or with "B" or "iB" after it), each a power of 1024: "4096", "512M",
// "2g", "8GiB". Nothing when it is none; `out_of_range` is set when it is one that does not fit
// in 64 bits.
std::optional<std::uint64_t> ParseMemorySize(std::string_view text, bool* out_of_range = nullptr);

// The memory size of option `name` read from `text` and checked against low..high bytes. Throws
// UsageError: "--memory-limit needs a size such as 512M or 2G, not 'x'", "--memory-limit 1K is
// out of range (1M..1T)".
std::uint64_t ReadMemorySize(std::string_view name, std::string_view text, std::uint64_t low, std::uint64_t high);

// `count` as a size in memory: unchanged where it fits in std::size_t; beyond (in a 32-bit
// process only) std::length_error "<count> <what> are more than this process can address", so
// that a count is refused rather than cut.
std::size_t SizeInMemory(std::uint64_t count, std::string_view what);

// The little-endian 32-bit number at `offset` of `bytes`, which holds at least offset + 4 bytes.
std::uint32_t LittleEndian32(std::string_view bytes, std::size_t offset);

// A number as messages and help show it: the shortest of six significant digits ("0.05", "1024").
std::string FormatNumber(double value);

}  // namespace meshtool
