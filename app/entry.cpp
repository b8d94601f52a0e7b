// The process entry. On Windows the C runtime calls WinMain; elsewhere the platform layer's main()
// does. The command line and the other arguments are not used.
#include "app/main_loop.h"
#include "platform/platform.h"
#include "runtime/exception_filter.h"
#include "runtime/fpu.h"
#include "runtime/run_error.h"
#include "state/app_state.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    SetUnhandledExceptionFilter(ProcessExceptionFilter);
    render_window.instance = GetModuleHandleA(nullptr);
    SetFpuControlWord(kProgramFpuControlWord);
    RunProgram();
    // A normal run ends with exit code 0, also when the window could not be created.
    RunExitCleanup();
    ExitProcess(0);
}
