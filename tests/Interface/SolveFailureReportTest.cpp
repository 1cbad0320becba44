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

// The distance to (1, 2) again, on a second variable, through callbacks
// that never fail: the model then has two user-function sub-solvers side
// by side, which the parallel mode runs on the worker pool.
int32_t goodValue(void*, int32_t, int32_t*, int32_t*, double* v, double* out) {
    *out = (v[0] - 1) * (v[0] - 1) + (v[1] - 2) * (v[1] - 2);
    return 0;
}

struct Outcome {
    int32_t code, status;
    std::string message;
    int calls;
};

Outcome solveTwoUserFunctions(Misbehaviour fault, int32_t order) {
    SolveModel s;
    EXPECT_EQ(zorv_set_int_opt(s.m, "sub_problem_solving_order", order), 0);
    int32_t faultyId = -1, goodId = -1;
    EXPECT_EQ(zorv_custom_udf_with_grad("faulty_f", faultyValue, distanceGradient, &faultyId), 0);
    EXPECT_EQ(zorv_custom_udf_with_grad("good_f", goodValue, distanceGradient, &goodId), 0);
    const int32_t x = s.var({2}), y = s.var({2});
    const int32_t kinds[1] = {ZORV_KIND_V};
    int32_t f = -1, g = -1;
    EXPECT_EQ(zorv_add_expr_udf(s.m, goodId, 1, &y, kinds, nullptr, &g), 0);
    EXPECT_EQ(zorv_add_expr_udf(s.m, faultyId, 1, &x, kinds, &fault, &f), 0);
    s.objective(s.add(g, ZORV_KIND_E, f, ZORV_KIND_E));
    const SolveModel::Result r = s.optimize();
    double v[2] = {-7, -7};
    EXPECT_EQ(zorv_get_var_solution(s.m, x, v), ZORV_NO_SOLUTION);
    return {r.code, r.status, r.message, fault.calls};
}

TEST(SolveFailureReport, AFailureInsideAParallelSubSolverEndsTheSolveAsInSequence) {
    const struct {
        const char* what;
        Misbehaviour fault;
        int32_t status;
        const char* says;
    } cases[] = {
        {"value callback fails", {2, false}, 8, "value callback of user-defined function 'faulty_f' failed"},
        {"value callback writes NaN", {2, true}, 6, "returned NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome sequential = solveTwoUserFunctions(c.fault, 0);
        const Outcome parallel = solveTwoUserFunctions(c.fault, 1);
        for (const Outcome& o : {sequential, parallel}) {
            EXPECT_EQ(o.code, ZORV_OPTIMIZER_ERROR);
            EXPECT_EQ(o.status, c.status);
            EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
            EXPECT_GT(o.calls, c.fault.after);
        }
        EXPECT_EQ(parallel.message, sequential.message);
    }
}

}  // namespace

// A model in a form the solver does not take (exp may appear only in the
// objective) is refused with 36 and status 8, and the message names what
// was refused (it used to read "Unknown exception").
TEST(SolveFailureReport, ARefusedModelNamesWhatWasRefused) {
    constexpr int32_t kExp = 102, kSquare = 109;
    SolveModel s;
    const int32_t x = s.var({3});
    s.objective(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E));
    s.constr(s.sum(s.unary(kExp, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, s.scalar(3.0), ZORV_KIND_D);
    const SolveModel::Result r = s.optimize();
    EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
    EXPECT_EQ(r.status, 8);
    // The passes move the constraint into the objective as an indicator, so
    // either part may be the one named.
    EXPECT_TRUE(r.message.find("Obj is not proximal fun") != std::string::npos ||
                r.message.find("Constraint 0 is not linear") != std::string::npos)
        << r.message;
}
