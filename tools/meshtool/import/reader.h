// The reading child of an import: the model read by the model library in a process of its own,
// processed and written into an open file there, under a time and a memory limit, with progress
// messages back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "tools/meshtool/import/options.h"
#include "tools/meshtool/support/child_process.h"

namespace meshtool {

struct ReaderLimits {
    std::chrono::milliseconds time{0};
    std::uint64_t memory = 0;  // bytes of address space the child may add to what it starts with
};

struct ReaderOutcome {
    ChildEnding ending;
    bool done = false;
    std::string summary;
    std::string failure;  // the child's own one-line reason
    char stage = 0;       // the last stage the child reported: 'r' reading, 'p' processing, 'w' writing
};

// Reads, processes and writes `input` into `output_fd` in a child process, which is ended at the
// limits. A progress line goes to `err` when `show_progress` is set and the import takes more
// than a second. Throws std::runtime_error when the child cannot be started.
ReaderOutcome RunReader(const std::filesystem::path& input, const ImportOptions& options, const ReaderLimits& limits,
                        int output_fd, std::ostream& err, bool show_progress);

// Sets up the memory of the process that reads and processes a model of about `bytes` bytes of
// working memory: one heap, kept when freed, with transparent huge pages where the system allows.
// The benchmark times the library alone under the same set-up.
void PrepareReaderHeap(std::uint64_t bytes);

}  // namespace meshtool
