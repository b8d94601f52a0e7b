// Work in a child process on Windows: meshtool.exe started again with the same command line, in a
// Job Object that ends it with the parent, its messages over an inherited pipe, an allocation budget.
//
// Windows cannot fork, so the child runs the same command from the start and, at the same call of
// RunInChild (counted in the order they are made), runs the work instead of starting a child. What
// it needs from the parent comes explicitly in its environment (kChildVariable): the call's number,
// the pipe handles, the handle of a temporary file the work writes (support/atomic_file_win32.cpp)
// and the memory limit. The earlier calls of such a child start children of their own, as the
// parent's did, so the child sees what the parent saw. It starts in the parent's working directory,
// where the command's names mean what they meant to the parent, and enters the call's own working
// directory only when it comes to the work. A call made inside another's work (a child that
// starts a child) is reached the same way: the child does the enclosing works in its own process,
// as its parent's process did, until it comes to the call.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/meshtool/support/child_process.h"
#include "tools/meshtool/support/child_process_frames.h"
#include "tools/meshtool/support/child_process_win32.h"
#include "tools/meshtool/support/signal_removal_win32.h"
#include "tools/meshtool/support/system_error_win32.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

constexpr wchar_t kChildVariable[] = L"MESHTOOL_CHILD";
constexpr DWORD kHeapCorruption = 0xC0000374;
// The exit code of a child that abort() ended (a code of the kind applications define, so that
// no exit status a work returns can be taken for it).
constexpr DWORD kAborted = 0xE0000006;
constexpr DWORD kStackBufferOverrun = 0xC0000409;

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + SystemReason(GetLastError()));
}

// ---- the allocation budget ----------------------------------------------------------------------
// Wine accepts a Job Object's memory limit without enforcing it, so the child also counts what
// operator new hands out, and fails an allocation that would pass the limit as one the system
// refuses would fail.

std::atomic<std::int64_t> g_allocated{0};
std::atomic<std::int64_t> g_budget{INT64_MAX};

void* Allocate(std::size_t size, bool may_throw) {
    if (size == 0) size = 1;
    for (;;) {
        const auto wanted = static_cast<std::int64_t>(size);
        const std::int64_t now = g_allocated.fetch_add(wanted, std::memory_order_relaxed) + wanted;
        void* block = now <= g_budget.load(std::memory_order_relaxed) ? std::malloc(size) : nullptr;
        if (block != nullptr) return block;
        g_allocated.fetch_sub(wanted, std::memory_order_relaxed);
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            if (may_throw) throw std::bad_alloc();
            return nullptr;
        }
        handler();
    }
}

void Release(void* block) {
    if (block == nullptr) return;
    g_allocated.fetch_sub(static_cast<std::int64_t>(_msize(block)), std::memory_order_relaxed);
    std::free(block);
}

// ---- pipes and handles --------------------------------------------------------------------------

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE get() const { return handle_; }
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    void Close() {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// A pipe whose write end the child inherits.
struct Pipe {
    Handle read_end;
    Handle write_end;

    Pipe() {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!CreatePipe(&read, &write, &inheritable, 0)) throw SystemError("cannot make a pipe");
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        read_end.Reset(read);
        write_end.Reset(write);
    }
};

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// ---- what the parent tells a child --------------------------------------------------------------

struct ChildOrder {
    unsigned call = 0;  // the RunInChild call to run as the work; 0 in a process that is no child
    HANDLE channel = nullptr;
    HANDLE output = nullptr;  // the temporary file the parent made, or null
    std::uint64_t memory_limit = 0;
    // The calls whose work the parent was doing when it made the call, outermost first: a work
    // that starts a child of its own. The child does those works in its own process to come to
    // the call, as its parent did.
    std::vector<unsigned> inside;
};

std::string FormatOrder(const ChildOrder& order) {
    char text[128];
    std::snprintf(text, sizeof text, "%u:%llx:%llx:%llu:", order.call,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(order.channel)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(order.output)),
                  static_cast<unsigned long long>(order.memory_limit));
    std::string formatted = text;
    for (const unsigned call : order.inside) formatted += std::to_string(call) + ",";
    return formatted;
}

