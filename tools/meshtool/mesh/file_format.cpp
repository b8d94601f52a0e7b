// Recognises model formats and text by their first bytes, or failing that by their file name.
#include "tools/meshtool/mesh/file_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>
#include <vector>

#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// Guesses what a file holds when it is not a model file and words the advice on importing it.
// FormatNote reads the head and size and passes them to RecognisedFormat, which asks the content
// first and turns to the file name only when the bytes say nothing or merely "text". The answer
// then goes into a ready-to-type command, with the input path quoted for the shell and a target
// chosen so that it is not the input. An empty string means "nothing recognised" at each stage,
// and the functions share no state beyond constants.
constexpr std::size_t kHeadBytes = 4096;

// The view shares the bytes of `head` and carries its own length, so it needs no terminator, keeps
// NULs, and must not outlive the buffer.
std::string_view AsText(std::span<const std::uint8_t> head) {
    return {reinterpret_cast<const char*>(head.data()), head.size()};
}

// Reads little-endian whatever the host's byte order; the caller must make sure that four bytes
// exist at `offset`. Bytes 10 27 00 00 (hex) give 0x2710, that is 10000.
std::uint32_t U32At(std::span<const std::uint8_t> head, std::size_t offset) {
    return static_cast<std::uint32_t>(head[offset]) | static_cast<std::uint32_t>(head[offset + 1]) << 8 |
           static_cast<std::uint32_t>(head[offset + 2]) << 16 | static_cast<std::uint32_t>(head[offset + 3]) << 24;
}

// Text: no NUL, and nearly every byte printable, a blank, or part of a UTF-8 character.
bool LooksLikeText(std::span<const std::uint8_t> head) {
    // Without this an empty head would pass the final ratio test, as 0 <= 0.
    if (head.empty()) {
        return false;
    }
    std::size_t odd = 0;
    for (const std::uint8_t byte : head) {
        if (byte == 0) {
            return false;
        }
        // Bytes from 0x80 up are not counted as odd, so UTF-8 passes without its sequences being
        // checked.
        const bool blank = byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
        if (!blank && (byte < 0x20 || byte == 0x7F)) {
            ++odd;
        }
    }
    // At most one byte in fifty may be odd: in a full head of 4096 bytes 81 pass (4050) and 82 do
    // not (4100), while under 50 bytes even one is too many.
    return odd * 50 <= head.size();
}

// A byte order mark is dropped only at the very front, before the blanks. Text of nothing but
// blanks gives an empty view. The cast matters because std::isspace is undefined for negative
// values.
std::string_view TrimmedStart(std::string_view text) {
    std::size_t start = 0;
    if (text.starts_with("\xEF\xBB\xBF")) {
        start = 3;
    }
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    return text.substr(start);
}

// Expects trimmed text, since a leading blank would give an empty word. With no blank at all the
// search returns npos, which the minimum turns into the whole text.
std::string_view FirstWord(std::string_view text) {
    const std::size_t end = std::min(text.find_first_of(" \t\r\n"), text.size());
    return text.substr(0, end);
}

// A Wavefront OBJ file: statement lines such as "v 1 2 3" and "f 1 2 3", with a vertex among them.
bool LooksLikeObj(std::string_view text) {
    bool vertex = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        // Trimming also removes the carriage return of a blank CRLF line, so such a line counts as
        // empty and does not rule the file out.
        const std::string_view line = TrimmedStart(text.substr(start, end - start));
        const std::string_view word = FirstWord(line);
        if (word == "v") {
            vertex = true;
        } else if (!line.empty() && !line.starts_with('#') &&
                   !(word == "vn" || word == "vt" || word == "vp" || word == "f" || word == "l" || word == "p" ||
                     word == "o" || word == "g" || word == "s" || word == "mtllib" || word == "usemtl")) {
            // A line cut off at the end of the head is not held against the file.
            if (end != text.size()) {
                return false;
            }
        }
        start = end + 1;
    }
    // Comments or faces alone are not enough: without a vertex line the file stays plain text.
    return vertex;
}

