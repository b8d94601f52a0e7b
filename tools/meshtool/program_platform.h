// The kernel calls the program's own loaders make when meshtool runs them (program_platform.cpp),
// and what those calls saw.
#pragma once

#include <cstdint>

namespace meshtool {

// The Windows program is a 32-bit process that is not large-address-aware: its whole address
// space is 2 GiB, so a block of that size or more is never allocated.
constexpr std::uint64_t kProgramAddressSpace = 0x80000000u;

struct LoaderCalls {
    bool file_opened = false;              // a CreateFileA call returned a handle
    std::uint64_t largest_allocation = 0;  // bytes of the largest GlobalAlloc request
};

// What the calls made so far in this process saw.
LoaderCalls& RecordedLoaderCalls();

}  // namespace meshtool
