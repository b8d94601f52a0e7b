// The shared text of the file-system questions.
#include "tools/meshtool/support/files.h"

#include "tools/meshtool/support/child_process.h"

namespace meshtool {

std::string FileSizeLimitReason() {
    return "it would be larger than the file-size limit of " + FormatMemorySize(FileSizeLimit()) + " (ulimit -f)";
}

}  // namespace meshtool
