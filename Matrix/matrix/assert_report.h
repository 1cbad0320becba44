// The consistency report of the graph-form solver's dense kernels.
//
// A broken invariant there (an unknown storage or operation letter, a
// failed allocation) is reported by the source file name, the line and the
// function name, then "ASSERT_FAILED", on standard output.  The report
// then throws pogs::AssertFailure instead of ending the process: the
// library runs inside its caller's process, and the solve driver turns the
// exception into SOLVE_EXCEPT_ERROR.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "runtime/Exception.h"

namespace pogs {

class AssertFailure : public util::MyException {
public:
    AssertFailure(std::string file, int line) : util::MyException(std::move(file), line, 1) {}
    AssertFailure(const AssertFailure&) = default;
};

// Writes "<file>:<line>:<function>\nASSERT_FAILED\n" to standard output
// and throws AssertFailure for (file, line).
[[noreturn]] void assertFailed(const char* file, int line, const char* function);

// n zeroed values, or the report for (file, line, function) when the
// allocation fails.
template <class T>
std::unique_ptr<T[]> allocateOrReport(std::size_t n, const char* file, int line, const char* function) {
    // A count whose byte size overflows would throw instead of failing.
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T) / 2) assertFailed(file, line, function);
    T* p = new (std::nothrow) T[n == 0 ? 1 : n]();
    if (p == nullptr) assertFailed(file, line, function);
    return std::unique_ptr<T[]>(p);
}

}  // namespace pogs
