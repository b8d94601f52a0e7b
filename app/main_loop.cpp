// Start-up values, the message and render loop, and its frame clock. The loop never waits: it
// handles every waiting message, and whenever the queue is empty it draws and presents a frame.
#include "app/main_loop.h"

#include <cstdint>

#include "app/render_window.h"
#include "app/window_proc.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "state/app_state.h"

namespace {

constexpr int32_t kWindowWidth = 800;
constexpr int32_t kWindowHeight = 600;
constexpr int32_t kColourBits = 32;

// Signed 32-bit sums that wrap, formed in unsigned arithmetic where wrapping is defined.
int32_t WrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Milliseconds since the start tick, across the wrap of the tick count at 2^32; 2^31 ms or more
// reads as negative.
int32_t ElapsedMs(DWORD tick, DWORD start) { return static_cast<int32_t>(static_cast<uint32_t>(tick - start)); }

// Each frame halves the distance between the smoothed and the true elapsed time; the signed
// division truncates toward zero.
int32_t SmoothedMs(int32_t smoothed, int32_t elapsed) { return WrappingSum(smoothed, elapsed) / 2; }

}  // namespace

void RunProgram() {
    frame_clock.frame_count = 0;
    render_options.outline_enabled = true;
    render_options.outline_smoothing = false;
    render_options.outline_width = 3;
    render_options.model_angle = 0.0f;
    render_options.rotation_enabled = false;
    RunMainLoop();
}

void RunMainLoop() {
    MSG message{};
    bool stop = false;
    if (!CreateRenderWindow(kWindowWidth, kWindowHeight, kColourBits)) return;
    const DWORD start = GetTickCount();

    while (!stop) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                stop = true;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        } else {
            frame_clock.frame_count = WrappingSum(frame_clock.frame_count, 1);
            frame_clock.smoothed_ms = SmoothedMs(frame_clock.smoothed_ms, ElapsedMs(GetTickCount(), start));
            DrawFrame();
            SwapBuffers(render_window.device_context);
            if (key_table.keys[VK_ESCAPE])
                stop = true;
            else
                ApplyKeyBindings();
        }
    }

    DestroyRenderWindow();
}
