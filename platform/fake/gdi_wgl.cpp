// This file holds the GDI and WGL half of the recording fake: device contexts, pixel formats,
// rendering contexts and buffer swaps, each call through fake::Call. The rules it keeps are those
// the program can tell apart, as Windows and Wine give them:
// - every window has one device context (CS_OWNDC), the model's; ReleaseDC returns 1 for it;
// - ChoosePixelFormat gives kChosenPixelFormat for any request; a window's pixel format is set
//   once, and setting the same one again succeeds (the shared rule, platform/window_rules.h);
// - a context takes its window's pixel format; only wglMakeCurrent changes which one is current,
//   releasing when none is current fails with ERROR_INVALID_HANDLE, as do null and deleted ones;
// - fake::AtSwap runs a test's action right after the n-th SwapBuffers.
// Not modelled: pixel formats as a list to choose from (DescribePixelFormat), contexts shared
// between threads, and what a context draws (fake_gl.h keeps the GL state).
#include <functional>
#include <memory>

#include "platform/fake/fake_platform.h"
#include "platform/fake/window_system.h"
#include "platform/window_rules.h"

namespace {

using fake::CallText;
using fake_window_system::DeviceContextLabel;
using fake_window_system::LiveStateOfDc;

struct ContextRecord {
    int pixel_format;  // of the window whose device context made it
    bool exists;
};

struct SwapAction {
    int nth;
    std::function<void()> action;
};

struct Graphics {
    std::vector<std::unique_ptr<ContextRecord>> contexts;
    ContextRecord* current_context = nullptr;
    std::vector<std::pair<std::string, PIXELFORMATDESCRIPTOR>> descriptors;
    std::vector<SwapAction> swap_actions;
};

Graphics& Gdi() {
    static Graphics graphics;
    return graphics;
}

void ResetGraphics() { Gdi() = Graphics{}; }

const bool registered = (fake::OnReset(ResetGraphics), true);

HGLRC HandleOf(ContextRecord& context) { return reinterpret_cast<HGLRC>(&context); }

ContextRecord* LiveContext(HGLRC handle) {
    for (const std::unique_ptr<ContextRecord>& context : Gdi().contexts)
        if (context->exists && HandleOf(*context) == handle) return context.get();
    return nullptr;
}

std::string ContextLabel(HGLRC context) { return fake::Label(context, "hglrc"); }

std::string DescriptorText(const PIXELFORMATDESCRIPTOR* pfd) {
    if (pfd == nullptr) return "NULL";
    const BYTE bytes[] = {pfd->iPixelType,      pfd->cColorBits,      pfd->cRedBits,        pfd->cRedShift,
                          pfd->cGreenBits,      pfd->cGreenShift,     pfd->cBlueBits,       pfd->cBlueShift,
                          pfd->cAlphaBits,      pfd->cAlphaShift,     pfd->cAccumBits,      pfd->cAccumRedBits,
                          pfd->cAccumGreenBits, pfd->cAccumBlueBits,  pfd->cAccumAlphaBits, pfd->cDepthBits,
                          pfd->cStencilBits,    pfd->cAuxBuffers,     pfd->iLayerType,      pfd->bReserved};
    std::string text = "{" + std::to_string(pfd->nSize) + ", " + std::to_string(pfd->nVersion) + ", " +
                       fake::Hex(pfd->dwFlags);
    for (BYTE field : bytes) text += ", " + std::to_string(field);
    return text + ", " + fake::Hex(pfd->dwLayerMask) + ", " + fake::Hex(pfd->dwVisibleMask) + ", " +
           fake::Hex(pfd->dwDamageMask) + "}";
}

// The window state of a device context that has its pixel format, or null with the error set.
fake::WindowState* DrawableState(HDC hdc) {
    fake::WindowState* state = LiveStateOfDc(hdc);
    if (state == nullptr) {
        fake::SetError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (state->pixel_format == 0) {
        fake::SetError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    return state;
}

void RunSwapActions() {
    // The actions may add actions of their own, so the ones due are taken out first.
    Graphics& graphics = Gdi();
    const int swap = fake::CallCount("SwapBuffers");
    std::vector<std::function<void()>> due;
    for (SwapAction& scheduled : graphics.swap_actions)
        if (scheduled.nth == swap) due.push_back(std::move(scheduled.action));
    std::erase_if(graphics.swap_actions, [&](const SwapAction& scheduled) { return scheduled.nth == swap; });
    for (auto& action : due) action();
}

}  // namespace

namespace fake {

int ContextCount() {
    const auto& contexts = Gdi().contexts;
    return static_cast<int>(std::count_if(contexts.begin(), contexts.end(), [](auto& c) { return c->exists; }));
}

HGLRC CurrentContext() {
    ContextRecord* context = Gdi().current_context;
    return context != nullptr ? HandleOf(*context) : nullptr;
}

std::vector<PIXELFORMATDESCRIPTOR> DescriptorsPassedTo(std::string_view function) {
    std::vector<PIXELFORMATDESCRIPTOR> passed;
    for (const auto& [name, descriptor] : Gdi().descriptors)
        if (name == function) passed.push_back(descriptor);
    return passed;
}

void AtSwap(int nth, std::function<void()> action) { Gdi().swap_actions.push_back({nth, std::move(action)}); }

}  // namespace fake

extern "C" {

HDC WINAPI GetDC(HWND hWnd) {
    const auto device_context = [&]() -> HDC {
        const window_rules::Window* window = window_rules::CheckedWindow(hWnd);
        return window != nullptr ? window->dc : nullptr;
    };
    return fake::Call("GetDC", HDC{}, device_context, [&](HDC hdc) {
        return CallText{{fake_window_system::WindowLabel(hWnd)}, DeviceContextLabel(hdc)};
    });
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
    const auto release = [&] {
        const window_rules::Window* window = window_rules::FindWindow(hWnd);
        return window != nullptr && window->dc == hDC ? 1 : 0;
    };
    return fake::Call("ReleaseDC", 0, release, [&](int result) {
        return CallText{{fake_window_system::WindowLabel(hWnd), DeviceContextLabel(hDC)}, std::to_string(result)};
    });
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (ppfd != nullptr) Gdi().descriptors.emplace_back("ChoosePixelFormat", *ppfd);
    const auto choose = [&] {
        if (LiveStateOfDc(hdc) == nullptr) {
            fake::SetError(ERROR_INVALID_HANDLE);
            return 0;
        }
        if (ppfd == nullptr) {
            fake::SetError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return fake::kChosenPixelFormat;
    };
    return fake::Call("ChoosePixelFormat", 0, choose, [&](int format) {
        return CallText{{DeviceContextLabel(hdc), DescriptorText(ppfd)}, std::to_string(format)};
    });
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (ppfd != nullptr) Gdi().descriptors.emplace_back("SetPixelFormat", *ppfd);
    const auto set = [&] {
        window_rules::Window* window = window_rules::WindowOfDc(hdc);
        if (window == nullptr) {
            fake::SetError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (!window_rules::CanTakePixelFormat(*window, format)) return FALSE;
        window->pixel_format = format;
        window->backend.pixel_format = format;
        return TRUE;
    };
    return fake::Call("SetPixelFormat", FALSE, set, [&](BOOL result) {
        return CallText{{DeviceContextLabel(hdc), std::to_string(format), DescriptorText(ppfd)}, fake::Bool(result)};
    });
}

BOOL WINAPI SwapBuffers(HDC hdc) {
    const BOOL result = fake::Call(
        "SwapBuffers", FALSE, [&] { return DrawableState(hdc) != nullptr ? TRUE : FALSE; },
        [&](BOOL swapped) { return CallText{{DeviceContextLabel(hdc)}, fake::Bool(swapped)}; });
    RunSwapActions();
    return result;
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
    const auto create = [&]() -> HGLRC {
        const fake::WindowState* state = DrawableState(hdc);
        if (state == nullptr) return nullptr;
        auto& contexts = Gdi().contexts;
        contexts.push_back(std::make_unique<ContextRecord>(ContextRecord{state->pixel_format, true}));
        return HandleOf(*contexts.back());
    };
    return fake::Call("wglCreateContext", HGLRC{}, create,
                      [&](HGLRC context) { return CallText{{DeviceContextLabel(hdc)}, ContextLabel(context)}; });
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    const auto make_current = [&] {
        Graphics& graphics = Gdi();
        // Releasing fails when no context is current, as on Windows and under Wine.
        if (hglrc == nullptr) {
            if (graphics.current_context == nullptr) {
                fake::SetError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            graphics.current_context = nullptr;
            return TRUE;
        }
        ContextRecord* context = LiveContext(hglrc);
        const fake::WindowState* state = LiveStateOfDc(hdc);
        if (context == nullptr || state == nullptr) {
            fake::SetError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (state->pixel_format != context->pixel_format) {
            fake::SetError(ERROR_INVALID_PIXEL_FORMAT);
            return FALSE;
        }
        graphics.current_context = context;
        return TRUE;
    };
    return fake::Call("wglMakeCurrent", FALSE, make_current, [&](BOOL result) {
        return CallText{{DeviceContextLabel(hdc), ContextLabel(hglrc)}, fake::Bool(result)};
    });
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc) {
    const auto delete_context = [&] {
        ContextRecord* context = LiveContext(hglrc);
        if (context == nullptr) {
            fake::SetError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // A context current on the calling thread is released before it is deleted.
        if (Gdi().current_context == context) Gdi().current_context = nullptr;
        context->exists = false;
        return TRUE;
    };
    return fake::Call("wglDeleteContext", FALSE, delete_context,
                      [&](BOOL result) { return CallText{{ContextLabel(hglrc)}, fake::Bool(result)}; });
}

}  // extern "C"
