// The window procedure of the render window and the key bindings. Key messages are only recorded
// in the KeyTable here; ApplyKeyBindings acts on them once per drawn frame.
#include "app/window_proc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "render/scene.h"
#include "state/app_state.h"

namespace {

// Only the entries of the table are ever written: a key message that another program posted
// with a wParam of 256 or more changes nothing.
void RecordKeyDown(WPARAM key) {
    if (key < static_cast<WPARAM>(kKeyTableSize)) key_table.keys[key] = true;
}

// The keys a frame acts on: the five bindings and Escape.
bool IsActionKey(WPARAM key) {
    return key == VK_SPACE || key == '1' || key == '2' || key == VK_UP || key == VK_DOWN || key == VK_ESCAPE;
}

// A key-up clears the entry of any other key. An action key's entry is still set only if no frame
// has acted on its last key-down yet (acting clears a binding's entry, and Escape's ends the
// loop), so it is left for the next frame: a tap shorter than a frame acts once.
void RecordKeyUp(WPARAM key) {
    if (key < static_cast<WPARAM>(kKeyTableSize) && !IsActionKey(key)) key_table.keys[key] = false;
}

// The frames counted since the last tick, as a rate per second. The product wraps as a signed
// 32-bit integer; its magnitude is at most 2^31, so the rounded quotient always fits 32 bits.
int32_t FrameRate(int32_t frame_count) {
    const int32_t frames_times_period =
        static_cast<int32_t>(static_cast<uint32_t>(frame_count) * static_cast<uint32_t>(kFrameRatePeriodMs));
    const long double rate = frames_times_period / static_cast<long double>(kFrameRatePeriodMs);
    // Rounded to nearest, ties to even, under the program's floating-point control word.
    return static_cast<int32_t>(std::lrintl(rate));
}

void UpdateFrameRateCaption() {
    char caption[40];
    const int rate = FrameRate(frame_clock.frame_count);
    std::snprintf(caption, sizeof caption, "Cell Shading   [%d FPS]", rate);
    SetWindowTextA(render_window.window, caption);
    frame_clock.frame_count = 0;
}

// A bound key acts once per key-down message: its entry is cleared once it has acted.
void ToggleOnKey(int key, bool& option) {
    if (!key_table.keys[key]) return;
    option = !option;
    key_table.keys[key] = false;
}

// The width has no bounds; it wraps at the ends of the signed 32-bit range instead of overflowing.
void StepWidthOnKey(int key, int32_t step) {
    if (!key_table.keys[key]) return;
    render_options.outline_width =
        static_cast<int32_t>(static_cast<uint32_t>(render_options.outline_width) + static_cast<uint32_t>(step));
    key_table.keys[key] = false;
}

}  // namespace

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_CLOSE:
            // The window stays until DestroyRenderWindow runs after the main loop.
            PostQuitMessage(0);
            return 0;
        case WM_KEYDOWN:
            RecordKeyDown(wParam);
            return 0;
        case WM_KEYUP:
            RecordKeyUp(wParam);
            return 0;
        case WM_SIZE:
            ResizeView(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_TIMER:
            if (wParam == kFrameRateTimer) UpdateFrameRateCaption();
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void ApplyKeyBindings() {
    ToggleOnKey(VK_SPACE, render_options.rotation_enabled);
    ToggleOnKey('1', render_options.outline_enabled);
    ToggleOnKey('2', render_options.outline_smoothing);
    StepWidthOnKey(VK_UP, 1);
    StepWidthOnKey(VK_DOWN, -1);
}
