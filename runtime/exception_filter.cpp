// The process-wide unhandled-exception filter.
#include "runtime/exception_filter.h"

#include "runtime/run_error.h"

namespace {

// Ends the process with the fatal error report when a processor exception goes unhandled. The
// filter looks the exception code up in a fixed table, so an access violation becomes 216, and
// passes the number on with the address of the faulting instruction.
struct ExceptionRunError {
    DWORD exception_code;
    int32_t number;
};

// One fixed error number for each kind of processor exception; any other kind reports 217.
constexpr ExceptionRunError kExceptionRunErrors[] = {
    {EXCEPTION_INT_DIVIDE_BY_ZERO, 200},
    {EXCEPTION_STACK_OVERFLOW, 202},
    {EXCEPTION_FLT_OVERFLOW, 205},
    {EXCEPTION_FLT_UNDERFLOW, 206},
    {EXCEPTION_FLT_INVALID_OPERATION, 207},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, 208},
    {EXCEPTION_FLT_INEXACT_RESULT, 209},
    {EXCEPTION_FLT_DENORMAL_OPERAND, 210},
    {EXCEPTION_FLT_STACK_CHECK, 211},
    {EXCEPTION_INT_OVERFLOW, 215},
    {EXCEPTION_ACCESS_VIOLATION, 216},
    {EXCEPTION_ILLEGAL_INSTRUCTION, 218},
    {EXCEPTION_PRIV_INSTRUCTION, 219},
    {EXCEPTION_DATATYPE_MISALIGNMENT, 220},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, 201},
    {EXCEPTION_IN_PAGE_ERROR, 221},
};
constexpr int32_t kRunErrorOtherException = 217;

}  // namespace

int32_t RunErrorForException(DWORD exception_code) {
    for (const ExceptionRunError& entry : kExceptionRunErrors)
        if (entry.exception_code == exception_code) return entry.number;
    return kRunErrorOtherException;
}

// There is no return statement because ReportRunError is [[noreturn]]: the process exits inside
// the call and Windows gets no filter result. If that call could return, this function would run
// off its end without a value.
LONG WINAPI ProcessExceptionFilter(PEXCEPTION_POINTERS exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    ReportRunError(RunErrorForException(record->ExceptionCode),
                   reinterpret_cast<uintptr_t>(record->ExceptionAddress));
}
