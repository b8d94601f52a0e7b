// `meshtool info`: the file read byte for byte, the program's loader run on it, and the report.
#include "tools/meshtool/commands/info.h"

#include <new>
#include <stdexcept>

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
        try {
            // Only the file's head is held: the triangles are read a block at a time for the analysis.
            const MeshFile file = ReadMeshFileHead(path);
            const MeshLoad load = LoadMeshAsProgram(path);
            const std::string note = OutcomeOf(load, file) == Outcome::drawn ? "" : FormatNote(path);
            io.out << "file: " << name << '\n' << InfoReport(file, AnalyzeMeshFile(path, file), load, note);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("not enough memory to describe " + Quoted(path));
        }
        return 0;
    };
}

}  // namespace meshtool
