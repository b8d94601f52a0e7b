// Between the shared part of the child-process service and its part for one system: the message
// stream's framing, which every system shares, and the one write each system provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/meshtool/support/child_process.h"

namespace meshtool {

// The type of the message a child sends when an allocation fails at its memory limit.
constexpr char kOutOfMemory = 0;

// Writes all of `size` bytes to the channel `fd`; false when the parent no longer reads. The
// system's part.
bool WriteToChannel(int fd, const char* data, std::size_t size);

// The machine's memory in bytes, 0 when it cannot be told. The system's part.
std::uint64_t PhysicalMemory();

// Sends one message on `fd`, cut at kMessageLimit with a note. Allocates nothing for a message
// within the limit, so the new-handler may send one.
bool SendFrame(int fd, char type, const char* data, std::size_t size);

// Splits the bytes read so far into messages, handing each to `options.on_message`, and keeps an
// incomplete one for later; sets `out_of_memory` when the child reported it.
void TakeMessages(std::string& buffer, const ChildOptions& options, bool& out_of_memory);

}  // namespace meshtool
