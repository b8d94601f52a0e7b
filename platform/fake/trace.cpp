// The recording core of the fake: the trace, the call counts, the fault table and handle labels.
#include "platform/fake/fake_platform.h"

#include <map>

#include "platform/posix/kernel.h"
#include "platform/window_rules.h"

namespace fake {

namespace {

// One scripted failure: the nth call to function, counted from 1 since the last Reset, fails with
// error. An nth of 0 or less never matches.
struct Fault {
    std::string function;
    int nth;
    DWORD error;
};

// A range over the count shared by all functions, both ends included: first 3, last 5 covers calls
// 3, 4 and 5.
struct PlatformFault {
    int first;
    int last;
    DWORD error;
};

struct ShortReadFault {
    int nth;
    DWORD bytes;
};

struct CoreState {
    std::vector<std::string> trace;
    // std::less<> lets CallCount look up a string_view without building a std::string.
    std::map<std::string, int, std::less<>> call_counts;
    std::vector<Fault> faults;
    std::vector<ShortReadFault> short_reads;
    int platform_calls = 0;
    std::vector<PlatformFault> platform_faults;
    int32_t file_size_shift = 0;
};

CoreState& Core() {
    static CoreState state;
    return state;
}

// A local static, because other files call OnReset while their own statics are initialised,
// possibly before this file's. It stays out of CoreState so that registrations survive Reset.
std::vector<void (*)()>& ResetParts() {
    static std::vector<void (*)()> parts;
    return parts;
}

bool exit_throws = false;

// A line without a parenthesis is returned whole, since substr accepts npos as a length.
std::string_view FunctionName(std::string_view line) { return line.substr(0, line.find('(')); }

}  // namespace

void OnReset(void (*reset_part)()) { ResetParts().push_back(reset_part); }

// Clears the scripted faults along with the trace and counts, so a test scripts its faults after
// this call.
void Reset() {
    Core() = CoreState{};
    call_trace::ResetLabels();
    exit_throws = false;
    window_rules::Reset();
    for (void (*reset_part)() : ResetParts()) reset_part();
}

void Record(std::string line) { Core().trace.push_back(std::move(line)); }

// Arguments {"GL_BLEND"} and an empty result give "glEnable(GL_BLEND)"; a result "7" would append
// " -> 7".
void RecordCall(std::string_view function, const CallText& text) {
    std::string line(function);
    line += '(';
    for (size_t i = 0; i < text.arguments.size(); ++i) line += (i == 0 ? "" : ", ") + text.arguments[i];
    line += ')';
    if (!text.result.empty()) line += " -> " + text.result;
    Record(std::move(line));
}

void SetError(DWORD error) { posix_kernel::SetLastError(error); }

// A reference to the live trace: later records show up in it, and Reset empties it.
const std::vector<std::string>& Trace() { return Core().trace; }

// Keeps trace order, whatever the order of the names; a name given twice yields its lines twice.
std::vector<std::string> CallsTo(std::initializer_list<std::string_view> functions) {
    std::vector<std::string> lines;
    for (const std::string& line : Core().trace)
        for (std::string_view function : functions)
            if (FunctionName(line) == function) lines.push_back(line);
    return lines;
}

int CallCount(std::string_view function) {
    const auto found = Core().call_counts.find(function);
    return found == Core().call_counts.end() ? 0 : found->second;
}

void FailCall(std::string_view function, int nth, DWORD error) {
    Core().faults.push_back({std::string(function), nth, error});
}

int PlatformCallCount() { return Core().platform_calls; }

void FailPlatformCalls(int first, int last, DWORD error) { Core().platform_faults.push_back({first, last, error}); }

void ShortRead(int nth, DWORD bytes) { Core().short_reads.push_back({nth, bytes}); }

namespace {

// Counts the call among the calls of every function; true when FailPlatformCalls covers it.
bool TakePlatformFault(DWORD& error) {
    const int call = ++Core().platform_calls;
    for (const PlatformFault& fault : Core().platform_faults) {
        if (call >= fault.first && call <= fault.last) {
            error = fault.error;
            return true;
        }
    }
    return false;
}

}  // namespace

// Counts the call even when it then fails. error is written only when the result is true.
bool TakeFault(std::string_view function, DWORD& error) {
    const int call = ++Core().call_counts[std::string(function)];
    // Runs before the search below so that the shared count advances on every call; a platform
    // fault therefore wins over one scripted for this function.
    if (TakePlatformFault(error)) return true;
    for (const Fault& fault : Core().faults) {
        if (fault.function == function && fault.nth == call) {
            error = fault.error;
            return true;
        }
    }
    return false;
}

// Counts nothing itself: call is the number TakeFault has already given the read, so it must be
// asked after that.
bool TakeShortRead(int call, DWORD& bytes) {
    for (const ShortReadFault& fault : Core().short_reads) {
        if (fault.nth == call) {
            bytes = fault.bytes;
            return true;
        }
    }
    return false;
}

void ShiftFileSize(int32_t bytes) { Core().file_size_shift = bytes; }

int32_t FileSizeShift() { return Core().file_size_shift; }

void SetExitThrows(bool throws) { exit_throws = throws; }

bool ExitThrows() { return exit_throws; }

namespace {

// Every call made through the shared call shape is the fake's: counted, failed on request and
// recorded.
const bool hooked = (call_trace::SetHooks({TakeFault, RecordCall}), true);

}  // namespace

}  // namespace fake
