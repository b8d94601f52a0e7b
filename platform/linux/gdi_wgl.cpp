// This file holds the GDI and WGL half of the Linux layer: device contexts, pixel formats,
// OpenGL rendering contexts over SDL2 and buffer swaps.
// - Every window has one device context for its whole life (CS_OWNDC); ReleaseDC returns 1 for it.
// - There is one pixel format, number 1: what the descriptor handed to SetPixelFormat asks for
//   (double buffering, colour, alpha, depth, stencil and accumulation bits). The visual of an X
//   window is fixed when it is made, so SetPixelFormat makes the window's SDL window anew with
//   those attributes; the HWND and HDC stay the same. A window takes a pixel format once (the
//   shared rule, platform/window_rules.h).
// - Only wglMakeCurrent changes which context is current: wglCreateContext puts back whatever
//   was current before. Releasing when nothing is current fails with ERROR_INVALID_HANDLE, as do
//   null and unknown contexts.
// - The swap interval is 0 on every context made current, so frames are drawn as fast as they can.
// - A window that is lost (destroyed by another client, or its display gone) swaps nothing.
// Not modelled: pixel formats other than the one asked for (DescribePixelFormat), contexts shared
// between threads.
#include <vector>

#include "platform/linux/window_system.h"
#include "platform/posix/kernel.h"
#include "platform/window_rules.h"

namespace {

constexpr DWORD kRequiredFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW;
constexpr int kPixelFormat = 1;

struct RenderingContext {
    HGLRC handle;
    SDL_GLContext sdl_context;
};

std::vector<RenderingContext> rendering_contexts;
uintptr_t contexts_made = 0;
HGLRC current_context = nullptr;

bool CanHonour(const PIXELFORMATDESCRIPTOR& descriptor) {
    return (descriptor.dwFlags & kRequiredFlags) == kRequiredFlags && descriptor.iPixelType == PFD_TYPE_RGBA;
}

void SetGlAttributes(const PIXELFORMATDESCRIPTOR& descriptor) {
    // 24 and 32 colour bits (and 0, the display's depth) are 8 bits a channel; fewer are 5-6-5 or 5-5-5.
    int red = 8;
    int green = 8;
    int blue = 8;
    if (descriptor.cColorBits > 0 && descriptor.cColorBits < 24) {
        red = 5;
        green = descriptor.cColorBits >= 16 ? 6 : 5;
        blue = 5;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, (descriptor.dwFlags & PFD_DOUBLEBUFFER) ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, descriptor.cAlphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, descriptor.cDepthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, descriptor.cStencilBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, descriptor.cAccumRedBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, descriptor.cAccumGreenBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, descriptor.cAccumBlueBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, descriptor.cAccumAlphaBits);
}

RenderingContext* FindContext(HGLRC handle) {
    if (handle == nullptr) return nullptr;
    for (RenderingContext& context : rendering_contexts)
        if (context.handle == handle) return &context;
    return nullptr;
}

// The Linux part of the window of a device context that has its pixel format, or null with the
// error set.
linux_layer::LayerWindow* DrawableWindow(HDC hdc) {
    window_rules::Window* window = window_rules::WindowOfDc(hdc);
    if (window == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (window->pixel_format == 0) {
        posix_kernel::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    return &window->backend;
}

}  // namespace

extern "C" {

HDC WINAPI GetDC(HWND hWnd) {
    const window_rules::Window* window = window_rules::CheckedWindow(hWnd);
    return window != nullptr ? window->dc : nullptr;
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    const window_rules::Window* window = window_rules::WindowOfDc(hDC);
    return window != nullptr && window->handle == hWnd ? 1 : 0;
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (window_rules::WindowOfDc(hdc) == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (ppfd == nullptr || !CanHonour(*ppfd)) {
        posix_kernel::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    return kPixelFormat;
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd) {
    window_rules::Window* window = window_rules::WindowOfDc(hdc);
    if (window == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!window_rules::CanTakePixelFormat(*window, format)) return FALSE;
    if (format != kPixelFormat || ppfd == nullptr || !CanHonour(*ppfd)) {
        posix_kernel::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    if (window->pixel_format == format) return TRUE;
    SetGlAttributes(*ppfd);
    if (!linux_layer::RecreateSdlWindow(*window)) {
        posix_kernel::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    window->pixel_format = format;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC hdc) {
    const linux_layer::LayerWindow* window = DrawableWindow(hdc);
    if (window == nullptr) return FALSE;
    if (!window->lost) SDL_GL_SwapWindow(window->sdl_window);
    return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
    const linux_layer::LayerWindow* window = DrawableWindow(hdc);
    if (window == nullptr) return nullptr;
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous_context = SDL_GL_GetCurrentContext();
    SDL_GLContext sdl_context = SDL_GL_CreateContext(window->sdl_window);
    SDL_GL_MakeCurrent(previous_window, previous_context);
    if (sdl_context == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    const HGLRC handle = reinterpret_cast<HGLRC>(0x00020000 + ++contexts_made * 4);
    rendering_contexts.push_back({handle, sdl_context});
    return handle;
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    if (hglrc == nullptr) {
        if (current_context == nullptr) {
            posix_kernel::SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        SDL_GL_MakeCurrent(nullptr, nullptr);
        current_context = nullptr;
        return TRUE;
    }
    const RenderingContext* context = FindContext(hglrc);
    if (context == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const linux_layer::LayerWindow* window = DrawableWindow(hdc);
    if (window == nullptr) return FALSE;
    if (SDL_GL_MakeCurrent(window->sdl_window, context->sdl_context) != 0) {
        posix_kernel::SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    SDL_GL_SetSwapInterval(0);
    current_context = hglrc;
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
    const RenderingContext* context = FindContext(hglrc);
    if (context == nullptr) {
        posix_kernel::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (current_context == hglrc) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        current_context = nullptr;
    }
    SDL_GL_DeleteContext(context->sdl_context);
    std::erase_if(rendering_contexts, [&](const RenderingContext& other) { return other.handle == hglrc; });
    return TRUE;
}

}  // extern "C"
