// Turns a processor exception that nothing handles into the fatal run-time error report.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// The error number shown for each kind of processor exception.
int32_t RunErrorForException(DWORD exception_code);

LONG WINAPI ProcessExceptionFilter(PEXCEPTION_POINTERS exception);
