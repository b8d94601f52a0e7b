// The header of a PLY file: its format and its elements, each with its count and properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meshtool {

enum class PlyFormat { ascii, binary_little_endian, binary_big_endian };

enum class PlyType { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

struct PlyProperty {
    std::string name;
    PlyType type = PlyType::float32;      // the value's type, or a list's entry type
    bool is_list = false;
    PlyType count_type = PlyType::uint8;  // a list's count type
};

struct PlyElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

struct PlyHeader {
    PlyFormat format = PlyFormat::ascii;
    std::vector<PlyElement> elements;
    std::size_t data_start = 0;  // offset of the first byte after the end_header line
};

// The header, or why the bytes hold none (one line).
struct PlyHeaderRead {
    std::optional<PlyHeader> header;
    std::string error;
};

// Whether the bytes begin as a PLY file does ("ply" on a line of its own).
bool StartsLikePly(std::string_view bytes);

// Parses the header at the start of a PLY file's bytes.
PlyHeaderRead ParsePlyHeader(std::string_view bytes);

std::size_t PlyTypeSize(PlyType type);

bool IsIntegerType(PlyType type);

}  // namespace meshtool