// Read once: the variable is taken out of the environment, so that the children this process
// starts in turn get only their own.
const ChildOrder& Order() {
    static const ChildOrder order = [] {
        ChildOrder read;
        wchar_t text[1024];
        const DWORD size = GetEnvironmentVariableW(kChildVariable, text, 1024);
        if (size == 0 || size >= 1024) return read;
        SetEnvironmentVariableW(kChildVariable, nullptr);
        unsigned long long channel = 0;
        unsigned long long output = 0;
        unsigned long long limit = 0;
        int used = 0;
        if (std::swscanf(text, L"%u:%llx:%llx:%llu:%n", &read.call, &channel, &output, &limit, &used) != 4 ||
            used == 0) {
            return ChildOrder{};
        }
        for (const wchar_t* at = text + used; *at != L'\0';) {
            wchar_t* end = nullptr;
            read.inside.push_back(static_cast<unsigned>(std::wcstoul(at, &end, 10)));
            if (end == at || *end != L',') return ChildOrder{};
            at = end + 1;
        }
        read.channel = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(channel));
        read.output = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(output));
        read.memory_limit = limit;
        return read;
    }();
    return order;
}

// The number of RunInChild calls made so far in this process.
unsigned g_calls = 0;

// The calls whose work this process is doing now, outermost first.
std::vector<unsigned> g_inside;

// The temporary file a child started now inherits (set by the atomic file while it lives).
HANDLE g_shared_output = nullptr;

// The environment of the child: this process's, with the order for it in place of any other.
std::wstring ChildEnvironment(const ChildOrder& order) {
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    const std::wstring prefix = std::wstring(kChildVariable) + L"=";
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        if (_wcsnicmp(entry, prefix.c_str(), prefix.size()) == 0) continue;
        block.append(entry);
        block.push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    block += prefix + Widen(FormatOrder(order));
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// ---- the child ----------------------------------------------------------------------------------

// The channel the new-handler reports on; set once in the child before its work runs.
int g_channel_fd = -1;

void ReportOutOfMemory() {
    SendFrame(g_channel_fd, kOutOfMemory, nullptr, 0);
    _exit(kChildFailed);
}

// The folder the child started in, which it returns to before it ends; empty until it enters the
// work's own.
std::wstring g_start_folder;

// The child's work ends the process without unwinding the command it ran again: what that
// command listed for removal (a temporary folder of its own, which may be the work's folder: no
// folder can be removed while it is a process's current one) goes first.
[[noreturn]] void EndChild(int code) {
    std::fflush(stderr);
    if (!g_start_folder.empty()) SetCurrentDirectoryW(g_start_folder.c_str());
    RemoveListed();
    _exit(code);
}

// A crash ends the child at once with the exception's code, without a dialog or a debugger.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void EndOnAbort(int) { TerminateProcess(GetCurrentProcess(), kAborted); }

[[noreturn]] void RunWork(const ChildOrder& order, const ChildOptions& options,
                          const std::function<int(const ChildChannel&)>& work) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnCrash);
    std::signal(SIGABRT, EndOnAbort);
    // What the work writes to standard error reaches the parent as it was written.
    _setmode(_fileno(stderr), _O_BINARY);
    const int channel_fd = _open_osfhandle(reinterpret_cast<intptr_t>(order.channel), 0);
    if (channel_fd < 0) EndChild(kChildFailed);
    g_channel_fd = channel_fd;
    g_inside.push_back(order.call);
    if (g_start_folder.empty()) g_start_folder = std::filesystem::current_path().native();
    if (!options.working_directory.empty() && !SetCurrentDirectoryW(options.working_directory.c_str())) {
        std::fprintf(stderr, "cannot enter %s: %s\n", Utf8FromPath(options.working_directory).c_str(),
                     SystemReason(GetLastError()).c_str());
        EndChild(kChildFailed);
    }
    if (order.memory_limit != 0) {
        const std::uint64_t budget = static_cast<std::uint64_t>(g_allocated.load()) + order.memory_limit;
        g_budget.store(static_cast<std::int64_t>(std::min<std::uint64_t>(budget, INT64_MAX)));
    }
    std::set_new_handler(ReportOutOfMemory);
    int code = kChildFailed;
    try {
        code = work(ChildChannel(channel_fd));
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    EndChild(code);
}

// A work the parent's process did when it came to the child's call: done here as well, with its
// messages to no one, to come to the call inside it. Coming back from it means the command took
// another way here than in the parent, and the child ends as one whose set-up failed.
[[noreturn]] void DoOnTheWay(unsigned call, const ChildOptions& options,
                             const std::function<int(const ChildChannel&)>& work) {
    const int quiet = _open("NUL", _O_WRONLY | _O_BINARY);
    if (quiet < 0) EndChild(kChildFailed);
    if (g_start_folder.empty()) g_start_folder = std::filesystem::current_path().native();
    if (!options.working_directory.empty() && !SetCurrentDirectoryW(options.working_directory.c_str())) {
        EndChild(kChildFailed);
    }
    g_inside.push_back(call);
    try {
        work(ChildChannel(quiet));
    } catch (...) {
    }
    EndChild(kChildFailed);
}

