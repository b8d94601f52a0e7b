// `meshtool import`: a model in any format the model library reads, turned into a model file.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>

#include "tools/meshtool/import/options.h"
#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/command.h"

namespace meshtool {

// The import's options as parsed, the limits of its reader, and the two files.
struct ImportArguments {
    ImportOptions options;
    double time_limit = 300.0;
    std::uint64_t memory_limit = DefaultMemoryLimit();
    std::filesystem::path input;
    std::filesystem::path output;
    const CLI::Option* crease = nullptr;
    const CLI::Option* normals = nullptr;
    bool no_fit = false;
};

// Declares the import's options on `app` (import's and show's), bound to the record returned.
std::shared_ptr<ImportArguments> AddImportOptions(CLI::App& app);

// Once they are parsed: the options that apply only with each other, a UsageError.
void CheckImportOptions(ImportArguments& parsed);

// Imports `input` into `output` as `meshtool import` does: the summary on `out`, progress on `err`
// when `show_progress` is set. A std::runtime_error when it cannot; `output` is then left as it was.
int Import(const ImportArguments& arguments, std::ostream& out, std::ostream& err, bool show_progress);

// What the command does, for its --help.
const char* ImportHelp();

// `meshtool import [options] IN OUT`: returns 0 once OUT is written (the summary on the output).
// A model that cannot be imported is a std::runtime_error; OUT is then left as it was. Progress
// goes to the error stream when the Io allows it and the import takes more than a second.
RunFunction ImportCommand(CLI::App& app);

}  // namespace meshtool
