/*
 * Logs where a kernel check failed, then throws, so control never returns to the kernel.
 */
#include "Matrix/matrix/assert_report.h"
#include "runtime/SolveLog.h"

#include <cstdio>

namespace pogs {

void assertFailed(const char* file, int line, const char* function) {
    const std::string name = util::sourceFileText(file);
    kp::logPrintf("%s:%d:%s\nASSERT_FAILED\n", name.c_str(), line, function);
    // Flushed before the throw leaves this function.
    kp::logOut().flush();
    throw AssertFailure(name, line);
}

}  // namespace pogs
