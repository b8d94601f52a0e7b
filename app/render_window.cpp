// The render window: window class, window, device context, pixel format, OpenGL rendering context
// and frame-rate timer, made in that order and released in reverse. Every failure is reported in
// an "Error" box; a failure during creation tears down first and shows its box after.
#include "app/render_window.h"

#include <cstring>

#include "app/window_proc.h"
#include "platform/platform.h"
#include "render/scene.h"
#include "state/app_state.h"

namespace {

constexpr char kClassName[] = "OpenGL";
constexpr char kCaption[] = "Cell Shading";
constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr BYTE kDepthBits = 16;

void ShowErrorBox(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR); }

// Releases what creation made so far, then reports the failure.
bool FailWith(const char* text) {
    DestroyRenderWindow();
    ShowErrorBox(text);
    return false;
}

bool RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSA window_class;
    std::memset(&window_class, 0, sizeof window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = WindowProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = nullptr;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = nullptr;
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = kClassName;
    return RegisterClassA(&window_class) != 0;
}

// Double-buffered RGBA with a 16-bit depth buffer, drawn to a window by OpenGL; nothing else asked.
PIXELFORMATDESCRIPTOR PixelFormatFor(int32_t colour_bits) {
    return PIXELFORMATDESCRIPTOR{
        .nSize = static_cast<WORD>(sizeof(PIXELFORMATDESCRIPTOR)),
        .nVersion = 1,
        .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
        .iPixelType = PFD_TYPE_RGBA,
        .cColorBits = static_cast<BYTE>(colour_bits & 0xFF),
        .cRedBits = 0,
        .cRedShift = 0,
        .cGreenBits = 0,
        .cGreenShift = 0,
        .cBlueBits = 0,
        .cBlueShift = 0,
        .cAlphaBits = 0,
        .cAlphaShift = 0,
        .cAccumBits = 0,
        .cAccumRedBits = 0,
        .cAccumGreenBits = 0,
        .cAccumBlueBits = 0,
        .cAccumAlphaBits = 0,
        .cDepthBits = kDepthBits,
        .cStencilBits = 0,
        .cAuxBuffers = 0,
        .iLayerType = PFD_MAIN_PLANE,
        .bReserved = 0,
        .dwLayerMask = 0,
        .dwVisibleMask = 0,
        .dwDamageMask = 0,
    };
}

}  // namespace

bool CreateRenderWindow(int32_t width, int32_t height, int32_t colour_bits) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterWindowClass(instance)) {
        ShowErrorBox("Failed to register the window class!");
        return false;
    }

    // width and height are the outer size: frame and caption lie inside them.
    render_window.window = CreateWindowExA(kExStyle, kClassName, kCaption, kStyle, 0, 0, width, height, nullptr,
                                           nullptr, instance, nullptr);
    if (render_window.window == nullptr) return FailWith("Unable to create window!");

    render_window.device_context = GetDC(render_window.window);
    if (render_window.device_context == nullptr) return FailWith("Unable to get a device context!");

    const PIXELFORMATDESCRIPTOR pixel_format = PixelFormatFor(colour_bits);
    const int format = ChoosePixelFormat(render_window.device_context, &pixel_format);
    if (format == 0) return FailWith("Unable to find a suitable pixel format");
    if (!SetPixelFormat(render_window.device_context, format, &pixel_format))
        return FailWith("Unable to set the pixel format");

    render_window.rendering_context = wglCreateContext(render_window.device_context);
    if (render_window.rendering_context == nullptr) return FailWith("Unable to create an OpenGL rendering context");
    if (!wglMakeCurrent(render_window.device_context, render_window.rendering_context))
        return FailWith("Unable to activate OpenGL rendering context");

    // The context is current before the window is shown, so the size message that showing sends
    // reaches ResizeView with a context to act on.
    SetTimer(render_window.window, kFrameRateTimer, kFrameRatePeriodMs, nullptr);
    ShowWindow(render_window.window, SW_SHOW);
    SetForegroundWindow(render_window.window);
    SetFocus(render_window.window);

    // The requested outer size, not the client size: it holds until the next size message.
    ResizeView(width, height);
    InitScene();
    return true;
}

// Every step runs whatever the steps before it did. A handle whose release failed is set to null;
// one released keeps its value, which nothing reads afterwards.
void DestroyRenderWindow() {
    if (!wglMakeCurrent(render_window.device_context, nullptr)) ShowErrorBox("Release of DC and RC failed!");

    if (!wglDeleteContext(render_window.rendering_context)) {
        ShowErrorBox("Release of rendering context failed!");
        render_window.rendering_context = nullptr;
    }

    if (render_window.device_context != nullptr && ReleaseDC(render_window.window, render_window.device_context) == 0) {
        ShowErrorBox("Release of device context failed!");
        render_window.device_context = nullptr;
    }

    if (render_window.window != nullptr && !DestroyWindow(render_window.window)) {
        ShowErrorBox("Unable to destroy window!");
        render_window.window = nullptr;
    }

    if (!UnregisterClassA(kClassName, render_window.instance)) {
        ShowErrorBox("Unable to unregister window class!");
        render_window.instance = nullptr;
    }
}
