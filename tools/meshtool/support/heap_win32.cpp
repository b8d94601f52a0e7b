// The heap on Windows: the C runtime's heap is the system's, which keeps and reuses freed blocks
// itself and offers no huge pages to a user's process, so there is nothing to set.
#include "tools/meshtool/support/heap.h"

namespace meshtool {

void PrepareLargeHeap(std::uint64_t) {}

}  // namespace meshtool
