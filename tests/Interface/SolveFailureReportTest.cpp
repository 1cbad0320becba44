// A solve that stops without a point tells the caller: an error code, the
// status of the stop, and a message saying why; no values are left that
// could pass for a solution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

// f(x) = |x - (1, 2)|^2 through its callbacks; the value callback
// misbehaves as the context says from its `after`-th call on.
struct Misbehaviour {
    int after = 0;     // well-behaved calls before the fault
    bool nan = false;  // the fault: NaN written (else a failure returned)
    int calls = 0;
};

int32_t faultyValue(void* context, int32_t, int32_t*, int32_t*, double* v, double* out) {
    auto* m = static_cast<Misbehaviour*>(context);
    const bool faulty = m->calls++ >= m->after;
    *out = (v[0] - 1) * (v[0] - 1) + (v[1] - 2) * (v[1] - 2);
    if (faulty && m->nan) *out = std::numeric_limits<double>::quiet_NaN();
    return faulty && !m->nan ? 1 : 0;
}

int32_t distanceGradient(void*, int32_t, int32_t*, int32_t*, double* v, double* g) {
    g[0] = 2 * (v[0] - 1);
    g[1] = 2 * (v[1] - 2);
    return 0;
}

TEST(SolveFailureReport, AMisbehavingUserFunctionEndsWithItsStatusCodeAndReason) {
    struct Case {
        const char* what;
        Misbehaviour fault;
        int32_t status;
        const char* says;  // a part of the message
    };
    const Case cases[] = {
        {"value callback fails at once", {0, false}, 8, "value callback of user-defined function 'faulty_f' failed"},
        {"value callback fails later", {3, false}, 8, "value callback of user-defined function 'faulty_f' failed"},
        {"value callback writes NaN at once", {0, true}, 6, "returned NaN"},
        {"value callback writes NaN later", {3, true}, 6, "returned NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Misbehaviour fault = c.fault;
        SolveModel s;
        // The context travels with the expression.
        int32_t id = -1;
        ASSERT_EQ(zorv_custom_udf_with_grad("faulty_f", faultyValue, distanceGradient, &id), 0);
        const int32_t x = s.var({2});
        const int32_t refs[1] = {x};
        const int32_t kinds[1] = {ZORV_KIND_V};
        int32_t f = -1;
        ASSERT_EQ(zorv_add_expr_udf(s.m, id, 1, refs, kinds, &fault, &f), 0);
        s.objective(f);
        const SolveModel::Result r = s.optimize();
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_GT(fault.calls, c.fault.after);
        double v[2] = {-7, -7};
        EXPECT_EQ(zorv_get_var_solution(s.m, x, v), ZORV_NO_SOLUTION);
        EXPECT_EQ(v[0], -7.0);
    }
}

}  // namespace
