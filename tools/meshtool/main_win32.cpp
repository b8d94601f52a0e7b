// meshtool.exe's process entry: the arguments as UTF-8, the console's code page, whether a
// progress line may show (standard error is a console), and a model file dropped onto meshtool.exe
// in Explorer shown, with its console kept open on failure until the user has read why.
#include <windows.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "tools/meshtool/commands/commands.h"

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

// Explorer starts meshtool.exe with the path of a file dropped onto it as the one argument. A lone
// argument that is a command or an option keeps its meaning, even when a file of that name exists.
bool IsDroppedFile(int argc, wchar_t** argv) {
    if (argc != 2 || argv[1][0] == L'\0' || argv[1][0] == L'-') return false;
    if (meshtool::IsCommandName(Utf8(argv[1]))) return false;
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(argv[1]), error);
}

// A console that meshtool.exe alone is attached to was made for it (Explorer started it) and closes
// when it ends; reading stops there only when the user can answer, at a console of their own.
bool ConsoleClosesWithUs() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) return false;
    std::array<DWORD, 2> processes{};
    return GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool dropped = IsDroppedFile(argc, argv);
    std::vector<std::string> args;
    if (dropped) args.emplace_back("show");
    for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
    // Messages are UTF-8, as the names in them are.
    SetConsoleOutputCP(CP_UTF8);
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    const int code = meshtool::Run(args, std::cout, std::cerr, console);
    if (dropped && code != 0 && ConsoleClosesWithUs()) {
        std::cerr << "Press Enter to close this window." << std::endl;
        std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return code;
}
