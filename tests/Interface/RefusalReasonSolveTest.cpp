// A model the solver does not take ends with 36 and a message that names
// what was refused (the function by its name and id, the argument or the
// constraint) and why; the diagonal functions of a matrix that is not
// square, which are linear, solve instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109, kFunDiag = 112, kFunTrace = 114, kFunMax = 118, kFunMin = 119;
constexpr int32_t kFunVapnik = 209, kFunHuber = 205, kFunPower = 203, kFunTv1d = 302;

using Build = std::function<void(SolveModel&)>;

// lo <= x <= hi on every element.
void box(SolveModel& s, int32_t x, double lo, double hi) {
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(lo), ZORV_KIND_D);
    s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(hi), ZORV_KIND_D);
}

// X, a 2 x 2 x 2 stack within -3 <= X <= 3, and the operand a function
// reads: X, or with an offset X + C, C = (1, ..., 8).
struct BoxedStack {
    int32_t x, arg, kind;
};
BoxedStack boxedStack(SolveModel& s, bool offset) {
    const int32_t x = s.var({2, 2, 2});
    box(s, x, -3, 3);
    if (!offset) return {x, x, ZORV_KIND_V};
    return {x, s.add(x, ZORV_KIND_V, s.dense({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), ZORV_KIND_D), ZORV_KIND_E};
}

int32_t neg(SolveModel& s, int32_t e) {
    int32_t out = -1;
    EXPECT_EQ(zorv_add_expr_neg(s.m, e, ZORV_KIND_E, &out), 0);
    return out;
}

int32_t binaryFun(SolveModel& s, int32_t id, int32_t a, int32_t ka, int32_t b, int32_t kb) {
    int32_t out = -1;
    EXPECT_EQ(zorv_add_binary_fun(s.m, id, a, ka, b, kb, &out), 0);
    return out;
}

int32_t squareValue(void*, int32_t, int32_t*, int32_t*, double* v, double* out) {
    *out = v[0] * v[0];
    return 0;
}

struct RefusalCase {
    const char* what;
    Build build;
    std::vector<const char*> says;  // parts of the message: what was refused and why
};

TEST(RefusalReasonSolve, EveryRefusalNamesTheFunctionAndWhy) {
    const RefusalCase cases[] = {
        {"min -max(x)",
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             box(s, x, -1, 1);
             s.objective(neg(s, s.unary(kFunMax, x, ZORV_KIND_V)));
         },
         {"Unknown exception: ", "max (id 118)", "negative weight", "concave"}},
        {"max max(x)",
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             box(s, x, -1, 1);
             zorv_set_minsense(s.m, 0);
             s.objective(s.unary(kFunMax, x, ZORV_KIND_V));
         },
         {"max (id 118)", "maximised"}},
        {"min -tv1d(x)",
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             box(s, x, -1, 1);
             int32_t t = -1;
             ASSERT_EQ(zorv_add_ternary_fun(s.m, kFunTv1d, x, ZORV_KIND_V, s.scalar(1), ZORV_KIND_D, s.scalar(1),
                                            ZORV_KIND_D, &t),
                       0);
             s.objective(neg(s, t));
         },
         {"tv1d (id 302)", "negative weight"}},
        {"min -vapnik(x, 0.5)",
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             box(s, x, -1, 1);
             s.objective(neg(s, binaryFun(s, kFunVapnik, x, ZORV_KIND_V, s.scalar(0.5), ZORV_KIND_D)));
         },
         {"vapnik (id 209)", "negative weight"}},
        {"min x0^2 - x1^2",
         [](SolveModel& s) {
             const int32_t a = s.var({}), b = s.var({});
             box(s, a, -1, 1);
             box(s, b, -1, 1);
             s.objective(s.sub(s.unary(kFunSquare, a, ZORV_KIND_V), ZORV_KIND_E, s.unary(kFunSquare, b, ZORV_KIND_V),
                               ZORV_KIND_E));
         },
         {"square (id 109)", "negative weight"}},
        {"a user function without a gradient",
         [](SolveModel& s) {
             int32_t id = -1;
             ASSERT_EQ(zorv_custom_udf("no_gradient_f", squareValue, nullptr, &id), 0);
             const int32_t x = s.var({1});
             const int32_t kinds[1] = {ZORV_KIND_V};
             int32_t f = -1;
             ASSERT_EQ(zorv_add_expr_udf(s.m, id, 1, &x, kinds, nullptr, &f), 0);
             s.objective(f);
         },
         {"user-defined function 'no_gradient_f'", "no gradient"}},
        {"vapnik with a variable epsilon",
         [](SolveModel& s) {
             const int32_t x = s.var({3}), e = s.var({});
             s.objective(binaryFun(s, kFunVapnik, x, ZORV_KIND_V, e, ZORV_KIND_V));
         },
         {"vapnik (id 209)", "argument 2 must be a constant"}},
        {"power with a variable exponent",
         [](SolveModel& s) {
             const int32_t x = s.var({3}), p = s.var({});
             s.objective(s.sum(binaryFun(s, kFunPower, x, ZORV_KIND_V, p, ZORV_KIND_V), ZORV_KIND_E));
         },
         {"power (id 203)", "argument 2 must be a constant"}},
        {"huber with a variable threshold",
         [](SolveModel& s) {
             const int32_t x = s.var({3}), d = s.var({});
             s.objective(s.sum(binaryFun(s, kFunHuber, x, ZORV_KIND_V, d, ZORV_KIND_V), ZORV_KIND_E));
         },
         {"huber (id 205)", "argument 2 must be a constant"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        c.build(s);
        const SolveModel::Result r = s.optimize();
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
        EXPECT_EQ(r.status, 8);
        EXPECT_EQ(r.message.find("MemSet::"), std::string::npos) << r.message;
        for (const char* part : c.says) EXPECT_NE(r.message.find(part), std::string::npos) << part << "\n" << r.message;
    }
}

