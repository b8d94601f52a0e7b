// PLY triangle strips read value by value, for ASCII and both binary byte orders.
#include "tools/meshtool/import/ply/strips.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <sstream>

#include "tools/meshtool/import/ply/header.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// The values of a PLY body, one at a time, as doubles (which hold every 32-bit integer exactly).
struct ValueReader {
    // A view, not a copy: the bytes it was made from must outlive the reader.
    std::string_view data;
    // The next unread byte. It must not pass data.size(), since the subtractions data.size() -
    // offset are unsigned and would wrap to a huge number of bytes left.
    std::size_t offset = 0;
    PlyFormat format = PlyFormat::ascii;

    // The type matters in binary, where it gives the size and meaning of the bytes. ASCII text is
    // read as any number whatever the type, so the callers check range and wholeness themselves.
    bool Next(PlyType type, double& value) {
        return format == PlyFormat::ascii ? NextText(value) : NextBinary(type, value);
    }

    bool NextText(double& value) {
        // Line ends count as plain spaces, so an entry may be spread over several lines. On
        // failure the offset is already past the spaces, which lets ValueError tell a file that
        // ended from text that is no number.
        while (offset < data.size() && (data[offset] == ' ' || data[offset] == '\t' || data[offset] == '\r' ||
                                        data[offset] == '\n')) {
            ++offset;
        }
        // std::from_chars takes a leading minus but no plus, so the plus is stepped over here.
        if (offset < data.size() && data[offset] == '+') {
            ++offset;
        }
        const char* start = data.data() + offset;
        const char* end = data.data() + data.size();
        const auto [stop, status] = std::from_chars(start, end, value);
        // The number must run up to a space, a line end or the end of the data. "12abc" parses as
        // 12 but stops at "a", so it is refused rather than read as 12 with "abc" left for the
        // next value.
        if (status != std::errc{} || (stop != end && *stop != ' ' && *stop != '\t' && *stop != '\r' && *stop != '\n')) {
            return false;
        }
        offset += static_cast<std::size_t>(stop - start);
        return true;
    }

    bool NextBinary(PlyType type, double& value) {
        const std::size_t size = PlyTypeSize(type);
        // Checked before any byte is touched; a value cut off by the end of the file leaves the
        // offset where it was.
        if (data.size() - offset < size) {
            return false;
        }
        // The bytes are gathered from the most significant down. The bytes 01 02 as a 16-bit value
        // give 0x0201 = 513 in little endian, where the last byte is taken first, and 0x0102 = 258
        // in big endian. The result does not depend on the byte order of the machine.
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t byte = format == PlyFormat::binary_little_endian ? size - 1 - i : i;
            bits = bits << 8 | static_cast<unsigned char>(data[offset + byte]);
        }
        offset += size;
        switch (type) {
            case PlyType::int8:
                // Narrowing to the signed type of the same width brings the sign back: the byte
                // 0xFF is 255 in bits and becomes -1.
                value = static_cast<std::int8_t>(bits);
                break;
            case PlyType::uint8:
            case PlyType::uint16:
            case PlyType::uint32:
                // Unsigned values need no narrowing, as the bits above the value's own size are
                // still zero.
                value = static_cast<double>(bits);
                break;
            case PlyType::int16:
                value = static_cast<std::int16_t>(bits);
                break;
            case PlyType::int32:
                value = static_cast<std::int32_t>(bits);
                break;
            case PlyType::float32:
                value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
                break;
            case PlyType::float64:
                value = std::bit_cast<double>(bits);
                break;
        }
        return true;
    }
};

std::string EntryText(const PlyElement& element, std::uint64_t entry) {
    return "entry " + std::to_string(entry) + " of the " + std::to_string(element.count) + " in element '" +
           element.name + "'";
}