// ---- the parent ---------------------------------------------------------------------------------

// Reads one pipe to its end on a thread of its own; the caller takes what has come so far.
class PipeReader {
public:
    explicit PipeReader(HANDLE pipe) : thread_([this, pipe] { Read(pipe); }) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { thread_.join(); }

    // Waits up to `wait` for bytes or the end; returns what came, and whether the pipe has ended.
    bool Take(std::string& into, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, wait, [this] { return !bytes_.empty() || ended_; });
        into.append(bytes_);
        bytes_.clear();
        return ended_;
    }

private:
    void Read(HANDLE pipe) {
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            bytes_.append(chunk, got);
            changed_.notify_all();
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string bytes_;
    bool ended_ = false;
    std::thread thread_;
};

// The child's exit code as the POSIX side reports its ending: an exception code as the signal the
// same fault raises there, abort() as SIGABRT, Ctrl-C as SIGINT.
void Describe(DWORD code, ChildEnding& ending) {
    int signal_number = 0;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case kHeapCorruption:
        case kStackBufferOverrun:
            signal_number = SIGSEGV;
            break;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
            signal_number = SIGILL;
            break;
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
            signal_number = SIGFPE;
            break;
        case kAborted:
            signal_number = SIGABRT;
            break;
        case STATUS_CONTROL_C_EXIT:
            signal_number = SIGINT;
            break;
        default:
            break;
    }
    if (signal_number != 0) {
        ending.how = ChildEnding::How::signalled;
        ending.signal = signal_number;
    } else {
        ending.how = ChildEnding::How::exited;
        ending.exit_code = static_cast<int>(code);
    }
}

// The memory the process has committed now, which the child starts with too.
std::uint64_t CommittedNow() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

void MakeJob(std::uint64_t memory_limit, Handle& job) {
    job.Reset(CreateJobObjectW(nullptr, nullptr));
    if (job.get() == nullptr) throw SystemError("cannot make a job for the child process");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (memory_limit != 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        const std::uint64_t bytes = std::min<std::uint64_t>(CommittedNow() + memory_limit, SIZE_MAX);
        limits.ProcessMemoryLimit = static_cast<SIZE_T>(bytes);
    }
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        throw SystemError("cannot limit the child process");
    }
}

struct Started {
    Handle process;
    Handle job;
};

