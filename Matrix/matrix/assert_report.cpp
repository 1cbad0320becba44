#include "Matrix/matrix/assert_report.h"

#include <cstdio>

namespace pogs {

void assertFailed(const char* file, int line, const char* function) {
    const std::string name = util::sourceFileText(file);
    std::printf("%s:%d:%s\nASSERT_FAILED\n", name.c_str(), line, function);
    std::fflush(stdout);
    throw AssertFailure(name, line);
}

}  // namespace pogs