std::string ValueError(const ValueReader& reader, const PlyElement& element, std::uint64_t entry) {
    // A binary value can be any bit pattern, so NextBinary fails for lack of bytes alone. In ASCII
    // the file has ended when nothing but spaces follows the offset.
    if (reader.format != PlyFormat::ascii || reader.offset >= reader.data.size() ||
        reader.data.find_first_not_of(" \t\r\n", reader.offset) == std::string_view::npos) {
        // PlyBodyFault compares the start of this message, so its wording must change in both
        // places together.
        return "the PLY file ends inside " + EntryText(element, entry);
    }
    return "the PLY file holds something that is no number in " + EntryText(element, entry);
}

// A list's count: a whole number no larger than what the rest of the file can hold.
bool ReadListCount(ValueReader& reader, const PlyProperty& property, std::uint64_t& count) {
    double value = 0.0;
    // The offset is past the count by now, so the limit is what follows it: a count of 40 with 30
    // bytes left is refused. A value takes at least one byte in either format, so a larger count
    // cannot be met, and the callers' loops stay bounded by the file's size. NaN fails the
    // comparison with its own floor.
    if (!reader.Next(property.count_type, value) || value < 0.0 || value != std::floor(value) ||
        value > static_cast<double>(reader.data.size() - reader.offset)) {
        return false;
    }
    count = static_cast<std::uint64_t>(value);
    return true;
}

// What a walk over an element found: every entry there, an entry the import refuses (named in
// the error), or something else amiss, which is left to whoever reads the file.
enum class Walk { whole, refused, unreadable };

// Both names are in use for a face's corner list, so either one makes an empty list a refusal in
// SkipEntry.
bool IsFaceCorners(const PlyElement& element, const PlyProperty& property) {
    return element.name == "face" && property.is_list &&
           (property.name == "vertex_indices" || property.name == "vertex_index");
}

// Reads past one entry of an element that is not needed. A face without corners is refused: the
// model library aborts on one.
Walk SkipEntry(ValueReader& reader, const PlyElement& element, std::uint64_t entry, std::string& error) {
    double value = 0.0;
    for (const PlyProperty& property : element.properties) {
        // A plain property is treated as a list of one value, so the loop below serves both kinds.
        std::uint64_t count = 1;
        if (property.is_list && !ReadListCount(reader, property, count)) {
            error = ValueError(reader, element, entry);
            return Walk::unreadable;
        }
        // Only a list can have a count of 0 here, and an empty list of any other name is passed
        // over without complaint.
        if (count == 0 && IsFaceCorners(element, property)) {
            error = "face " + std::to_string(entry) + " of the PLY file has no corners";
            return Walk::refused;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!reader.Next(property.type, value)) {
                error = ValueError(reader, element, entry);
                return Walk::unreadable;
            }
        }
    }
    return Walk::whole;
}

// The fewest bytes an entry of the element takes: in ASCII a character for each property (a value,
// or a list's count), in binary its values of fixed size and its lists' counts; and at least one,
// the line of an ASCII entry with no values, so that no count of entries holding nothing is taken
// on trust.
std::uint64_t LeastEntryBytes(const PlyElement& element, PlyFormat format) {
    std::uint64_t bytes = 0;
    for (const PlyProperty& property : element.properties) {
        // A list adds just its count, since the list itself may be empty. Three float32 properties
        // x, y and z come to 12 bytes in binary and 3 in ASCII; a face with a uint8 count comes to
        // 1 in both.
        bytes += format == PlyFormat::ascii ? 1 : PlyTypeSize(property.is_list ? property.count_type : property.type);
    }
    return std::max<std::uint64_t>(bytes, 1);
}