// Starts meshtool.exe again, suspended until it is in its job, with only the given handles.
void Start(const ChildOrder& order, HANDLE error_end, Started& started) {
    wchar_t module[MAX_PATH * 4];
    const DWORD module_size = GetModuleFileNameW(nullptr, module, MAX_PATH * 4);
    if (module_size == 0 || module_size >= MAX_PATH * 4) throw SystemError("cannot find meshtool.exe");
    std::wstring command_line = GetCommandLineW();
    std::wstring environment = ChildEnvironment(order);

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle quiet(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr));
    if (quiet.get() == nullptr) throw SystemError("cannot open NUL");
    std::vector<HANDLE> inherited = {quiet.get(), order.channel};
    if (error_end != nullptr) inherited.push_back(error_end);
    if (order.output != nullptr) {
        SetHandleInformation(order.output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        inherited.push_back(order.output);
    }

    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_bytes(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        throw SystemError("cannot start a child process");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = quiet.get();
    startup.StartupInfo.hStdOutput = quiet.get();
    startup.StartupInfo.hStdError = error_end != nullptr ? error_end : quiet.get();
    startup.lpAttributeList = list;

    MakeJob(order.memory_limit, started.job);
    PROCESS_INFORMATION process{};
    const BOOL created =
        CreateProcessW(module, command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                       environment.data(), nullptr, &startup.StartupInfo, &process);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (order.output != nullptr) SetHandleInformation(order.output, HANDLE_FLAG_INHERIT, 0);
    if (!created) {
        SetLastError(error);
        throw SystemError("cannot start a child process");
    }
    started.process.Reset(process.hProcess);
    Handle thread(process.hThread);
    if (!AssignProcessToJobObject(started.job.get(), process.hProcess)) {
        TerminateProcess(process.hProcess, kChildFailed);
        throw SystemError("cannot start a child process in its job");
    }
    ResumeThread(process.hThread);
}

ChildEnding RunAsParent(const ChildOptions& options, unsigned call) {
    Pipe channel;
    std::unique_ptr<Pipe> errors;
    if (options.keep_errors) errors = std::make_unique<Pipe>();
    std::fflush(nullptr);
    ChildOrder order{call, channel.write_end.get(), g_shared_output, options.memory_limit, g_inside};
    ChildEnding ending;
    Started started;
    Start(order, errors ? errors->write_end.get() : nullptr, started);
    channel.write_end.Close();
    if (errors) errors->write_end.Close();

    const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
    bool out_of_memory = false;
    bool timed_out = false;
    {
        PipeReader channel_reader(channel.read_end.get());
        std::unique_ptr<PipeReader> error_reader;
        if (errors) error_reader = std::make_unique<PipeReader>(errors->read_end.get());
        std::string buffer;
        bool channel_ended = false;
        bool errors_ended = error_reader == nullptr;
        while (!channel_ended || !errors_ended) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out = true;
                break;
            }
            const auto wait = std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(100));
            channel_ended = channel_reader.Take(buffer, channel_ended ? std::chrono::milliseconds(0) : wait);
            TakeMessages(buffer, options, out_of_memory);
            if (error_reader) errors_ended = error_reader->Take(ending.errors, std::chrono::milliseconds(0));
            if (options.on_tick) options.on_tick();
        }
        // Ending the job closes the child's ends of the pipes, so the readers finish.
        if (timed_out) TerminateJobObject(started.job.get(), kChildFailed);
        WaitForSingleObject(started.process.get(), INFINITE);
        TerminateJobObject(started.job.get(), kChildFailed);
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(started.process.get(), &code)) throw SystemError("cannot wait for the child process");
    if (timed_out) {
        ending.how = ChildEnding::How::timed_out;
    } else if (out_of_memory) {
        ending.how = ChildEnding::How::out_of_memory;
    } else {
        Describe(code, ending);
    }
    return ending;
}

}  // namespace

void* InheritedOutputFile() { return Order().call != 0 ? Order().output : nullptr; }

void ShareOutputFileWithChildren(void* file) { g_shared_output = file; }

bool WriteToChannel(int fd, const char* data, std::size_t size) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

std::uint64_t PhysicalMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

ChildEnding RunInChild(const ChildOptions& options, const std::function<int(const ChildChannel&)>& work) {
    const unsigned call = ++g_calls;
    const ChildOrder& order = Order();
    if (order.call == call) RunWork(order, options, work);
    if (std::find(order.inside.begin(), order.inside.end(), call) != order.inside.end()) {
        DoOnTheWay(call, options, work);
    }
    return RunAsParent(options, call);
}

// The names and texts glibc gives, so that messages read the same on both systems.
std::string SignalName(int signal_number) {
    const char* abbreviation = nullptr;
    switch (signal_number) {
        case SIGINT: abbreviation = "INT"; break;
        case SIGILL: abbreviation = "ILL"; break;
        case SIGABRT: abbreviation = "ABRT"; break;
        case SIGFPE: abbreviation = "FPE"; break;
        case SIGSEGV: abbreviation = "SEGV"; break;
        case SIGTERM: abbreviation = "TERM"; break;
        default: break;
    }
    return (abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal_number)) +
           ", " + SignalDescription(signal_number);
}

std::string SignalDescription(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "Interrupt";
        case SIGILL: return "Illegal instruction";
        case SIGABRT: return "Aborted";
        case SIGFPE: return "Floating point exception";
        case SIGSEGV: return "Segmentation fault";
        case SIGTERM: return "Terminated";
        default: return "Unknown signal " + std::to_string(signal_number);
    }
}

// Windows ends no process for want of memory: an allocation fails instead.
bool MayBeForWantOfMemory(int) { return false; }

}  // namespace meshtool

// The counting allocator, for the whole process (counting costs an atomic add).
void* operator new(std::size_t size) { return meshtool::Allocate(size, true); }
void* operator new[](std::size_t size) { return meshtool::Allocate(size, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return meshtool::Allocate(size, false);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { meshtool::Release(block); }
void operator delete[](void* block) noexcept { meshtool::Release(block); }
void operator delete(void* block, std::size_t) noexcept { meshtool::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { meshtool::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { meshtool::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { meshtool::Release(block); }
