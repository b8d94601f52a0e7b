// A glb's header and chunks read by their offsets, and a glTF's JSON scanned for its buffers
// alone: every other value is skipped without being parsed, and without recursion however deep
// it nests.
#include "tools/meshtool/import/gltf.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "tools/meshtool/support/numbers.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kVersion1HeaderBytes = 20;

std::uint64_t PaddedTo4(std::uint64_t n) { return (n + 3) / 4 * 4; }

// A buffer as the JSON states it.
struct StatedBuffer {
    std::string name;  // "buffer 0", or "buffer 'id'" where buffers are an object (version 1)
    std::optional<std::uint64_t> byte_length;
    std::optional<std::string> uri;
};

// Just enough of JSON to find the buffers: strings, unsigned integers, objects and arrays walked
// member by member where they matter, and any other value skipped. `ok` turns false for text that
// is no JSON, which is then left to the library.
struct JsonScan {
    std::string_view text;
    std::size_t at = 0;
    bool ok = true;

    char Peek() const { return at < text.size() ? text[at] : '\0'; }

    void Space() {
        while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n') {
            ++at;
        }
    }

    bool Eat(char c) {
        Space();
        if (Peek() != c) {
            return false;
        }
        ++at;
        return true;
    }

    // A string, its escapes decoded (\u escapes beyond ASCII as '?', which no file name here needs);
    // only walked past unless `keep`.
    std::string String(bool keep = true) {
        std::string value;
        if (!Eat('"')) {
            ok = false;
            return value;
        }
        while (at < text.size() && text[at] != '"') {
            char c = text[at++];
            if (c == '\\' && at < text.size()) {
                const char escaped = text[at++];
                switch (escaped) {
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'u': {
                        const std::string_view hex = text.substr(at, 4);
                        unsigned int code = 0;
                        std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
                        at += hex.size();
                        c = code < 0x80 ? static_cast<char>(code) : '?';
                        break;
                    }
                    default: c = escaped; break;
                }
            }
            if (keep) {
                value += c;
            }
        }
        ok = ok && Peek() == '"';
        ++at;
        return value;
    }

    // Skips a value of any kind, nested ones by counting brackets.
    void Skip() {
        Space();
        if (Peek() == '"') {
            String(false);
            return;
        }
        if (Peek() != '{' && Peek() != '[') {
            const std::size_t start = at;
            while (at < text.size() && std::string_view(",}] \t\r\n").find(text[at]) == std::string_view::npos) {
                ++at;
            }
            ok = ok && at > start;
            return;
        }
        std::size_t depth = 0;
        do {
            const char c = Peek();
            if (c == '"') {
                String(false);
                continue;
            }
            depth += (c == '{' || c == '[') ? 1 : 0;
            depth -= (c == '}' || c == ']') ? 1 : 0;
            ++at;
        } while (ok && depth > 0 && at < text.size());
        ok = ok && depth == 0;
    }

    // An unsigned integer that fits 64 bits; any other value is skipped and gives none.
    std::optional<std::uint64_t> Unsigned() {
        Space();
        const std::size_t start = at;
        std::uint64_t value = 0;
        bool fits = true;
        while (Peek() >= '0' && Peek() <= '9') {
            const auto digit = static_cast<std::uint64_t>(Peek() - '0');
            fits = fits && value <= (UINT64_MAX - digit) / 10;
            value = value * 10 + digit;
            ++at;
        }
        const bool whole = at > start && std::string_view(",}] \t\r\n").find(Peek()) != std::string_view::npos;
        if (!whole) {
            at = start;
            Skip();
            return std::nullopt;
        }
        return fits ? std::optional<std::uint64_t>(value) : std::nullopt;
    }

    // Calls `member(key)` for each member of an object, which reads or skips the value.
    template <typename Member>
    void Members(Member member) {
        if (!Eat('{')) {
            ok = false;
            return;
        }
        if (Eat('}')) {
            return;
        }
        do {
            const std::string key = String();
            if (!ok || !Eat(':')) {
                ok = false;
                return;
            }
            member(key);
        } while (ok && Eat(','));
        ok = ok && Eat('}');
    }

    StatedBuffer Buffer(std::string name) {
        StatedBuffer buffer{std::move(name), std::nullopt, std::nullopt};
        Space();
        if (Peek() != '{') {
            Skip();
            return buffer;
        }
        Members([&](const std::string& key) {
            if (key == "byteLength" && !buffer.byte_length) {
                buffer.byte_length = Unsigned();
            } else if (key == "uri" && !buffer.uri) {
                Space();
                if (text.substr(at).starts_with("\"data:")) {
                    // A data: URI is walked past, not copied: only a named file's size is checked.
                    Skip();
                    buffer.uri = "data:";
                } else if (Peek() == '"') {
                    buffer.uri = String();
                } else {
                    Skip();
                }
            } else {
                Skip();
            }
        });
        return buffer;
    }

    // The buffers of the first "buffers" member of the top-level object: an array, or an object
    // of buffers by their ids.
    std::vector<StatedBuffer> Buffers() {
        std::vector<StatedBuffer> buffers;
        bool found = false;
        Members([&](const std::string& key) {
            if (key != "buffers" || found) {
                Skip();
                return;
            }
            found = true;
            Space();
            if (Peek() == '[') {
                ++at;
                if (Eat(']')) {
                    return;
                }
                do {
                    buffers.push_back(Buffer("buffer " + std::to_string(buffers.size())));
                } while (ok && Eat(','));
                ok = ok && Eat(']');
            } else if (Peek() == '{') {
                Members([&](const std::string& id) { buffers.push_back(Buffer("buffer '" + id + "'")); });
            } else {
                Skip();
            }
        });
        return buffers;
    }
};

