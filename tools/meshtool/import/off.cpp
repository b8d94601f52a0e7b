// An OFF file walked with the model library's own rules: its header's tokens, then one vertex
// and one face per line, a line being at most 4096 characters and ending at a line end or a NUL.
#include "tools/meshtool/import/off.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

constexpr std::size_t kLongestLine = 4096;
constexpr std::uint64_t kMostCorners = 9;
constexpr std::uint64_t kLargestCount = std::numeric_limits<std::uint32_t>::max();

// The text the library parses, read from `at` on; past its end every character is a NUL.
struct Cursor {
    std::string_view text;
    std::size_t at = 0;

    char Peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }

    void SkipSpaces() {
        while (Peek() == ' ' || Peek() == '\t') {
            ++at;
        }
    }

    void SkipSpacesAndLineEnds() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n') {
            ++at;
        }
    }

    void SkipLine() {
        while (Peek() != '\r' && Peek() != '\n' && Peek() != '\0') {
            ++at;
        }
        while (Peek() == '\r' || Peek() == '\n') {
            ++at;
        }
    }

    // Blank space, line ends and lines of comments before the next token.
    void NextToken() {
        SkipSpacesAndLineEnds();
        while (at < text.size() && (Peek() == '#' || Peek() == '\n' || Peek() == '\r')) {
            SkipLine();
            SkipSpacesAndLineEnds();
        }
    }

    bool Starts(std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (Peek(i) != word[i]) {
                return false;
            }
        }
        return true;
    }

    bool AtDigit() const { return Peek() >= '0' && Peek() <= '9'; }

    // The digits from here as a number, at most one past 32 bits (where the library's own count
    // wraps); none read is 0.
    std::uint64_t Number() {
        std::uint64_t value = 0;
        while (AtDigit()) {
            value = std::min(value * 10 + static_cast<std::uint64_t>(Peek() - '0'), kLargestCount + 1);
            ++at;
        }
        return value;
    }

    static bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0' || c == '\f'; }

    // The next line, false at the end of the text.
    bool NextLine(std::string_view& line) {
        if (Peek() == '\0') {
            return false;
        }
        const std::size_t start = at;
        while (!IsLineEnd(Peek()) && at - start < kLongestLine) {
            ++at;
        }
        line = text.substr(start, at - start);
        while (IsLineEnd(Peek()) && Peek() != '\0') {
            ++at;
        }
        return true;
    }

    std::size_t LineAt(std::size_t offset) const {
        return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
    }
};

// The text the library reads: up to the first NUL, without a UTF-8 byte order mark. Empty for
// text in UTF-16 or UTF-32, which the library converts first.
std::string_view ParsedText(std::string_view bytes, bool& converted) {
    converted = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4));
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    return bytes.substr(0, bytes.find('\0'));
}

std::string FaceText(std::uint64_t face, const Cursor& cursor, std::size_t line_start) {
    return "face " + std::to_string(face) + " of the OFF file (line " + std::to_string(cursor.LineAt(line_start)) + ")";
}

// One face line: its corner count, then as many indices, each within the vertices.
std::string FaceFault(std::string_view line, std::uint64_t face, std::uint64_t vertices, const Cursor& cursor,
                      std::size_t line_start) {
    Cursor values{line};
    values.SkipSpaces();
    const std::uint64_t corners = values.Number();
    if (corners == 0) {
        return FaceText(face, cursor, line_start) + " gives no corners";
    }
    if (corners > kMostCorners) {
        return FaceText(face, cursor, line_start) + " has " + std::to_string(corners) +
               " corners, more than the model library reads (9)";
    }
    for (std::uint64_t corner = 0; corner < corners; ++corner) {
        values.SkipSpaces();
        if (!values.AtDigit()) {
            return FaceText(face, cursor, line_start) + " gives " + std::to_string(corner) + " of its " +
                   std::to_string(corners) + " corners";
        }
        if (const std::uint64_t index = values.Number(); index >= vertices) {
            return FaceText(face, cursor, line_start) + " has the vertex index " +
                   (index > kLargestCount ? std::string("past 32 bits") : std::to_string(index)) + ", outside the " +
                   CountOf(vertices, "vertex", "vertices");
        }
    }
    return {};
}

}  // namespace

std::string OffFault(std::string_view bytes) {
    bool converted = false;
    Cursor cursor{ParsedText(bytes, converted)};
    if (converted) {
        return {};
    }
    cursor.NextToken();
    // The keyword's prefixes, in the library's order: only "n" (a dimension before the counts)
    // changes what is read.
    if (cursor.Starts("ST")) {
        cursor.at += 2;
    }
    for (const char prefix : {'C', 'N', '4'}) {
        if (cursor.Peek() == prefix) {
            ++cursor.at;
        }
    }
    const bool has_dimension = cursor.Peek() == 'n';
    cursor.at += has_dimension ? 1 : 0;
    if (cursor.Starts("OFF")) {
        cursor.at += 3;
        cursor.NextToken();
    } else {
        cursor.NextToken();
        if (!cursor.AtDigit()) {
            return {};
        }
    }
    if (has_dimension) {
        if (cursor.Number() > 3) {
            return {};
        }
        cursor.NextToken();
    }
    cursor.NextToken();
    const std::uint64_t vertices = cursor.Number();
    cursor.NextToken();
    const std::uint64_t faces = cursor.Number();
    cursor.NextToken();
    cursor.Number();  // the edge count, which nothing reads
    cursor.NextToken();
    if (vertices == 0 || faces == 0) {
        return {};
    }
    if (vertices > kLargestCount || faces > kLargestCount) {
        return std::string("the OFF header states more ") + (vertices > kLargestCount ? "vertices" : "faces") +
               " than 32-bit counts reach";
    }
    std::string_view line;
    for (std::uint64_t vertex = 0; vertex < vertices; ++vertex) {
        if (!cursor.NextLine(line)) {
            return "the OFF header states " + CountOf(vertices, "vertex", "vertices") + ", but the file holds " +
                   std::to_string(vertex);
        }
    }
    for (std::uint64_t face = 0; face < faces; ++face) {
        const std::size_t line_start = cursor.at;
        if (!cursor.NextLine(line)) {
            return "the OFF header states " + CountOf(faces, "face", "faces") + ", but the file holds " +
                   std::to_string(face);
        }
        if (std::string fault = FaceFault(line, face, vertices, cursor, line_start); !fault.empty()) {
            return fault;
        }
    }
    return {};
}

}  // namespace meshtool
