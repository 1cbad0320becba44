// The sweep the verdict tests share: a model built over a fresh variable,
// solved with its output captured, and the checks of a verdict the solve
// reached without an error (its status and the line it prints).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

// Builds the model over x, a new variable.
using BuildOnVariable = std::function<void(SolveModel&, int32_t x)>;

inline SolveModel::Result solveBuiltOn(SolveModel& s, const std::vector<int32_t>& dims, const BuildOnVariable& build) {
    const int32_t x = s.var(dims);
    build(s, x);
    return s.optimize(true);
}

// Where a verdict's line must appear.
enum class VerdictLineOn { StandardOutput, EitherStream };

// zorv_optimize returned 0 with `status`, and `line` reached standard output
// (or, with EitherStream, standard output or standard error).
inline void expectVerdict(const SolveModel::Result& r, int32_t status, const char* line,
                          VerdictLineOn on = VerdictLineOn::StandardOutput) {
    EXPECT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, status);
    const std::string seen = on == VerdictLineOn::StandardOutput ? r.out : r.out + r.err;
    EXPECT_NE(seen.find(line), std::string::npos) << r.out << r.err;
}
