// `meshtool import`: a model in any format the model library reads, turned into a model file.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace meshtool {

// The usage lines of the command, each ending in a line end.
std::string ImportUsage();

// What the command does and what its options mean, for --help.
std::string ImportHelp();

// Sets up the memory of the process that reads and processes a model of about `bytes` bytes of
// working memory: one heap, kept when freed, with transparent huge pages where the system allows.
// The benchmark times the library alone under the same set-up.
void PrepareReaderHeap(std::uint64_t bytes);

// Runs `meshtool import` with the arguments after the command's name and returns 0 once OUT is
// written (the summary on `out`). Bad arguments throw UsageError, a model that cannot be imported
// std::runtime_error; OUT is then left as it was. Progress goes to `err` when `show_progress` is
// set and the import takes more than a second.
int ImportCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err, bool show_progress);

}  // namespace meshtool
