// Small pieces of the tool's messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace meshtool {

// A path in single quotes, as every message names a file: 'Data/model.txt'.
std::string Quoted(const std::filesystem::path& path);

// "1 triangle", "3 triangles": a count with its noun.
std::string CountOf(std::uint64_t n, const std::string& singular, const std::string& plural);

}  // namespace meshtool