// Where a glb's JSON is, and whether it is made of chunks (version 2), with the BIN chunk's length
// when it has one.
struct GlbLayout {
    std::string_view json;
    bool chunks = false;
    std::optional<std::uint64_t> bin_length;
};

std::string HoldsText(const char* what, std::uint64_t stated, std::uint64_t held) {
    return std::string("the glb file states ") + what + " of " + CountOf(stated, "byte", "bytes") + ", but holds " +
           std::to_string(held);
}

// A glb's header and chunks; `fault` is set for a length beyond the file.
std::optional<GlbLayout> ReadGlb(std::string_view bytes, std::string& fault) {
    if (bytes.size() < kVersion1HeaderBytes || !bytes.starts_with("glTF")) {
        return std::nullopt;
    }
    const std::uint32_t version = LittleEndian32(bytes, 4);
    const std::uint64_t length = LittleEndian32(bytes, 8);
    const std::uint64_t size = bytes.size();
    if (version != 1 && version != 2) {
        return std::nullopt;
    }
    if (length > size) {
        fault = HoldsText("a length", length, size);
        return std::nullopt;
    }
    const std::uint64_t json_length = LittleEndian32(bytes, 12);
    const std::uint64_t json_start = version == 1 ? kVersion1HeaderBytes : kHeaderBytes + kChunkHeaderBytes;
    if (json_length > size - json_start) {
        fault = HoldsText(version == 1 ? "a JSON scene" : "a JSON chunk", json_length, size - json_start);
        return std::nullopt;
    }
    GlbLayout layout{bytes.substr(static_cast<std::size_t>(json_start), static_cast<std::size_t>(json_length)), version == 2, std::nullopt};
    const std::uint64_t body = PaddedTo4(json_start + json_length);
    if (version == 1) {
        // The body runs from the padded end of the scene to the stated length.
        if (length < body) {
            fault = "the glb file states a length of " + CountOf(length, "byte", "bytes") +
                    ", less than its header and JSON scene take (" + std::to_string(body) + ")";
            return std::nullopt;
        }
        return LittleEndian32(bytes, 16) == 0 ? std::optional(layout) : std::nullopt;
    }
    if (LittleEndian32(bytes, 16) != kJsonChunk) {
        return std::nullopt;
    }
    if (length >= body + kChunkHeaderBytes) {
        if (LittleEndian32(bytes, static_cast<std::size_t>(body + 4)) != kBinChunk) {
            return std::nullopt;
        }
        const std::uint64_t bin_length = LittleEndian32(bytes, static_cast<std::size_t>(body));
        if (bin_length > size - body - kChunkHeaderBytes) {
            fault = HoldsText("a BIN chunk", bin_length, size - body - kChunkHeaderBytes);
            return std::nullopt;
        }
        layout.bin_length = bin_length;
    }
    return layout;
}

std::string BufferFault(const StatedBuffer& buffer, bool binary, bool first, const GlbLayout& layout,
                        const std::string& folder) {
    if (!buffer.byte_length) {
        return {};
    }
    const std::string stated = buffer.name + " of the " + (binary ? "glb" : "glTF") + " file states " +
                               CountOf(*buffer.byte_length, "byte", "bytes");
    if (!buffer.uri) {
        const std::optional<std::uint64_t>& bin = layout.bin_length;
        if (!layout.chunks || !first || *buffer.byte_length == 0 || (bin && *buffer.byte_length <= *bin)) {
            return {};
        }
        return stated + (bin ? ", but its BIN chunk holds " + std::to_string(*bin) : ", but the file has no BIN chunk");
    }
    if (buffer.uri->starts_with("data:")) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path named = folder + *buffer.uri;
    if (!std::filesystem::is_regular_file(named, error)) {
        return {};
    }
    const std::uint64_t held = std::filesystem::file_size(named, error);
    if (error || *buffer.byte_length <= held) {
        return {};
    }
    return stated + ", but " + Quoted(*buffer.uri) + " holds " + std::to_string(held);
}

}  // namespace

std::string GltfFault(std::string_view bytes, bool binary, const std::string& folder) {
    GlbLayout layout{bytes, false, std::nullopt};
    if (binary) {
        std::string fault;
        const std::optional<GlbLayout> glb = ReadGlb(bytes, fault);
        if (!glb) {
            return fault;
        }
        layout = *glb;
    }
    JsonScan scan{layout.json};
    const std::vector<StatedBuffer> buffers = scan.Buffers();
    if (!scan.ok) {
        return {};
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (std::string fault = BufferFault(buffers[i], binary, i == 0, layout, folder); !fault.empty()) {
            return fault;
        }
    }
    return {};
}

}  // namespace meshtool
