// How the process's heap is set up for one large piece of work.
#pragma once

#include <cstdint>

namespace meshtool {

// Sets up the heap for a piece of work of about `bytes` bytes of working memory: every block from
// one heap, kept once freed, grown once, with transparent huge pages where the system allows.
void PrepareLargeHeap(std::uint64_t bytes);

}  // namespace meshtool
