// The loader harnesses' shared working directory, fault plans, load runs and report checks.
#include "fuzz/loader_fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace {

// Error codes a failed call reports: common ones, zero and the two extremes of a signed number.
constexpr DWORD kErrorCodes[] = {ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, 23, 38, 0, 0x7FFFFFFF, 0x80000000u,
                                 0xFFFFFFFFu};

std::filesystem::path& WorkingDirectory() {
    static std::filesystem::path directory;
    return directory;
}

// Where the process started: the loads leave it for the working directory, and come back.
std::filesystem::path& StartDirectory() {
    static std::filesystem::path directory;
    return directory;
}

void RemoveWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkingDirectory(), ignored);
}

// A directory of its own under the temporary directory, removed when the process exits normally.
// The loads run in it; the fuzzer's own paths stay relative to where it was started.
const std::filesystem::path& DataDirectory() {
    if (WorkingDirectory().empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "cell_shading_fuzz_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) Finding("cannot make the working directory");
        WorkingDirectory() = pattern;
        StartDirectory() = std::filesystem::current_path();
        std::atexit(RemoveWorkingDirectory);
        std::filesystem::create_directory(WorkingDirectory() / "Data");
    }
    return WorkingDirectory();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        Finding("cannot write the data file");
}

// The lowest descriptor not in use: a load that returns must leave it free.
int LowestFreeDescriptor() {
    const int fd = fcntl(0, F_DUPFD, 0);
    if (fd < 0) Finding("cannot probe descriptors");
    close(fd);
    return fd;
}

// The end of the trace of a fatal run-time error: the exception filter removed, the box, the exit.
int32_t CheckFatalReport() {
    const std::vector<std::string>& trace = fake::Trace();
    if (trace.size() < 3) Finding("a fatal run-time error with too short a trace");
    const std::string& filter = trace[trace.size() - 3];
    const std::string& box = trace[trace.size() - 2];
    const std::string& exit = trace[trace.size() - 1];
    static const std::regex box_line(
        R"(MessageBoxExA\(NULL, "\\r\\nRunError #(-?[1-9][0-9]*|0) at [0-9A-F]{8}\\r\\n", "Error!", 0x2010, 0\))");
    std::smatch number;
    if (filter != "SetUnhandledExceptionFilter(NULL)" || !std::regex_match(box, number, box_line) ||
        exit != "ExitProcess(4)") {
        std::printf("trace ends:\n  %s\n  %s\n  %s\n", filter.c_str(), box.c_str(), exit.c_str());
        Finding("a fatal run-time error without its exact report");
    }
    return static_cast<int32_t>(std::stoll(number[1].str()));
}

}  // namespace

void Finding(const char* message) {
    std::printf("finding: %s\n", message);
    std::fflush(stdout);
    // libFuzzer saves the input where the process started.
    if (!StartDirectory().empty()) std::filesystem::current_path(StartDirectory());
    std::abort();
}

FaultPlan TakeFaultPlan(std::string_view& input, const char* const* functions, size_t function_count) {
    uint8_t bytes[kFaultPlanBytes] = {};
    for (size_t i = 0; i < kFaultPlanBytes && !input.empty(); ++i) {
        bytes[i] = static_cast<uint8_t>(input.front());
        input.remove_prefix(1);
    }
    FaultPlan plan;
    // Byte 0: which function fails (beyond the list: none) and the error code; byte 1: which call.
    const size_t function = bytes[0] & 0x0F;
    if (function < function_count) {
        plan.failing_function = functions[function];
        plan.error = kErrorCodes[(bytes[0] >> 4) % std::size(kErrorCodes)];
        plan.failing_call = 1 + bytes[1] % 16;
    }
    // Bytes 2 and 3: which read is shortened (0: none) and to how many bytes.
    plan.short_read_call = bytes[2] % 8;
    plan.short_read_bytes = bytes[3];
    // Byte 4: the file size shift, a signed byte.
    plan.size_shift = static_cast<int8_t>(bytes[4]);
    return plan;
}

bool FaultFired(const FaultPlan& plan) {
    return plan.failing_function != nullptr && fake::CallCount(plan.failing_function) >= plan.failing_call;
}

LoadOutcome RunLoad(const char* name, std::string_view file, const FaultPlan& plan, bool (*load)(void*), void* context) {
    const std::filesystem::path& directory = DataDirectory();
    fake::Reset();
    WriteFile((directory / "Data" / name).string(), file);
    if (plan.failing_function != nullptr) fake::FailCall(plan.failing_function, plan.failing_call, plan.error);
    if (plan.refuse_first_allocation) fake::FailCall("GlobalAlloc", 1, ERROR_NOT_ENOUGH_MEMORY);
    if (plan.short_read_call != 0) fake::ShortRead(plan.short_read_call, plan.short_read_bytes);
    fake::ShiftFileSize(plan.size_shift);
    fake::SetExitThrows(true);

    const int free_descriptor = LowestFreeDescriptor();
    LoadOutcome outcome;
    std::filesystem::current_path(directory);
    try {
        outcome.result = load(context);
        outcome.returned = true;
    } catch (const fake::ProcessExit& exit) {
        if (exit.code != 4) Finding("the process ended with a code other than 4");
        outcome.run_error = CheckFatalReport();
        // The process would end here and take the open file with it; the harness goes on.
        if (fcntl(free_descriptor, F_GETFD) != -1) close(free_descriptor);
    }
    std::filesystem::current_path(StartDirectory());
    if (outcome.returned && !fake::CallsTo({"MessageBoxExA", "MessageBoxA", "ExitProcess"}).empty())
        Finding("a box or an exit from a load that returned");
    if (LowestFreeDescriptor() != free_descriptor) Finding("a descriptor left open");
    return outcome;
}
