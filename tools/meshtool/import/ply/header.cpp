// Parses a PLY header line by line: "ply", the format, then "element" lines with their "property" lines.
#include "tools/meshtool/import/ply/header.h"

#include <array>
#include <charconv>

namespace meshtool {
namespace {

// Turns the text at the start of a PLY file into a PlyHeader. ParsePlyHeader takes one line at a
// time from NextLine, splits it with Words and acts on the first word. A property belongs to the
// element line before it, so elements and properties keep the file's order. Lines and words are
// views into the caller's bytes, while names are copied into the header, which can outlive them.
// The first error ends the parse and leaves the header unset.
struct TypeName {
    std::string_view name;
    PlyType type;
};

// Both the original names and the sized ones that later writers use.
constexpr std::array kTypeNames = {
    TypeName{"char", PlyType::int8},     TypeName{"int8", PlyType::int8},       TypeName{"uchar", PlyType::uint8},
    TypeName{"uint8", PlyType::uint8},   TypeName{"short", PlyType::int16},     TypeName{"int16", PlyType::int16},
    TypeName{"ushort", PlyType::uint16}, TypeName{"uint16", PlyType::uint16},   TypeName{"int", PlyType::int32},
    TypeName{"int32", PlyType::int32},   TypeName{"uint", PlyType::uint32},     TypeName{"uint32", PlyType::uint32},
    TypeName{"float", PlyType::float32}, TypeName{"float32", PlyType::float32}, TypeName{"double", PlyType::float64},
    TypeName{"float64", PlyType::float64},
};

// The match is exact and case-sensitive, so "Float" names no type.
std::optional<PlyType> TypeNamed(std::string_view name) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.name == name) {
            return entry.type;
        }
    }
    return std::nullopt;
}

// Runs of spaces and tabs separate words, so a blank line gives none. The words are views and last
// only as long as the bytes behind the line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        start = line.find_first_not_of(" \t", start);
        if (start == std::string_view::npos) {
            return words;
        }
        // The last word has no separator after it, so the search gives npos; clamped to the line's
        // size, it makes the next search find nothing and ends the loop.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        start = end;
    }
}

// The next line from `offset` without its line end; `offset` moves past the line end. Empty
// optional when no line end follows.
std::optional<std::string_view> NextLine(std::string_view bytes, std::size_t& offset) {
    const std::size_t end = bytes.find('\n', offset);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = bytes.substr(offset, end - offset);
    // With Windows line ends the carriage return would otherwise stick to the last word, and
    // "end_header" would not be recognised.
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    offset = end + 1;
    return line;
}

std::optional<PlyType> PropertyType(std::string_view name, std::string& error) {
    const std::optional<PlyType> type = TypeNamed(name);
    if (!type) {
        error = "the PLY header names an unknown property type '" + std::string(name) + "'";
    }
    return type;
}

// Adds a "property" line's property to the last element; false with `error` set when it is malformed.
bool AddProperty(const std::vector<std::string_view>& words, PlyHeader& header, std::string& error) {
    // The property is added through back(), which needs at least one element.
    if (header.elements.empty()) {
        error = "the PLY header has a property before any element";
        return false;
    }
    PlyProperty property;
    // In "property list uchar int vertex_indices", word 2 is the count type, word 3 the entry type
    // and word 4 the name.
    if (words.size() == 5 && words[1] == "list") {
        const std::optional<PlyType> count_type = PropertyType(words[2], error);
        // The entry type is looked up only when the count type is known, so the error names the
        // first unknown one, and a set type below means that count_type is set too.
        const std::optional<PlyType> type = count_type ? PropertyType(words[3], error) : std::nullopt;
        if (!type) {
            return false;
        }
        if (!IsIntegerType(*count_type)) {
            error = "the PLY header gives the list '" + std::string(words[4]) + "' a count type that is no integer";
            return false;
        }
        property = {std::string(words[4]), *type, true, *count_type};
    } else if (words.size() == 3 && words[1] != "list") {
        // A three-word line whose second word is "list" is a cut-off list, and goes to the
        // malformed case rather than being reported as an unknown type.
        const std::optional<PlyType> type = PropertyType(words[1], error);
        if (!type) {
            return false;
        }
        property = {std::string(words[2]), *type, false, PlyType::uint8};
    } else {
        error = "the PLY header has a malformed property line";
        return false;
    }
    header.elements.back().properties.push_back(std::move(property));
    return true;
}

}  // namespace

