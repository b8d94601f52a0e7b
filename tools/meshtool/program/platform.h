// What meshtool notes of the kernel calls that the program's own loaders make when it runs them
// (platform_posix.cpp, platform_win32.cpp).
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
