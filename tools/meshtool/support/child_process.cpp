// What the child-process service shares on every system: the message stream's framing and cut,
// the default memory limit, and the texts of sizes and limits.
#include "tools/meshtool/support/child_process.h"

#include <algorithm>
#include <cstring>

#include "tools/meshtool/support/child_process_frames.h"

namespace meshtool {
namespace {

// A message is its type, a 32-bit length in the machine's byte order, then that many bytes.
constexpr std::size_t kHeaderBytes = 5;
constexpr std::uint64_t kFourGiB = std::uint64_t{4} << 30;

// Where a message longer than the limit is cut: at the limit, moved back to the start of a UTF-8
// character, so a cut text stays valid text.
std::size_t CutAt(const char* data, std::size_t size) {
    if (size <= kMessageLimit) return size;
    std::size_t at = kMessageLimit;
    for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(data[at]) & 0xC0) == 0x80; ++back) --at;
    return at;
}

}  // namespace

bool SendFrame(int fd, char type, const char* data, std::size_t size) {
    const std::size_t kept = CutAt(data, size);
    const std::string note =
        kept == size ? std::string() : " [cut at " + std::to_string(kept) + " of " + std::to_string(size) + " bytes]";
    char header[kHeaderBytes];
    header[0] = type;
    const auto length = static_cast<std::uint32_t>(kept + note.size());
    std::memcpy(header + 1, &length, sizeof length);
    return WriteToChannel(fd, header, sizeof header) && WriteToChannel(fd, data, kept) &&
           WriteToChannel(fd, note.data(), note.size());
}

void TakeMessages(std::string& buffer, const ChildOptions& options, bool& out_of_memory) {
    std::size_t at = 0;
    while (buffer.size() - at >= kHeaderBytes) {
        std::uint32_t length = 0;
        std::memcpy(&length, buffer.data() + at + 1, sizeof length);
        if (buffer.size() - at - kHeaderBytes < length) break;
        ChildMessage message{buffer[at], buffer.substr(at + kHeaderBytes, length)};
        at += kHeaderBytes + length;
        if (message.type == kOutOfMemory) {
            out_of_memory = true;
        } else if (options.on_message) {
            options.on_message(message);
        }
    }
    buffer.erase(0, at);
}

std::uint64_t DefaultMemoryLimit() {
    const std::uint64_t memory = PhysicalMemory();
    if (memory == 0) return kFourGiB;
    return std::min(kFourGiB, memory / 4);
}

bool ChildChannel::Send(char type, std::string_view payload) const {
    return SendFrame(fd_, type, payload.data(), payload.size());
}

bool ChildChannel::Send(char type, std::span<const std::uint8_t> payload) const {
    return SendFrame(fd_, type, reinterpret_cast<const char*>(payload.data()), payload.size());
}

std::string FormatMemorySize(std::uint64_t bytes) {
    const auto in_units = [bytes](int shift, const char* unit) {
        const std::uint64_t tenths = (bytes * 10 + (std::uint64_t{1} << shift) / 2) >> shift;
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
        return text + " " + unit;
    };
    if (bytes >= std::uint64_t{1} << 30) return in_units(30, "GiB");
    if (bytes >= std::uint64_t{1} << 20) return in_units(20, "MiB");
    return std::to_string(bytes) + " bytes";
}

std::string MemoryLimitMessage(std::string_view what, std::uint64_t limit) {
    return std::string(what) + " needs more memory than the limit of " + FormatMemorySize(limit) +
           " (--memory-limit SIZE sets another)";
}

}  // namespace meshtool
