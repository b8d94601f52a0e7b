// The writing side of an import: the model file written into the open temporary file of the output.
#pragma once

#include "tools/meshtool/import/imported_mesh.h"
#include "tools/meshtool/import/options.h"

namespace meshtool {

// Writes the model file of `mesh` into the open file `fd`, from offset 0, on several threads.
// Throws ImportError when the system refuses (a full disk, for one).
void WriteModel(int fd, const ImportedMesh& mesh);

}  // namespace meshtool
