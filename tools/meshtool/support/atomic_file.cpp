// What the atomic writer shares on every system: the input check by file identity, the note of a
// link written through, the temporary file's name, the steps' hook and the whole write.
#include "tools/meshtool/support/atomic_file.h"

#include <stdexcept>

#include "tools/meshtool/support/files.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

namespace fs = std::filesystem;

// One hook for the whole process; null lets every step go ahead.
AtomicStepHook g_step_hook = nullptr;

}  // namespace

// Compares the target and not the path as given, since the target is the file that a write
// replaces.
void CheckNotInput(const OutputFile& out, const fs::path& in) {
    if (SameFile(in, out.target)) {
        throw std::runtime_error("cannot write " + Quoted(out.path) + ": it is the same file as the input " +
                                 Quoted(in));
    }
}

std::string ThroughLinkNote(const OutputFile& out) {
    if (!out.through_link) return "";
    return "written through the link " + Quoted(out.path) + " to " + Quoted(out.target);
}

// Returns the checked file so that the caller can pass it to ThroughLinkNote.
OutputFile WriteFileAtomically(const fs::path& out, std::span<const std::uint8_t> bytes) {
    const OutputFile file = CheckOutputFile(out);
    WriteFileAtomically(file, bytes);
    return file;
}

// The target is replaced only in Commit. If Write throws, the old file is still in place.
void WriteFileAtomically(const OutputFile& out, std::span<const std::uint8_t> bytes) {
    AtomicFile file(out);
    file.Write(bytes);
    file.Commit();
}

std::string TemporaryFileName(std::string_view target_name, std::size_t name_max, std::uint32_t suffix) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string tail = ".tmp";
    // Highest digit first and always eight of them: 0x1a gives ".tmp0000001a".
    for (int shift = 28; shift >= 0; shift -= 4) tail += kDigits[(suffix >> shift) & 0xF];
    // The extra 1 is the leading dot. With a limit of 255, the 12-byte tail leaves 242 bytes for
    // the target's name; a limit of 13 or less leaves none.
    const std::size_t room = name_max > tail.size() + 1 ? name_max - tail.size() - 1 : 0;
    std::size_t kept = std::min(target_name.size(), room);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to that
    // character's first byte. A name that fits whole is not touched.
    while (kept > 0 && kept < target_name.size() && (static_cast<unsigned char>(target_name[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return "." + std::string(target_name.substr(0, kept)) + tail;
}

void SetAtomicStepHook(AtomicStepHook hook) { g_step_hook = hook; }

bool AtomicStepAllowed(AtomicStep step) { return g_step_hook == nullptr || g_step_hook(step); }

}  // namespace meshtool
