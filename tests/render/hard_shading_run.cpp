// The long run of hard shading cases, outside the test suite: every vector unit the processor
// has against the x87 path on at least SHADES vertices (default 100 million) from SEED.
//   hard_shading_run [SHADES [SEED]]
// Prints the counts; exits with 1 if any shade differs.
#include <cstdio>
#include <cstdlib>

#include "runtime/fpu.h"
#include "tests/render/hard_shading_cases.h"

int main(int argc, char** argv) {
    SetFpuControlWord(kProgramFpuControlWord);
    const long long shades = argc > 1 ? std::atoll(argv[1]) : 100'000'000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (shades <= 0) {
        std::fprintf(stderr, "usage: hard_shading_run [SHADES [SEED]]\n");
        return 2;
    }
    const HardCaseReport report = RunHardCases(seed, shades);
    std::printf("%lld shades from seed %llu, %lld of them wrong when done in plain double\n",
                static_cast<long long>(report.shades), seed, static_cast<long long>(report.plain_double_differences));
    long long differences = 0;
    for (const UnitCounts& counts : report.units) {
        const char* name = counts.unit == VectorUnit::kSse2 ? "sse2" : counts.unit == VectorUnit::kAvx2 ? "avx2" : "avx512";
        std::printf("%-7s %lld fallbacks (%.3g), %lld differences\n", name, static_cast<long long>(counts.fallbacks),
                    static_cast<double>(counts.fallbacks) / static_cast<double>(report.shades),
                    static_cast<long long>(counts.differences));
        differences += counts.differences;
    }
    if (differences > 0) std::printf("first difference: %s\n", report.first_difference.c_str());
    return differences > 0 ? 1 : 0;
}
