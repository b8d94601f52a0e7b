// One load of each data file on the recording fake, checked against what the loader promises.
#pragma once

#include <string_view>

#include "fuzz/loader_fuzz_support.h"

// The functions a fault plan may fail in each load, in the order the plan's first byte picks them.
constexpr const char* kMeshFaultFunctions[] = {"ReadFile", "CloseHandle", "GlobalAlloc", "CreateFileA"};
constexpr const char* kRampFaultFunctions[] = {"ReadFile", "GetFileSize", "SetFilePointer", "CloseHandle",
                                               "CreateFileA"};

// Loads the mesh file and compares the outcome, the count and every byte of the block with what
// the file and the faults must give: the payload the reads delivered, zeros after it.
void CheckMeshLoad(std::string_view file, const FaultPlan& plan);

// Loads the ramp file into a ramp between guard zones: nothing outside the ramp is written, the
// entries written are the first ones, each a grey, and a fatal error comes only from a fault that
// fired, with its code. Shortened reads that deliver something change nothing.
void CheckRampLoad(std::string_view file, const FaultPlan& plan);
