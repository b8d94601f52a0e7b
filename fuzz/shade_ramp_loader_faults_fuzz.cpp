// Fuzzes the shade ramp loader with kernel faults: the leading bytes pick a failing call, a
// shortened read and a file size shift; the rest is the ramp file.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fuzz/loader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const FaultPlan plan = TakeFaultPlan(input, kRampFaultFunctions, std::size(kRampFaultFunctions));
    CheckRampLoad(input, plan);
    return 0;
}
