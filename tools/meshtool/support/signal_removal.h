// Names to remove should SIGINT, SIGTERM, SIGHUP or SIGQUIT end the process: a temporary file or
// folder of a command's is removed first, then the signal ends the process as it would have. A
// signal the process ignores (Ctrl-C for a background job) stays ignored.
#pragma once

#include <filesystem>
#include <functional>

namespace meshtool {

// Lists `path` (a file, a link or an empty folder) for removal; the latest listed is removed first.
// Throws std::runtime_error when its name is too long or too many names are listed.
void RemoveOnSignal(const std::filesystem::path& path);

// Takes `path` off the list: it was removed, or has become a file to keep.
void KeepOnSignal(const std::filesystem::path& path);

// Runs `step` with those signals held back, so that a file is made or removed together with its
// place on the list: a signal that arrives meanwhile takes effect once `step` has returned.
void WhileSignalsHeld(const std::function<void()>& step);

}  // namespace meshtool
