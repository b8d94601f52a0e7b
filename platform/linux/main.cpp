// The process entry of the Linux build. As the Windows C runtime does, it starts the program at
// WinMain with the program's own module handle, an empty command line and SW_SHOWDEFAULT.
#include "platform/platform.h"

int main() {
    static char empty_command_line[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, empty_command_line, SW_SHOWDEFAULT);
}
