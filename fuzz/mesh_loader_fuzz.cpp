// Fuzzes the mesh loader with the whole input as the mesh file.
#include <cstddef>
#include <cstdint>

#include "fuzz/loader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckMeshLoad({reinterpret_cast<const char*>(data), size}, FaultPlan{});
    return 0;
}