// The functions of a whole stack of matrices that give one value per
// matrix are refused by name with the shape, before any storage of the
// stack is read.
TEST(RefusalReasonSolve, AFunctionOfAStackOfMatricesIsRefusedWithItsShape) {
    struct StackCase {
        const char* what;
        int32_t id;
        bool offset;  // f(X + C), C a constant of X's shape
        const char* name;
    };
    const StackCase cases[] = {
        {"norm 1", 103, false, "norm(x, 1) (id 103)"},       {"norm 2", 104, false, "norm(x, 2) (id 104)"},
        {"norm fro", 105, false, "norm(x, 'fro') (id 105)"}, {"norm inf", 116, false, "norm(x, inf) (id 116)"},
        {"norm nuc", 121, false, "norm(x, 'nuc') (id 121)"}, {"vapnik", kFunVapnik, false, "vapnik (id 209)"},
        {"vapnik with an offset", kFunVapnik, true, "vapnik (id 209)"},
    };
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const BoxedStack stack = boxedStack(s, c.offset);
        const int32_t arg = stack.arg, kind = stack.kind;
        const int32_t f = c.id == kFunVapnik ? binaryFun(s, c.id, arg, kind, s.scalar(1.0), ZORV_KIND_D)
                                             : s.unary(c.id, arg, kind);
        s.objective(s.sum(f, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
        EXPECT_EQ(r.status, 8);
        EXPECT_NE(r.message.find(c.name), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("[2, 2, 2]"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("MemSet::"), std::string::npos) << r.message;
    }
}

// max and min reduce every element of a stack, so they solve: over the box
// -3 <= X <= 3, min max(X + C) puts X at -3 and max min(X + C) at 3.
TEST(RefusalReasonSolve, MaxAndMinOfAStackOfMatricesSolve) {
    struct ExtremumCase {
        const char* what;
        int32_t id;
        bool offset;
        double optimum;
    };
    const ExtremumCase cases[] = {
        {"min max(X)", kFunMax, false, -3.0},
        {"min max(X + C)", kFunMax, true, 5.0},
        {"max min(X)", kFunMin, false, 3.0},
        {"max min(X + C)", kFunMin, true, 4.0},
    };
    for (const ExtremumCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const BoxedStack stack = boxedStack(s, c.offset);
        const int32_t x = stack.x, arg = stack.arg, kind = stack.kind;
        if (c.id == kFunMin) zorv_set_minsense(s.m, 0);
        s.objective(s.unary(c.id, arg, kind));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        EXPECT_NEAR(r.objective, c.optimum, 1e-4);
        // The point's own value of the function.
        const std::vector<double> v = s.values(x, 8);
        double extremum = c.id == kFunMax ? -1e300 : 1e300;
        for (std::size_t i = 0; i < 8; ++i) {
            const double e = v[i] + (c.offset ? static_cast<double>(i + 1) : 0.0);
            extremum = c.id == kFunMax ? std::max(extremum, e) : std::min(extremum, e);
        }
        EXPECT_NEAR(extremum, c.optimum, 1e-4);
    }
}

// A quadratic constraint with another variable's linear term is refused,
// and the refusal names the constraint and the quadratic constraints taken.
TEST(RefusalReasonSolve, AQuadraticConstraintWithAVariableBoundNamesTheConstraint) {
    struct QuadCase {
        const char* what;
        Build build;
        const char* constraint;
    };
    const QuadCase cases[] = {
        {"x1^2 <= x0, x1 >= 1",
         [](SolveModel& s) {
             const int32_t x0 = s.var({}), x1 = s.var({});
             s.constr(x1, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.constr(s.unary(kFunSquare, x1, ZORV_KIND_V), ZORV_KIND_E, ZORV_LE, x0, ZORV_KIND_V);
             s.objective(x0, ZORV_KIND_V);
         },
         "Constraint 1"},
        {"sum(square(y)) <= t, sum(y) = 1",
         [](SolveModel& s) {
             const int32_t y = s.var({3}), t = s.var({});
             s.constr(s.sum(s.unary(kFunSquare, y, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, t, ZORV_KIND_V);
             s.constr(s.sum(y, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
             s.objective(t, ZORV_KIND_V);
         },
         "Constraint 0"},
    };
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        c.build(s);
        const SolveModel::Result r = s.optimize(true);
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
        EXPECT_NE(r.message.find(c.constraint), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("scalar constant"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("objective is not"), std::string::npos) << r.message;
        // The fixed line stays on standard error, followed by the named one.
        EXPECT_NE(r.err.find("***Obj is not proximal fun\n***"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.constraint), std::string::npos) << r.err;
    }
}

// trace and diag of a matrix that is not square read its main diagonal,
// (i, i) for i below the smaller extent, as the tensor kernels do: the
// models are linear and solve.  x >= 1 element-wise with a cost of 1 on
// every element besides makes the optimum the diagonal's length plus the
// element count.
TEST(RefusalReasonSolve, TheDiagonalOfANonSquareMatrixSolves) {
    struct DiagCase {
        const char* what;
        std::vector<int32_t> dims;
        bool viaDiag;  // sum(diag(X)), else trace(X)
        int diagonal;  // elements on the main diagonal
    };
    const DiagCase cases[] = {
        {"trace of 2 x 3", {2, 3}, false, 2}, {"trace of 3 x 1", {3, 1}, false, 1},
        {"trace of a vector", {3}, false, 1},  {"trace of 3 x 2", {3, 2}, false, 2},
        {"sum(diag) of 2 x 3", {2, 3}, true, 2}, {"sum(diag) of 3 x 2", {3, 2}, true, 2},
    };
    for (const DiagCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var(c.dims);
        s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
        const int32_t d = c.viaDiag ? s.sum(s.unary(kFunDiag, x, ZORV_KIND_V), ZORV_KIND_E)
                                    : s.unary(kFunTrace, x, ZORV_KIND_V);
        s.objective(s.add(d, ZORV_KIND_E, s.sum(x, ZORV_KIND_V), ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        std::size_t n = 1;
        for (int32_t e : c.dims) n *= static_cast<std::size_t>(e);
        EXPECT_NEAR(r.objective, static_cast<double>(c.diagonal + static_cast<int>(n)), 1e-5);
        for (double v : s.values(x, n)) EXPECT_NEAR(v, 1.0, 1e-5);
    }
}

// A model with variables but no objective and no constraint: the fixed
// text, then the reason.
TEST(RefusalReasonSolve, AModelWithNothingToSolveSaysSo) {
    SolveModel s;
    s.var({2});
    const SolveModel::Result r = s.optimize();
    EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
    EXPECT_EQ(r.message.rfind("Empty model: no variables defined. Add at least one variable before calling optimize().",
                              0),
              0u)
        << r.message;
    EXPECT_NE(r.message.find("no objective and no constraints"), std::string::npos) << r.message;
}

}  // namespace
