// Number parsing with std::from_chars: the whole text, no locale, no leading blanks or '+'.
#include "tools/meshtool/support/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

// Reads numbers in two layers. The Parse functions accept the whole text or return nothing, and
// those for whole numbers and sizes also flag a value too big for 64 bits. The Read functions call
// them, check the range and throw a UsageError that names the option. The separate flag lets a
// huge number be reported as out of range instead of as no number at all.
[[noreturn]] void OutOfRange(std::string_view name, std::string_view text, const std::string& low,
                             const std::string& high) {
    throw UsageError(std::string(name) + " " + std::string(text) + " is out of range (" + low + ".." + high + ")");
}

// A size as a range shows it: in the largest unit that divides it ("1M", "1T"), else in bytes.
std::string SizeInUnits(std::uint64_t bytes) {
    // Tries T first, then G, M and K, with shifts 40, 30, 20 and 10: 1536 MiB is no multiple of
    // 1G, so it shows as "1536M". Zero would divide by every unit, so it is kept out and shows as
    // "0".
    static constexpr char kUnits[] = "TGMK";
    for (int i = 0; i < 4; ++i) {
        const int shift = 10 * (4 - i);
        if (bytes != 0 && bytes % (std::uint64_t{1} << shift) == 0) {
            return std::to_string(bytes >> shift) + kUnits[i];
        }
    }
    return std::to_string(bytes);
}

}  // namespace

std::optional<double> ParseReal(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars also accepts "inf" and "nan", which isfinite turns away; stop short of end means
    // trailing text, as in "1.5x".
    if (error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseWhole(std::string_view text, bool* out_of_range) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // On overflow from_chars still moves past all the digits, so twenty nines set the flag, but
    // twenty nines and an "x" do not.
    if (out_of_range != nullptr) {
        *out_of_range = error == std::errc::result_out_of_range && stop == end;
    }
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

double ReadReal(std::string_view name, std::string_view text, double low, double high) {
    const std::optional<double> value = ParseReal(text);
    if (!value) {
        throw UsageError(std::string(name) + " needs a number, not '" + std::string(text) + "'");
    }
    if (*value < low || *value > high) {
        OutOfRange(name, text, FormatNumber(low), FormatNumber(high));
    }
    return *value;
}

std::int64_t ReadWhole(std::string_view name, std::string_view text, std::int64_t low, std::int64_t high) {
    bool out_of_range = false;
    const std::optional<std::int64_t> value = ParseWhole(text, &out_of_range);
    // Tested before the missing value, because a number beyond 64 bits also comes back as nothing.
    if (out_of_range || (value && (*value < low || *value > high))) {
        OutOfRange(name, text, std::to_string(low), std::to_string(high));
    }
    if (!value) {
        throw UsageError(std::string(name) + " needs a whole number, not '" + std::string(text) + "'");
    }
    return *value;
}

std::optional<std::uint64_t> ParseMemorySize(std::string_view text, bool* out_of_range) {
    if (out_of_range != nullptr) {
        *out_of_range = false;
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // An overflow is let through for now: whether the text is a size at all depends on the unit
    // after the digits.
    if (stop == text.data() || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    std::string_view unit(stop, static_cast<std::size_t>(end - stop));
    int shift = 0;
    if (!unit.empty()) {
        static constexpr std::string_view kUnits = "KMGT";
        // The place in "KMGT" gives the power: for "2g" it is 2, so the shift is 30 and the result
        // 2147483648.
        const std::size_t power = kUnits.find(static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))));
        unit.remove_prefix(1);
        // Only the first letter may be in either case: "8gB" passes, "8Gb" does not. A bare "B" is
        // no unit.
        if (power == std::string_view::npos || !(unit.empty() || unit == "B" || unit == "iB")) {
            return std::nullopt;
        }
        shift = 10 * static_cast<int>(power + 1);
    }
    // Shifting the maximum down keeps the test itself from overflowing: with T, the largest value
    // that fits is 16777215.
    if (error == std::errc::result_out_of_range || value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
        if (out_of_range != nullptr) {
            *out_of_range = true;
        }
        return std::nullopt;
    }
    return value << shift;
}

std::uint64_t ReadMemorySize(std::string_view name, std::string_view text, std::uint64_t low, std::uint64_t high) {
    bool out_of_range = false;
    const std::optional<std::uint64_t> value = ParseMemorySize(text, &out_of_range);
    // Must come before the test for no value, as an overflow returns nothing too.
    if (out_of_range) {
        OutOfRange(name, text, SizeInUnits(low), SizeInUnits(high));
    }
    if (!value) {
        throw UsageError(std::string(name) + " needs a size such as 512M or 2G, not '" + std::string(text) + "'");
    }
    if (*value < low || *value > high) {
        OutOfRange(name, text, SizeInUnits(low), SizeInUnits(high));
    }
    return *value;
}

std::string FormatNumber(double value) {
    std::ostringstream out;
    // The stream's default precision is six digits, so 1234567 shows as "1.23457e+06".
    out << value;
    return out.str();
}

std::size_t SizeInMemory(std::uint64_t count, std::string_view what) {
    // Can be true only where std::size_t is narrower than 64 bits.
    if (count > std::numeric_limits<std::size_t>::max()) {
        throw std::length_error(std::to_string(count) + " " + std::string(what) +
                                " are more than this process can address");
    }
    return static_cast<std::size_t>(count);
}

std::uint32_t LittleEndian32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The step through unsigned char keeps a byte of 0x80 or more from spreading its sign into
        // the higher bits. Bytes 01 02 00 00 give 1 + (2 << 8) = 513.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

}  // namespace meshtool
