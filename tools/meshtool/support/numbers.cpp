// Number parsing with std::from_chars: the whole text, no locale, no leading blanks or '+'.
#include "tools/meshtool/support/numbers.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "tools/meshtool/support/usage_error.h"

namespace meshtool {
namespace {

[[noreturn]] void OutOfRange(std::string_view name, std::string_view text, const std::string& low,
                             const std::string& high) {
    throw UsageError(std::string(name) + " " + std::string(text) + " is out of range (" + low + ".." + high + ")");
}

}  // namespace

std::optional<double> ParseReal(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseWhole(std::string_view text, bool* out_of_range) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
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
    if (out_of_range || (value && (*value < low || *value > high))) {
        OutOfRange(name, text, std::to_string(low), std::to_string(high));
    }
    if (!value) {
        throw UsageError(std::string(name) + " needs a whole number, not '" + std::string(text) + "'");
    }
    return *value;
}

std::string FormatNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace meshtool
