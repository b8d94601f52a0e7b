// The heap over glibc and Linux: mallopt, and madvise for transparent huge pages.
#include "tools/meshtool/support/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace meshtool {

void PrepareLargeHeap(std::uint64_t bytes) {
    // Every block from the one heap, kept once freed: what the library frees after reading is
    // then reused by the processing instead of being mapped (and faulted in) afresh.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // Grow the heap once, untouched, and ask for huge pages over it: a model's arrays then fault
    // in 2 MiB at a time instead of 4 KiB. The heap stays grown (it is never trimmed), and only
    // what is used becomes resident. Kept below the trim setting, and to half the memory.
    const auto memory =
        static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t size = std::min({bytes, memory / 2, std::uint64_t{1536} << 20});
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (block != nullptr) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
        const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHuge - 1);
        if (end > start) {
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
        }
        std::free(block);
    }
}

}  // namespace meshtool
