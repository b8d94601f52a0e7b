// `meshtool info`: the file read byte for byte, the program's loader run on it, and the report.
#include "tools/meshtool/commands/info.h"

#include "tools/meshtool/mesh/analysis.h"
#include "tools/meshtool/mesh/file_format.h"
#include "tools/meshtool/mesh/mesh_file.h"
#include "tools/meshtool/program/loaders.h"

namespace meshtool {

RunFunction InfoCommand(CLI::App&) {
    return [](const std::vector<std::string>& files, const Io& io) {
        const std::string& path = OneFile(files, "info");
        const MeshFile file = ReadMeshFile(path);
        const MeshLoad load = LoadMeshAsProgram(path);
        const std::string note = OutcomeOf(load, file) == Outcome::drawn ? "" : FormatNote(path);
        io.out << "file: " << path << '\n' << InfoReport(file, load, note);
        return 0;
    };
}

}  // namespace meshtool
