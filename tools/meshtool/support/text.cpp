// Small pieces of the tool's messages.
#include "tools/meshtool/support/text.h"

namespace meshtool {

// Converts between UTF-8 strings and paths and words names and counts for messages. Going through
// char8_t makes the path library read and write UTF-8 whatever the system's code page.
std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string Quoted(const std::filesystem::path& path) { return "'" + Utf8FromPath(path) + "'"; }

std::string CountOf(std::uint64_t n, const std::string& singular, const std::string& plural) {
    // Zero takes the plural: "0 triangles".
    return std::to_string(n) + ' ' + (n == 1 ? singular : plural);
}

}  // namespace meshtool
