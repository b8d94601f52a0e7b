// Fuzzes the mesh loader with kernel faults: the leading bytes pick a failing call, a shortened
// read and a size shift; the rest is the mesh file.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/loader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const FaultPlan plan = TakeFaultPlan(input, kMeshFaultFunctions, std::size(kMeshFaultFunctions));
    CheckMeshLoad(input, plan);
    return 0;
}
