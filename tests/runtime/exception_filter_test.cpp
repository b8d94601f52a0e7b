// Processor exceptions that nothing handles: their error numbers, and real faults reported through
// the process-wide filter.
#include <gtest/gtest.h>

#include <set>

#include "platform/fake/fake_platform.h"
#include "runtime/exception_filter.h"
#include "tests/support/fake_test.h"

namespace {

// Two checks work together: the set shows that the 16 kinds get 16 different numbers, but it would
// also accept one kind mapped to 217, so each kind is compared with 217 as well.
TEST(RunErrorForException, OneNumberPerKindAnd217ForOthers) {
    const DWORD kinds[] = {
        EXCEPTION_INT_DIVIDE_BY_ZERO,    EXCEPTION_STACK_OVERFLOW,       EXCEPTION_FLT_OVERFLOW,
        EXCEPTION_FLT_UNDERFLOW,         EXCEPTION_FLT_INVALID_OPERATION, EXCEPTION_FLT_DIVIDE_BY_ZERO,
        EXCEPTION_FLT_INEXACT_RESULT,    EXCEPTION_FLT_DENORMAL_OPERAND, EXCEPTION_FLT_STACK_CHECK,
        EXCEPTION_INT_OVERFLOW,          EXCEPTION_ACCESS_VIOLATION,     EXCEPTION_ILLEGAL_INSTRUCTION,
        EXCEPTION_PRIV_INSTRUCTION,      EXCEPTION_DATATYPE_MISALIGNMENT, EXCEPTION_ARRAY_BOUNDS_EXCEEDED,
        EXCEPTION_IN_PAGE_ERROR,
    };
    std::set<int32_t> numbers;
    for (DWORD kind : kinds) {
        EXPECT_NE(RunErrorForException(kind), 217) << std::hex << kind;
        numbers.insert(RunErrorForException(kind));
    }
    EXPECT_EQ(numbers.size(), std::size(kinds));
    for (DWORD other : {DWORD{0}, DWORD{EXCEPTION_BREAKPOINT}, DWORD{0xE06D7363}})
        EXPECT_EQ(RunErrorForException(other), 217) << std::hex << other;
}

// The faults are written in machine code, so that the compiler neither folds them nor has the
// sanitizers catch them before the processor does.
[[gnu::noinline]] void WriteThroughNull() {
    // The pointer itself is volatile, so the compiler has to load it and cannot assume at the
    // store that it is null.
    int* volatile target = nullptr;
    int* address = target;
    asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
}

[[gnu::noinline]] void DivideByZero() {
    volatile int zero = 0;
    int quotient = 1;
    const int divisor = zero;
    // cltd sign-extends eax into edx, making the 64-bit dividend 1 that idivl divides by zero. The
    // edx clobber also keeps the divisor out of the register that cltd overwrites.
    asm volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx", "cc");
}

// The output is a regular expression for what the dying process writes to stderr, not literal
// text.
struct FaultCase {
    const char* name;
    void (*fault)();
    const char* output;
};

void PrintTo(const FaultCase& fault_case, std::ostream* out) { *out << fault_case.name; }

class ProcessExceptionFilterDeathTest : public test_support::FakeTest,
                                        public testing::WithParamInterface<FaultCase> {};

TEST_P(ProcessExceptionFilterDeathTest, FaultEndsTheProcessWithTheReport) {
    // The statement runs in a child process, so neither the installed filter nor the fault reaches
    // the test runner.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ProcessExceptionFilter);
            GetParam().fault();
        },
        testing::ExitedWithCode(4), GetParam().output);
}

// The patterns are anchored at both ends, so extra output fails the test; the address varies, so
// only its eight upper-case hexadecimal digits are checked. The names become part of the test
// names and must stay alphanumeric.
INSTANTIATE_TEST_SUITE_P(Faults, ProcessExceptionFilterDeathTest, testing::Values(
    FaultCase{"NullWrite", WriteThroughNull, "^Error!\n\r\nRunError #216 at [0-9A-F]{8}\r\n\n$"},
    FaultCase{"IntegerDivisionByZero", DivideByZero, "^Error!\n\r\nRunError #200 at [0-9A-F]{8}\r\n\n$"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
