// meshtool.exe's process entry: the arguments as UTF-8, the console's code page, and whether a
// progress line may show (standard error is a console).
#include <windows.h>

#include <iostream>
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
    // Messages are UTF-8, as the names in them are.
    SetConsoleOutputCP(CP_UTF8);
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    return meshtool::Run(args, std::cout, std::cerr, console);
}
