// Small pieces of the tool's messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace meshtool {

// A path from text (a command line, a message) and back: the bytes are UTF-8 on every system, where
// a path built from a plain string would read them in the system's code page on Windows.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

// A path in single quotes, as every message names a file: 'Data/model.txt'.
std::string Quoted(const std::filesystem::path& path);

// "1 triangle", "3 triangles": a count with its noun.
std::string CountOf(std::uint64_t n, const std::string& singular, const std::string& plural);

}  // namespace meshtool
