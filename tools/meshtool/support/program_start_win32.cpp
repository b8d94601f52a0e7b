// Starting and waiting for a program on Windows: CreateProcessW in a job that ends it when meshtool
// ends, however meshtool ends. Ctrl-C and Ctrl-Break reach it through the console they share.
#include "tools/meshtool/support/program_start.h"

#include <windows.h>

#include <csignal>
#include <stdexcept>

#include "tools/meshtool/support/system_error_win32.h"
#include "tools/meshtool/support/text.h"

namespace meshtool {
namespace {

// The one argument as the C runtime reads it back: in quotes, with backslashes before a quote
// doubled.
std::wstring QuotedArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// Set while the program runs: Ctrl-C reaches it as well, and meshtool waits for it to end.
volatile LONG g_received = 0;

BOOL WINAPI NoteControl(DWORD event) {
    InterlockedExchange(&g_received, event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    return TRUE;
}

}  // namespace

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

std::string SignalAbbreviation(int signal_number) {
    switch (signal_number) {
        case SIGINT: return "SIGINT";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGSEGV: return "SIGSEGV";
        case SIGTERM: return "SIGTERM";
        default: return "signal " + std::to_string(signal_number);
    }
}

ProgramEnding StartAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_directory) {
    std::wstring command_line;
    for (const std::string& arg : args) {
        if (!command_line.empty()) command_line.push_back(L' ');
        command_line += QuotedArgument(PathFromUtf8(arg).native());
    }
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) throw std::runtime_error("cannot start a process: " + SystemReason(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    g_received = 0;
    SetConsoleCtrlHandler(NoteControl, TRUE);
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        working_directory.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        SetConsoleCtrlHandler(NoteControl, FALSE);
        CloseHandle(job);
        throw std::runtime_error("cannot start " + Quoted(program) + " in " + Quoted(working_directory) + ": " +
                                 SystemReason(error));
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(job);
    SetConsoleCtrlHandler(NoteControl, FALSE);
    ProgramEnding ending;
    ending.exit_code = static_cast<int>(code);
    ending.received = static_cast<int>(g_received);
    return ending;
}

}  // namespace meshtool
