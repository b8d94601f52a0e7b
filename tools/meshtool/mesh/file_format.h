// What a file looks like when it is not one of the program's model files: a model in a format that
// `meshtool import` reads, or text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace meshtool {

// "a Wavefront OBJ model", "a binary STL model", ..., "text", or empty when the file looks like
// none of them. `head` is the start of the file (up to 4 KiB), `size` its whole size.
std::string RecognisedFormat(std::span<const std::uint8_t> head, std::uint64_t size, const std::filesystem::path& path);

// The note info and check print for such a file, with the `meshtool import` command that turns it
// into a model file, as it is typed in the current folder; empty when the file looks like nothing
// in particular.
std::string FormatNote(const std::filesystem::path& path);

}  // namespace meshtool
