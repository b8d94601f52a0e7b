// The ramp load checked between guard zones: what it may write, the greys it writes, the fatal
// errors it may raise, and that reads cut short by the system leave the ramp as a whole read would.
#include <cstring>

#include "data/shade_ramp_loader.h"
#include "fuzz/loader_checks.h"
#include "platform/fake/fake_platform.h"

namespace {

// A signalling NaN, which the number reader never produces: a float still holding it was not written.
constexpr uint32_t kUntouched = 0x7FA5A5A5u;
constexpr int kGuardFloats = 16;

struct GuardedRamp {
    uint32_t before[kGuardFloats];
    ShadeRamp ramp;
    uint32_t after[kGuardFloats];
};

uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void Fill(GuardedRamp& guarded) {
    static_assert(sizeof(GuardedRamp) % sizeof(uint32_t) == 0);
    uint32_t words[sizeof(GuardedRamp) / sizeof(uint32_t)];
    for (uint32_t& word : words) word = kUntouched;
    std::memcpy(&guarded, words, sizeof words);
}

bool LoadInto(void* guarded) { return LoadShadeRamp(static_cast<GuardedRamp*>(guarded)->ramp); }

// How many entries were written; checks they are the first ones, and greys. A load that ended the
// process may have stored the red of its last entry before the error came.
int CheckWrittenEntries(const GuardedRamp& guarded, bool returned) {
    for (int i = 0; i < kGuardFloats; ++i)
        if (guarded.before[i] != kUntouched || guarded.after[i] != kUntouched) Finding("a write outside the ramp");
    int written = 0;
    while (written < kShadeRampEntries && Bits(guarded.ramp.entries[written].red) != kUntouched) ++written;
    for (int k = written; k < kShadeRampEntries; ++k) {
        const ShadeTexel& entry = guarded.ramp.entries[k];
        if (Bits(entry.red) != kUntouched || Bits(entry.green) != kUntouched || Bits(entry.blue) != kUntouched)
            Finding("an entry written after one left alone");
    }
    for (int k = 0; k < written; ++k) {
        const ShadeTexel& entry = guarded.ramp.entries[k];
        const bool grey = Bits(entry.green) == Bits(entry.red) && Bits(entry.blue) == Bits(entry.red);
        const bool red_only = !returned && k == written - 1 && Bits(entry.green) == kUntouched &&
                              Bits(entry.blue) == kUntouched;
        if (!grey && !red_only) Finding("an entry that is not a grey");
    }
    return written;
}

// Whether the fault the plan injected, once it fired, must end the process: a failed read or
// close always does; a failed size or position query does when the system reports its code
// (with code 0 the all-ones result is a valid size or position).
bool FaultIsFatal(const FaultPlan& plan) {
    if (!FaultFired(plan) || std::strcmp(plan.failing_function, "CreateFileA") == 0) return false;
    const bool query = std::strcmp(plan.failing_function, "GetFileSize") == 0 ||
                       std::strcmp(plan.failing_function, "SetFilePointer") == 0;
    return !query || plan.error != 0;
}

bool OpenFailed(const FaultPlan& plan) {
    return FaultFired(plan) && std::strcmp(plan.failing_function, "CreateFileA") == 0;
}

}  // namespace

void CheckRampLoad(std::string_view file, const FaultPlan& plan) {
    GuardedRamp loaded;
    Fill(loaded);
    const LoadOutcome outcome = RunLoad("shader.txt", file, plan, LoadInto, &loaded);
    const int written = CheckWrittenEntries(loaded, outcome.returned);
    const bool fatal = FaultIsFatal(plan);
    const bool open_failed = OpenFailed(plan);

    if (!outcome.returned) {
        if (!fatal) Finding("a fatal run-time error that no failed call explains");
        if (outcome.run_error != static_cast<int32_t>(plan.error)) Finding("the wrong run-time error number");
        return;
    }
    if (fatal) Finding("a failed read, close or query that was not reported");
    if (outcome.result == open_failed) Finding("the wrong load result");
    if (open_failed && written != 0) Finding("entries written although the file did not open");

    // Reads that deliver fewer bytes than asked, but some, are how a file may arrive: the ramp is
    // the one a whole read gives.
    const bool only_partial_reads = !FaultFired(plan) && plan.size_shift == 0 && plan.short_read_bytes != 0;
    if (plan.short_read_call == 0 || !only_partial_reads) return;
    GuardedRamp whole;
    Fill(whole);
    RunLoad("shader.txt", file, FaultPlan{}, LoadInto, &whole);
    if (std::memcmp(&whole, &loaded, sizeof whole) != 0) Finding("reads cut short changed the ramp");
}