// Moves the reader past a whole element. Binary entries without lists all have one size and are
// jumped over in one step; anything else has to be walked value by value, because an entry's
// length is known only once its counts are read.
Walk SkipElement(ValueReader& reader, const PlyElement& element, std::string& error) {
    bool fixed_size = reader.format != PlyFormat::ascii;
    std::uint64_t entry_size = 0;
    for (const PlyProperty& property : element.properties) {
        fixed_size = fixed_size && !property.is_list;
        // For a list this adds the size of one item, which is no entry size; the sum is used only
        // when fixed_size has stayed true.
        entry_size += PlyTypeSize(property.type);
    }
    const std::uint64_t left = reader.data.size() - reader.offset;
    if (fixed_size && entry_size != 0) {
        // Dividing avoids the overflow that count * entry_size could have with a huge stated
        // count. With 4 entries of 12 bytes and 30 bytes left, 30 / 12 = 2: entries 0 and 1 are
        // whole and entry 2 is the one cut short.
        if (element.count > left / entry_size) {
            error = "the PLY file ends inside " + EntryText(element, left / entry_size);
            return Walk::refused;
        }
        reader.offset += static_cast<std::size_t>(element.count * entry_size);
        return Walk::whole;
    }
    // Refusing here keeps the loop below from running for a count the file cannot back up.
    if (element.count > left / LeastEntryBytes(element, reader.format)) {
        error = "the PLY header states " + std::to_string(element.count) + " entries in element '" + element.name +
                "', more than the " + std::to_string(left) + " bytes left in the file can hold";
        return Walk::refused;
    }
    // Entries without properties hold no values to read, so the loop is left out for them; in
    // ASCII their empty lines are skipped as spaces before the next number.
    for (std::uint64_t entry = 0; entry < element.count && !element.properties.empty(); ++entry) {
        if (const Walk walk = SkipEntry(reader, element, entry, error); walk != Walk::whole) {
            return walk;
        }
    }
    return Walk::whole;
}

// A double as the nearest float; values beyond the float range become infinities, which the
// import's own checks then refuse, instead of an undefined conversion.
float ToFloat(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    // NaN fails both comparisons and goes through the cast, staying NaN.
    if (value > kLargest || value < -kLargest) {
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// The place of a name among three, used as an index into a position or normal, or -1 when it is
// none of them.
int Slot(std::string_view name, std::string_view a, std::string_view b, std::string_view c) {
    return name == a ? 0 : name == b ? 1 : name == c ? 2 : -1;
}

bool ReadVertices(ValueReader& reader, const PlyElement& element, PlyStrips& strips, std::string& error) {
    int positions_named = 0;
    int normals_named = 0;
    for (const PlyProperty& property : element.properties) {
        if (!property.is_list) {
            positions_named += Slot(property.name, "x", "y", "z") >= 0 ? 1 : 0;
            normals_named += Slot(property.name, "nx", "ny", "nz") >= 0 ? 1 : 0;
        }
    }
    if (positions_named != 3) {
        error = "the PLY vertex element does not have one each of the properties x, y and z";
        return false;
    }
    // At most 4294967295 vertices pass, so the highest index is 4294967294 and the value
    // 4294967295, a restart in IsRestart, can't also name a vertex.
    if (element.count > std::numeric_limits<std::uint32_t>::max()) {
        error = "the PLY file has more vertices than 32-bit indices reach";
        return false;
    }
    const bool with_normals = normals_named == 3;
    // No more entries are reserved than the rest of the file can hold, whatever the header says.
    const std::size_t reserve = static_cast<std::size_t>(std::min<std::uint64_t>(element.count, reader.data.size()));
    strips.positions.reserve(reserve);
    if (with_normals) {
        strips.normals.reserve(reserve);
    }
    for (std::uint64_t entry = 0; entry < element.count; ++entry) {
        std::array<float, 3> position{};
        std::array<float, 3> normal{};
        double value = 0.0;
        // Values lie one after another with nothing to mark them, so properties that are not
        // wanted are read too; leaving one out would shift everything after it.
        for (const PlyProperty& property : element.properties) {
            std::uint64_t count = 1;
            if (property.is_list && !ReadListCount(reader, property, count)) {
                error = ValueError(reader, element, entry);
                return false;
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!reader.Next(property.type, value)) {
                    error = ValueError(reader, element, entry);
                    return false;
                }
            }
            // A list's values were read just to move past them, even if the list is named x or nx.
            if (property.is_list) {
                continue;
            }
            if (const int slot = Slot(property.name, "x", "y", "z"); slot >= 0) {
                position[static_cast<std::size_t>(slot)] = ToFloat(value);
            } else if (const int normal_slot = Slot(property.name, "nx", "ny", "nz"); normal_slot >= 0) {
                normal[static_cast<std::size_t>(normal_slot)] = ToFloat(value);
            }
        }
        // Stored once the whole entry has been read, so positions and normals stay in step.
        strips.positions.push_back(position);
        if (with_normals) {
            strips.normals.push_back(normal);
        }
    }
    return true;
}

// Decodes strips from the indices of one list: each run between restarts is a strip.
struct StripDecoder {
    PlyStrips& strips;
    // Kept for the caller's range check and message; Add itself takes any index as valid.
    std::uint64_t vertex_count;
    std::uint64_t run = 0;  // indices in the current strip so far
    std::uint32_t before_last = 0;
    std::uint32_t last = 0;

    // The two remembered indices may stay stale: they are used from the third index of a strip on,
    // and by then both have been overwritten.
    void Restart() { run = 0; }

    void Add(std::uint32_t index) {
        // A strip counts from its first index, so an empty list or two restarts in a row add none,
        // while a strip of one or two indices is counted though it yields no triangle.
        if (run == 0) {
            ++strips.strips;
        }
        // The indices 0 1 2 3 give {0, 1, 2} when run is 2, then {2, 1, 3} when run is 3.
        if (run >= 2) {
            // The strip's triangles alternate in winding; the odd ones are turned back.
            const std::array<std::uint32_t, 3> triangle =
                run % 2 == 0 ? std::array{before_last, last, index} : std::array{last, before_last, index};
            // In 0 1 2 2 3 3 4 5 the strips 0 1 2 and 3 4 5 are joined by repeats: four triangles
            // are dropped and the last one is {4, 3, 5}. Dropped triangles still advance run,
            // which keeps the alternation right beyond the join.
            if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[0] == triangle[2]) {
                ++strips.joins_dropped;
            } else {
                strips.triangles.push_back(triangle);
            }
        }
        before_last = last;
        last = index;
        ++run;
    }
};

