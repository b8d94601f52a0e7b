// PLY files of vertices and triangle strips that the tests write, ASCII or binary of either byte
// order: a grid of squares in strips, and the count of triangles the strips hold.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace meshtool_test {

struct PlyStripFile {
    std::string format = "binary_little_endian";  // or "binary_big_endian", "ascii"
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;  // written as nx, ny, nz when not empty
    std::vector<std::vector<std::int64_t>> strips;  // one tristrips entry each
    std::string count_type = "int";
    std::string index_type = "int";
    std::string header_extra;  // lines added after the tristrips element's property (e.g. another element)
};

inline void AppendValue(std::string& out, const std::string& format, const std::string& type, double value) {
    if (format == "ascii") {
        if (!out.empty() && out.back() != '\n') {
            out += ' ';
        }
        std::string text = std::to_string(value);
        if (type != "float" && type != "double") {
            text = std::to_string(static_cast<std::int64_t>(value));
        }
        out += text;
        return;
    }
    std::uint64_t bits = 0;
    std::size_t size = 4;
    if (type == "float") {
        bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    } else if (type == "double") {
        bits = std::bit_cast<std::uint64_t>(value);
        size = 8;
    } else {
        size = type == "uchar" || type == "char" ? 1 : type == "short" || type == "ushort" ? 2 : 4;
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    }
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t shift = 8 * (format == "binary_little_endian" ? i : size - 1 - i);
        out += static_cast<char>((bits >> shift) & 0xFF);
    }
}

inline std::string WritePly(const PlyStripFile& file) {
    std::string out = "ply\nformat " + file.format + " 1.0\ncomment written by a test\n";
    out += "element vertex " + std::to_string(file.positions.size()) +
           "\nproperty float x\nproperty float y\nproperty float z\n";
    if (!file.normals.empty()) {
        out += "property float nx\nproperty float ny\nproperty float nz\n";
    }
    out += "element tristrips " + std::to_string(file.strips.size()) + "\nproperty list " + file.count_type + " " +
           file.index_type + " vertex_indices\n" + file.header_extra + "end_header\n";
    const bool ascii = file.format == "ascii";
    for (std::size_t i = 0; i < file.positions.size(); ++i) {
        for (const float value : file.positions[i]) {
            AppendValue(out, file.format, "float", value);
        }
        if (!file.normals.empty()) {
            for (const float value : file.normals[i]) {
                AppendValue(out, file.format, "float", value);
            }
        }
        if (ascii) {
            out += '\n';
        }
    }
    for (const std::vector<std::int64_t>& strip : file.strips) {
        AppendValue(out, file.format, file.count_type, static_cast<double>(strip.size()));
        for (const std::int64_t index : strip) {
            AppendValue(out, file.format, file.index_type, static_cast<double>(index));
        }
        if (ascii) {
            out += '\n';
        }
    }
    return out;
}

// A flat grid of `columns` x `rows` squares in the z = 0 plane, vertex (row, column) at (column, row, 0).
inline std::vector<std::array<float, 3>> Grid(int columns, int rows) {
    std::vector<std::array<float, 3>> positions;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            positions.push_back({static_cast<float>(c), static_cast<float>(r), 0.0f});
        }
    }
    return positions;
}

// The strip over one row of squares, its first triangle counter-clockwise seen from +z.
inline std::vector<std::int64_t> RowStrip(int columns, int row) {
    std::vector<std::int64_t> strip;
    for (int c = 0; c <= columns; ++c) {
        strip.push_back((row + 1) * (columns + 1) + c);
        strip.push_back(row * (columns + 1) + c);
    }
    return strip;
}

// Rows 0-1 joined by a restart (-1), rows 1-2 joined by repeating the ends (four triangles of a
// repeated corner), row 3 in an entry of its own.
inline std::vector<std::vector<std::int64_t>> GridStrips(int columns) {
    std::vector<std::int64_t> first = RowStrip(columns, 0);
    first.push_back(-1);
    const std::vector<std::int64_t> second = RowStrip(columns, 1);
    first.insert(first.end(), second.begin(), second.end());
    const std::vector<std::int64_t> third = RowStrip(columns, 2);
    first.push_back(first.back());
    first.push_back(third.front());
    first.insert(first.end(), third.begin(), third.end());
    return {first, RowStrip(columns, 3)};
}

// The triangles the strips hold, counted independently of the reader: every three consecutive
// distinct indices between restarts.
inline std::size_t TrianglesIn(const std::vector<std::vector<std::int64_t>>& strips) {
    std::size_t count = 0;
    for (const std::vector<std::int64_t>& strip : strips) {
        for (std::size_t i = 2; i < strip.size(); ++i) {
            const std::int64_t a = strip[i - 2], b = strip[i - 1], c = strip[i];
            if (a >= 0 && b >= 0 && c >= 0 && a != b && b != c && a != c) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace meshtool_test