// The order matters: fixed signatures come first, then the two binary formats known by their
// sizes, and text formats last, because their tests are the loosest.
std::string FormatFromContent(std::span<const std::uint8_t> head, std::uint64_t size) {
    const std::string_view bytes = AsText(head);
    if (bytes.starts_with("Kaydara FBX Binary")) {
        return "a binary FBX model";
    }
    if (bytes.starts_with("glTF")) {
        return "a binary glTF (.glb) model";
    }
    if (bytes.starts_with("ply\n") || bytes.starts_with("ply\r")) {
        return "a PLY model";
    }
    if (bytes.starts_with("BLENDER")) {
        return "a Blender file";
    }
    if (bytes.starts_with("xof ")) {
        return "a DirectX model";
    }
    // A binary STL has an 80-byte header, a triangle count and 50 bytes a triangle, so 12
    // triangles make exactly 684 bytes. This runs before the "solid" test because a binary header
    // may begin with that word too. The product is taken in 64 bits so that a large count cannot
    // wrap.
    if (head.size() >= 84 && size == 84 + 50 * static_cast<std::uint64_t>(U32At(head, 80))) {
        return "a binary STL model";
    }
    // The main chunk of a 3DS file states its own length, which is the file's. Requiring that
    // match keeps text starting with "MM" from being taken for a model.
    if (head.size() >= 6 && head[0] == 0x4D && head[1] == 0x4D && U32At(head, 2) == size) {
        return "a 3DS model";
    }
    if (!LooksLikeText(head)) {
        return "";
    }
    const std::string_view text = TrimmedStart(bytes);
    const std::string_view word = FirstWord(text);
    if (word == "solid") {
        return "an ASCII STL model";
    }
    // Allows for the prefixed variants of the keyword, such as COFF or NOFF.
    if (word.size() <= 5 && word.ends_with("OFF")) {
        return "an OFF model";
    }
    if (text.starts_with("; FBX")) {
        return "an ASCII FBX model";
    }
    // Only the head is searched, so a tag that comes later leaves the file as "text" and the
    // decision to its name.
    if (text.starts_with("<") && bytes.find("<COLLADA") != std::string_view::npos) {
        return "a COLLADA model";
    }
    if (text.starts_with("{") && bytes.find("\"asset\"") != std::string_view::npos) {
        return "a glTF model";
    }
    if (LooksLikeObj(bytes)) {
        return "a Wavefront OBJ model";
    }
    return "text";
}

struct NamedFormat {
    std::string_view extension;
    std::string_view format;
};

constexpr std::array kNamedFormats = {
    NamedFormat{".obj", "a Wavefront OBJ model"},
    NamedFormat{".stl", "an STL model"},
    NamedFormat{".ply", "a PLY model"},
    NamedFormat{".gltf", "a glTF model"},
    NamedFormat{".glb", "a binary glTF (.glb) model"},
    NamedFormat{".dae", "a COLLADA model"},
    NamedFormat{".off", "an OFF model"},
    NamedFormat{".fbx", "an FBX model"},
    NamedFormat{".3ds", "a 3DS model"},
    NamedFormat{".blend", "a Blender file"},
    NamedFormat{".x", "a DirectX model"},
    NamedFormat{".lwo", "a LightWave model"},
    NamedFormat{".ms3d", "a MilkShape 3D model"},
    NamedFormat{".md2", "a Quake II model"},
};

// Lower-casing lets "Ship.OBJ" match ".obj". A file named just ".obj" has no extension by the
// rules of std::filesystem and matches nothing.
std::string FormatFromName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const NamedFormat& named : kNamedFormats) {
        if (named.extension == extension) {
            return std::string(named.format);
        }
    }
    return "";
}

// `text` as one word of a POSIX shell command: as it is when it holds only characters no shell
// treats specially, else in single quotes, a quote in it written '\''.
std::string ShellWord(const std::string& text) {
    // Empty text goes on to the quoting and becomes '', which the shell still counts as a word.
    if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                "_@%+=:,./-") == std::string::npos) {
        return text;
    }
    std::string word = "'";
    for (const char c : text) {
        // A quote closes the quoted part, adds an escaped quote and opens a new part: it's becomes
        // 'it'\''s'.
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// Where the advised import writes: the program's model file, or, when that is the file read
// (import never writes over its input), model.txt in the current folder, to be moved there.
std::string ImportTarget(const std::filesystem::path& in) {
    const std::filesystem::path model_file = "Data/model.txt";
    std::error_code error;
    // The comparison of names catches spellings such as ./Data/model.txt even when no such file
    // exists; equivalent() catches links and absolute paths. With the error argument it returns
    // false instead of throwing when a file is missing, so the usual target is still advised.
    if (in.lexically_normal() != model_file && !std::filesystem::equivalent(in, model_file, error)) {
        return model_file.string();
    }
    return "model.txt (then move model.txt to Data/model.txt)";
}

}  // namespace

std::string RecognisedFormat(std::span<const std::uint8_t> head, std::uint64_t size,
                             const std::filesystem::path& path) {
    const std::string from_content = FormatFromContent(head.first(std::min(head.size(), kHeadBytes)), size);
    // "text" is held back because the extension may know better: an OBJ file with a statement
    // LooksLikeObj does not list is still named by its .obj.
    if (!from_content.empty() && from_content != "text") {
        return from_content;
    }
    const std::string from_name = FormatFromName(path);
    return from_name.empty() ? from_content : from_name;
}

std::string FormatNote(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> head(kHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to what was read, so its zero padding is not taken for file content. If the
    // file could not be opened nothing is left, and only the name can speak.
    head.resize(static_cast<std::size_t>(in.gcount()));
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    // On failure file_size returns a huge value, so the number of bytes read stands in for it.
    const std::string format = RecognisedFormat(head, error ? head.size() : size, path);
    if (format.empty()) {
        return "";
    }
    const std::string import = "meshtool import " + ShellWord(Utf8FromPath(path)) + " " + ImportTarget(path);
    if (format == "text") {
        return "the file looks like text, while a model file is binary; a model in a text format is turned "
               "into a model file with: " +
               import;
    }
    return "the file looks like " + format + ", not a model file; turn it into one with: " + import;
}

}  // namespace meshtool