bool IsRestart(double index, PlyType type) {
    // The all-ones value is a restart for 32-bit unsigned indices alone; 255 in a uint8 list or
    // 65535 in a uint16 list is an ordinary index.
    return index == -1.0 || (type == PlyType::uint32 && index == std::numeric_limits<std::uint32_t>::max());
}

bool ReadStrips(ValueReader& reader, const PlyElement& element, PlyStrips& strips, std::string& error) {
    bool indices_found = false;
    for (const PlyProperty& property : element.properties) {
        if (property.is_list && property.name == "vertex_indices") {
            // Checked before any entry is read, so a wrong type is reported once for the element
            // and not as a bad index.
            if (!IsIntegerType(property.type)) {
                error = "the PLY tristrips element has vertex indices that are no integers";
                return false;
            }
            indices_found = true;
        }
    }
    if (!indices_found) {
        error = "the PLY tristrips element has no list property vertex_indices";
        return false;
    }
    // The vertex count comes from the positions already read, so ReadVertices has to run first;
    // ReadPlyStrips refuses files in the other order.
    StripDecoder decoder{strips, strips.positions.size()};
    for (std::uint64_t entry = 0; entry < element.count; ++entry) {
        double index = 0.0;
        for (const PlyProperty& property : element.properties) {
            std::uint64_t count = 1;
            if (property.is_list && !ReadListCount(reader, property, count)) {
                error = ValueError(reader, element, entry);
                return false;
            }
            const bool indices = property.is_list && property.name == "vertex_indices";
            // Each list begins a new strip, so no triangle spans two lists or two entries.
            decoder.Restart();
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!reader.Next(property.type, index)) {
                    error = ValueError(reader, element, entry);
                    return false;
                }
                if (!indices) {
                    continue;
                }
                // Tested before the range check, which would refuse both restart values as outside
                // the vertices.
                if (IsRestart(index, property.type)) {
                    decoder.Restart();
                } else if (index < 0.0 || index != std::floor(index) ||
                           index >= static_cast<double>(decoder.vertex_count)) {
                    std::ostringstream text;
                    // Fifteen digits print an index such as 4294967294 in full, where the default
                    // of six would give 4.29497e+09.
                    text << "the PLY tristrips element has the vertex index " << std::setprecision(15) << index
                         << " in " << EntryText(element, entry) << ", outside the " << decoder.vertex_count
                         << " vertices";
                    error = text.str();
                    return false;
                } else {
                    // The checks above leave a whole number below the vertex count, so the
                    // conversion is exact.
                    decoder.Add(static_cast<std::uint32_t>(index));
                }
            }
        }
    }
    return true;
}

}  // namespace

