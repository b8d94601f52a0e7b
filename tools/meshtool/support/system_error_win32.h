// The reason of a failed Windows call, for a message: the text the POSIX build gives for the same
// failure where there is one, so that messages read the same on both systems; the system's own
// otherwise.
#pragma once

#include <windows.h>

#include <string>

namespace meshtool {

std::string SystemReason(DWORD error);

}  // namespace meshtool
