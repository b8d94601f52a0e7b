// The platform seam: the only header through which program code reaches the window system, files,
// memory, OpenGL and GLU. On Windows these are the system's own; elsewhere our declarations of the
// same Win32 subset stand in, implemented by the Linux layer or, in tests, by the recording fake.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/win32_api.h"
#endif

#include <GL/gl.h>
#include <GL/glu.h>