PlyStripsRead ReadPlyStrips(std::string_view bytes) {
    PlyStripsRead read;
    PlyHeaderRead header = ParsePlyHeader(bytes);
    if (!header.header) {
        read.error = header.error;
        return read;
    }
    const std::vector<PlyElement>& elements = header.header->elements;
    // The number of elements stands for "not found". The first element of each name wins; a later
    // one of the same name is treated like any other element.
    std::size_t vertex_element = elements.size();
    std::size_t strip_element = elements.size();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].name == "vertex" && vertex_element == elements.size()) {
            vertex_element = i;
        } else if (elements[i].name == "tristrips" && strip_element == elements.size()) {
            strip_element = i;
        }
    }
    if (vertex_element == elements.size() || strip_element == elements.size()) {
        read.error = vertex_element == elements.size() ? "the PLY file has no vertex element"
                                                       : "the PLY file has no tristrips element";
        return read;
    }
    for (const PlyElement& element : elements) {
        // An empty face element is let through, since it holds nothing that could be lost.
        if (element.name == "face" && element.count > 0) {
            read.error = "the PLY file has faces as well as tristrips; only files of strips alone are read here";
            return read;
        }
    }
    if (strip_element < vertex_element) {
        read.error = "the PLY file gives its tristrips before its vertices";
        return read;
    }
    ValueReader reader{bytes, header.header->data_start, header.header->format};
    PlyStrips strips;
    // Elements ahead of the strips are walked even when unneeded, because an element's start is
    // known only from the end of the one before. What follows the strips is not looked at.
    for (std::size_t i = 0; i <= strip_element; ++i) {
        const bool ok = i == vertex_element  ? ReadVertices(reader, elements[i], strips, read.error)
                        : i == strip_element ? ReadStrips(reader, elements[i], strips, read.error)
                                             : SkipElement(reader, elements[i], read.error) == Walk::whole;
        if (!ok) {
            return read;
        }
    }
    // Handed over only after every step succeeded, so a result with an error has no strips.
    read.strips = std::move(strips);
    return read;
}

std::string PlyBodyFault(std::string_view bytes) {
    const PlyHeaderRead header = ParsePlyHeader(bytes);
    if (!header.header) {
        // A header that does not parse is no fault of the body, and the empty answer leaves it to
        // the file's reader.
        return {};
    }
    ValueReader reader{bytes, header.header->data_start, header.header->format};
    for (const PlyElement& element : header.header->elements) {
        std::string error;
        // The first element that is not whole ends the walk, as the place where the next one
        // starts is then unknown.
        switch (SkipElement(reader, element, error)) {
            case Walk::whole:
                break;
            case Walk::refused:
                return error;
            case Walk::unreadable:
                // Of the unreadable cases only an early end is reported; text that is no number
                // gives an empty answer.
                return error.starts_with("the PLY file ends inside") ? error : std::string();
        }
    }
    return {};
}

PlyStripsRead ReadPlyStripsFile(const std::filesystem::path& path) {
    // Binary mode keeps line-end translation from altering the bytes of binary values.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {std::nullopt, "cannot open " + Quoted(path) + " for reading"};
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return {std::nullopt, "cannot read " + Quoted(path)};
    }
    // The result owns its vectors and text, so nothing in it refers to the local bytes once they
    // are gone.
    return ReadPlyStrips(bytes);
}

}  // namespace meshtool
