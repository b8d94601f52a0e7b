// Helpers shared by the renderer's tests: a clean program state and the GL part of the trace.
#pragma once

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "state/app_state.h"

// The fake and the program state as a fresh process has them.
inline void ResetProgramState() {
    fake::Reset();
    render_options = RenderOptions{};
    frame_clock = FrameClock{};
    shade_texture = 0;
    light_direction = Vec3{};
    mesh = Mesh{};
}

// The trace lines of GL and GLU calls, in order.
inline std::vector<std::string> GlTrace() {
    std::vector<std::string> lines;
    for (const std::string& line : fake::Trace())
        if (line.starts_with("gl")) lines.push_back(line);
    return lines;
}
