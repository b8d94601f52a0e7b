// The kernel calls the program's own loaders make when meshtool runs them (program_platform.cpp),
// and what those calls saw.
#pragma once

#include <cstdint>

namespace meshtool {

struct LoaderCalls {
    bool file_opened = false;              // a CreateFileA call returned a handle
    std::uint64_t largest_allocation = 0;  // bytes of the largest GlobalAlloc request
};

// What the calls made so far in this process saw.
LoaderCalls& RecordedLoaderCalls();

}  // namespace meshtool
