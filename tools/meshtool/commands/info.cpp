// `meshtool info`: the file read byte for byte, the program's loader run on it, and the report.
#include "tools/meshtool/commands/info.h"

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/file_format.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/program/loaders.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {

RunFunction InfoCommand(CLI::App&) {
    return [](const std::vector<std::string>& files, const Io& io) {
        const std::string& name = OneFile(files, "info");
        const std::filesystem::path path = PathFromUtf8(name);
        const MeshFile file = ReadMeshFile(path);
        const MeshLoad load = LoadMeshAsProgram(path);
        const std::string note = OutcomeOf(load, file) == Outcome::drawn ? "" : FormatNote(path);
        io.out << "file: " << name << '\n' << InfoReport(file, load, note);
        return 0;
    };
}

}  // namespace meshtool