// The line end is part of the match, so a first line that merely starts with "ply" is refused.
bool StartsLikePly(std::string_view bytes) { return bytes.starts_with("ply\n") || bytes.starts_with("ply\r\n"); }

PlyHeaderRead ParsePlyHeader(std::string_view bytes) {
    PlyHeaderRead read;
    if (!StartsLikePly(bytes)) {
        read.error = "the file does not begin with a PLY header";
        return read;
    }
    PlyHeader header;
    std::size_t offset = 0;
    // Steps over the "ply" line, already checked above.
    NextLine(bytes, offset);
    bool format_seen = false;
    while (true) {
        const std::optional<std::string_view> line = NextLine(bytes, offset);
        if (!line) {
            read.error = "the PLY header has no end_header line";
            return read;
        }
        const std::vector<std::string_view> words = Words(*line);
        // These may stand anywhere before end_header, even ahead of the format line.
        if (words.empty() || words[0] == "comment" || words[0] == "obj_info") {
            continue;
        }
        if (words[0] == "end_header") {
            break;
        }
        if (words[0] == "format") {
            if (words.size() < 2 || format_seen) {
                read.error = "the PLY header has a malformed format line";
                return read;
            }
            format_seen = true;
            if (words[1] == "ascii") {
                header.format = PlyFormat::ascii;
            } else if (words[1] == "binary_little_endian") {
                header.format = PlyFormat::binary_little_endian;
            } else if (words[1] == "binary_big_endian") {
                header.format = PlyFormat::binary_big_endian;
            } else {
                read.error = "the PLY header names an unknown format '" + std::string(words[1]) + "'";
                return read;
            }
        } else if (words[0] == "element") {
            std::uint64_t count = 0;
            // A wrong number of words leaves the text empty, which the check below refuses
            // together with bad numbers.
            const std::string_view text = words.size() == 3 ? words[2] : std::string_view();
            const auto [stop, status] = std::from_chars(text.data(), text.data() + text.size(), count);
            // The whole word must be a number that fits 64 bits: "12x" stops early, and "-1" fails
            // because the count is unsigned. Zero is accepted.
            if (text.empty() || status != std::errc{} || stop != text.data() + text.size()) {
                read.error = "the PLY header has a malformed element line";
                return read;
            }
            header.elements.push_back({std::string(words[1]), count, {}});
        } else if (words[0] == "property") {
            // AddProperty has already put its reason in read.error.
            if (!AddProperty(words, header, read.error)) {
                return read;
            }
        } else {
            // Cut to 60 characters, since a line that is not header text can be very long.
            read.error = "the PLY header has a line it does not know: '" + std::string(*line).substr(0, 60) + "'";
            return read;
        }
    }
    if (!format_seen) {
        read.error = "the PLY header has no format line";
        return read;
    }
    // NextLine has moved past the line end of end_header: for "ply", "format ascii 1.0" and
    // "end_header" with plain newlines this is 4 + 17 + 11 = 32.
    header.data_start = offset;
    read.header = std::move(header);
    return read;
}

std::size_t PlyTypeSize(PlyType type) {
    switch (type) {
        case PlyType::int8:
        case PlyType::uint8:
            return 1;
        case PlyType::int16:
        case PlyType::uint16:
            return 2;
        case PlyType::int32:
        case PlyType::uint32:
        case PlyType::float32:
            return 4;
        case PlyType::float64:
            // Leaves the switch for the shared return, so the function ends with a value on each
            // path.
            break;
    }
    return 8;
}

bool IsIntegerType(PlyType type) { return type != PlyType::float32 && type != PlyType::float64; }

}  // namespace meshtool
