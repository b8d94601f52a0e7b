// Small pieces of the tool's messages.
#include "tools/meshtool/support/text.h"

namespace meshtool {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string CountOf(std::uint64_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + ' ' + (n == 1 ? singular : plural);
}

}  // namespace meshtool
