// "solver_max_time_limit" bounds the whole optimize call: a limit that has
// run out before the solver has a point ends the call with SOLVE_MAX_TIME,
// no values and a message saying where the time ran out; it is not an
// error.  A generous limit changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/Linear.h"
#include "CAS/Memory.h"
#include "CAS/storage/Var.h"
#include "Interface/ProblemBuilder.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/LinSolver.h"
#include "matrices/Dense.h"
#include "matrices/ZeroMat.h"
#include "runtime/CallClock.h"
#include "runtime/CallDeadline.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

// min sum((x - (1, 2, 3))^2) s.t. sum(x) == 3: x = (0, 1, 2).
void buildQP(SolveModel& s, int32_t x) {
    const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, {1, 2, 3}), ZORV_KIND_D);
    const int32_t sq = s.binary(zorv_add_expr_pow, d, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
    s.objective(s.sum(sq, ZORV_KIND_E));
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(3.0), ZORV_KIND_D);
}

TEST(CallTimeLimit, ALimitSpentBeforeTheSolverEndsAtTheLimitWithoutValues) {
    SolveModel s;
    const int32_t x = s.var({3});
    buildQP(s, x);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", 0.0), 0);
    const SolveModel::Result r = s.optimize();
    EXPECT_EQ(r.code, ZORV_OKAY);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.message.find("The time limit was reached"), std::string::npos) << r.message;
    int32_t iterations = -1;
    ASSERT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
    EXPECT_EQ(iterations, 0);
    double v[3] = {-7, -7, -7};
    EXPECT_EQ(zorv_get_var_solution(s.m, x, v), ZORV_NO_SOLUTION);
    EXPECT_EQ(v[0], -7.0);
}

TEST(CallTimeLimit, AGenerousLimitSolves) {
    SolveModel s;
    const int32_t x = s.var({3});
    buildQP(s, x);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", 600.0), 0);
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, 1);
    const std::vector<double> v = s.values(x, 3);
    EXPECT_NEAR(v[0], 0.0, 1e-3);
    EXPECT_NEAR(v[1], 1.0, 1e-3);
    EXPECT_NEAR(v[2], 2.0, 1e-3);
}

// A dense lasso min 1/2 sum((A x - b)^2) + lambda norm1(x), A m x n; the
// variable x is returned.
int32_t buildDenseLasso(SolveModel& s, int32_t m, int32_t n) {
    std::mt19937 gen(11);
    std::normal_distribution<double> g;
    std::vector<double> a(static_cast<std::size_t>(m) * n), b(static_cast<std::size_t>(m));
    for (double& v : a) v = g(gen);
    for (double& v : b) v = g(gen);
    const int32_t x = s.var({n}, "x");
    const int32_t ax = s.matmul(s.dense({m, n}, a), ZORV_KIND_D, x, ZORV_KIND_V);
    const int32_t r = s.sub(ax, ZORV_KIND_E, s.dense({m}, b), ZORV_KIND_D);
    const int32_t sq = s.binary(zorv_add_expr_pow, r, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
    const int32_t fit = s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(sq, ZORV_KIND_E), ZORV_KIND_E);
    const int32_t l1 = s.mul(s.scalar(0.1), ZORV_KIND_D, s.unary(kFunNorm1, x, ZORV_KIND_V), ZORV_KIND_E);
    s.objective(s.add(fit, ZORV_KIND_E, l1, ZORV_KIND_E));
    return x;
}

// A limit spent before the call lets no pass start: the dense lasso ends
// with the time-limit status, no iterations and no values.
TEST(CallTimeLimit, ASpentLimitEndsADenseModelWithoutValues) {
    SolveModel s;
    const int32_t x = buildDenseLasso(s, 200, 1000);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", 0.0), 0);
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.message.find("The time limit was reached"), std::string::npos) << r.message;
    int32_t iterations = -1;
    ASSERT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
    EXPECT_EQ(iterations, 0);
    std::vector<double> v(1000, -7.0);
    EXPECT_EQ(zorv_get_var_solution(s.m, x, v.data()), ZORV_NO_SOLUTION);
    EXPECT_EQ(v[0], -7.0);
}

// The passes that walk a large dense constant look at the call's deadline
// inside the walk: under a deadline that has already passed each raises
// the time-limit stop instead of finishing the walk, and without a deadline
// the same pass ends normally.  A dense 600 x 600 operand holds more
// elements than one stretch between two looks.
TEST(CallTimeLimit, APassOverALargeDenseConstantLooksAtTheDeadlineInsideTheWalk) {
    const int rows = 600, cols = 600;
    std::mt19937 gen(5);
    std::normal_distribution<double> g;
    std::vector<double> a(static_cast<std::size_t>(rows) * cols);
    for (double& v : a) v = g(gen);
    const auto A = std::make_shared<trelm::DenseMat<double>>(rows, cols, a);
    const kp::Memory x("x", cols);
    struct Case {
        const char* name;
        std::function<void()> pass;
    };
    const std::vector<Case> cases = {
        {"the largest coefficient of a dense product",
         [&] {
             kp::Linear f;
             f.addTerm(kp::LinTerm(1.0, A, kp::Var(x)));
             (void)f.maxAbsCoefficient();
         }},
        {"the row counts of a dense coupling", [&] { (void)QP::gramEntryBounds({A}); }},
        {"the quasi-definite form of a dense coupling",
         [&] { (void)QP::assembleKkt(trelm::ZeroMat(cols, cols), {A}, 1.0); }},
        // The solver's set-up lists a coupling's entries to measure how far
        // its rows and columns spread (and to equilibrate them).
        {"the entries of a dense coupling",
         [&] {
             const kp::DeadlineStage stage("while setting up the solver");
             (void)A->toTriplets();
         }},
        {"the storage order of a dense constant read from the model",
         [&] {
             const kp::DeadlineStage stage("while converting the objective");
             (void)kp::rowMajorToStorage({rows, cols}, a);
         }},
        // The set-up takes a copy of each coupling and scales it.
        {"the copy of a dense coupling",
         [&] {
             const kp::DeadlineStage stage("while setting up the solver");
             (void)A->clone();
         }},
        {"the scaling of a dense coupling",
         [&] {
             const trelm::MatrixPtr copy = A->clone();
             const kp::DeadlineStage stage("while setting up the solver");
             copy->scale(2.0);
         }},
        // The tree read copies the constant out of the model (through an
        // export, which turns the stop into an error code).
        {"the copy of a dense constant for the model's tree",
         [&] {
             // The snapshot lists the constants the objective reaches.
             SolveModel s;
             const int32_t d = s.dense({rows, cols}, a);
             s.objective(s.sum(s.matmul(d, ZORV_KIND_D, s.var({cols}), ZORV_KIND_V), ZORV_KIND_E));
             kp::CModelSnapshot snapshot(s.m);
             kp::ENodeManager manager(&snapshot, s.m);
             const kp::DeadlineStage stage("while reading the model");
             (void)kp::buildOperandNode(manager, s.m, snapshot, d, ZORV_KIND_D);
         }},
        {"the read of a dense constant for the conversion",
         [&] {
             SolveModel s;
             const int32_t d = s.dense({rows, cols}, a);
             s.objective(s.sum(s.matmul(d, ZORV_KIND_D, s.var({cols}), ZORV_KIND_V), ZORV_KIND_E));
             kp::CModelSnapshot snapshot(s.m);
             std::vector<double> values;
             const kp::DeadlineStage stage("while converting the objective");
             kp::readDenseValues(s.m, snapshot, d, kp::SliceRange(), values);
         }},
        // A folded constant is stored into the model (keyed, then copied).
        {"the store of a folded dense constant",
         [&] {
             SolveModel s;
             kp::CModelSnapshot snapshot(s.m);
             kp::ENodeManager manager(&snapshot, s.m);
             const kp::DeadlineStage stage("while simplifying the problem");
             (void)manager.newConstant(a, {rows, cols});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(c.pass());
        const kp::CallDeadline spent(0.0);
        EXPECT_THROW(c.pass(), kp::TimeLimitReached);
    }
}

// A stand-in clock that stands still until its trip-th reading and is an
// hour later from then on: the deadline passes at one chosen look, in
// whatever stage makes it, without timing anything.
struct TripClock {
    static inline long readings = 0;
    static inline long trip = 0;
    static double now() { return ++readings >= trip ? 3600.0 : 0.0; }
    // Puts the steady clock back however the test ends.
    struct Installed {
        Installed() { kp::setCallClock(&TripClock::now); }
        ~Installed() { kp::setCallClock(nullptr); }
    };
};

// Rows sum(x[i:i+2]) >= b_i with min sum(square(x)): each stage before the
// iteration (problem passes, simplification, conversion, the presolve
// steps, the solver's set-up) has a loop over the rows.
int32_t buildRowPairs(SolveModel& s, int32_t rows) {
    const int32_t x = s.var({rows + 1}, "x");
    for (int32_t i = 0; i < rows; ++i) {
        int32_t slice = -1;
        const int32_t start = i, stop = i + 2, step = 1;
        EXPECT_EQ(zorv_add_expr_slice(s.m, x, ZORV_KIND_V, 1, &start, &stop, &step, &slice), 0);
        s.constr(s.sum(slice, ZORV_KIND_E), ZORV_KIND_E, ZORV_GE, s.scalar(1.0 + i % 3), ZORV_KIND_D);
    }
    constexpr int32_t kFunSquare = 109;
    s.objective(s.sum(s.unary(kFunSquare, x, ZORV_KIND_V), ZORV_KIND_E));
    return x;
}

// Whichever look at the clock finds the deadline passed, the call ends with
// the time-limit status: before the iteration with no values and a text
// naming the stage, inside it with the iteration's point.  The deadline is
// made to pass at each look in turn until the iteration has begun; every
// stage in the table must have been where one of them ended the call.
TEST(CallTimeLimit, ADeadlinePassingAtAnyLookEndsTheCallWithTheTimeLimitStatus) {
    struct Stage {
        const char* text;
    };
    const Stage stages[] = {
        {"The time limit was reached while reading the model"},
        {"The time limit was reached during the problem passes"},
        {"The time limit was reached while checking the constants"},
        {"The time limit was reached while simplifying the problem"},
        {"The time limit was reached while pairing inequalities"},
        {"The time limit was reached while removing implied constraints"},
        {"The time limit was reached after the problem passes"},
        {"The time limit was reached while converting the objective"},
        {"The time limit was reached while converting the constraints"},
        {"The time limit was reached while normalising the raw model"},
        {"The time limit was reached while scaling the constraints"},
        {"The time limit was reached during the presolve steps"},
        {"The time limit was reached after the presolve steps"},
        {"The time limit was reached while setting up the solver"},
    };
    const int32_t rows = 24;
    std::set<std::string> seen;
    bool iterated = false;
    const TripClock::Installed clock;
    // The first reading arms the deadline.
    for (long trip = 2; trip < 20000 && !iterated; ++trip) {
        SCOPED_TRACE("deadline passed at look " + std::to_string(trip));
        SolveModel s;
        const int32_t x = buildRowPairs(s, rows);
        ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", 60.0), 0);
        TripClock::readings = 0;
        TripClock::trip = trip;
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
        ASSERT_EQ(r.status, 5) << r.message;
        std::vector<double> v(static_cast<std::size_t>(rows) + 1, -7.0);
        iterated = zorv_get_var_solution(s.m, x, v.data()) == ZORV_OKAY;
        if (iterated) break;
        ASSERT_EQ(r.message.rfind("The time limit was reached", 0), 0u) << r.message;
        EXPECT_EQ(v[0], -7.0);
        seen.insert(r.message);
    }
    EXPECT_TRUE(iterated) << "no look reached the iteration";
    for (const Stage& stage : stages) EXPECT_EQ(seen.count(stage.text), 1u) << stage.text;
}

int envInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::atoi(v) : fallback;
}

// A limit on a model large enough that the solver cannot finish inside it
// ends the call with a valid status and a consistent record.  How long the
// call takes against 1.2 L + 0.2 s is measured by optimize_bench's limit
// benchmarks, not asserted here: a timing depends on the machine's load
// (a sanitized build on two busy cores took three times the bound).  The
// size and the limit can be raised for a measurement (ZORV_LIMIT_ROWS,
// ZORV_LIMIT_COLS, ZORV_LIMIT_MS).
TEST(CallTimeLimit, ALimitOnADenseModelEndsTheCallWithAStatusAndAConsistentRecord) {
    const int32_t m = envInt("ZORV_LIMIT_ROWS", 200), n = envInt("ZORV_LIMIT_COLS", 1000);
    const double limit = envInt("ZORV_LIMIT_MS", 500) / 1000.0;
    SolveModel s;
    buildDenseLasso(s, m, n);
    ASSERT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 1000000), 0);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", limit), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    const SolveModel::Result r = s.optimize();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpuSeconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_TRUE(r.status == 1 || r.status == 4 || r.status == 5) << r.status;
    // The solver's own clock runs inside the call.
    double solverTime = -1;
    ASSERT_EQ(zorv_get_double_attr(s.m, "solvertime", &solverTime), 0);
    EXPECT_GE(solverTime, 0.0);
    EXPECT_LE(solverTime, seconds + 1e-3);
    std::printf("dense lasso %d x %d, limit %.2f s: status %d in %.3f s (solvertime %.3f s, CPU %.3f s)\n", m, n,
                limit, r.status, seconds, solverTime, cpuSeconds);
}

}  // namespace

namespace call_time_limit_phases {

// min trace(S @ M) - log_det(M) with M an n x n matrix: the reshape of an
// n*n vector, or (reshaped = false) a matrix variable.
int32_t buildCovarianceModel(SolveModel& s, int32_t n, bool reshaped) {
    std::vector<double> c(static_cast<std::size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) {
        c[static_cast<std::size_t>(i) * n + i] = 2.0;
        if (i + 1 < n) c[static_cast<std::size_t>(i) * n + i + 1] = c[static_cast<std::size_t>(i + 1) * n + i] = 0.5;
    }
    int32_t m = -1;
    if (reshaped) {
        const int32_t v = s.var({n * n}, "v");
        const int32_t dims[2] = {n, n};
        EXPECT_EQ(zorv_add_expr_reshape(s.m, v, ZORV_KIND_V, 2, dims, &m), 0);
        const int32_t sm = s.matmul(s.dense({n, n}, c), ZORV_KIND_D, m, ZORV_KIND_E);
        const int32_t ld = s.unary(113, m, ZORV_KIND_E);
        s.objective(s.sub(s.unary(114, sm, ZORV_KIND_E), ZORV_KIND_E, ld, ZORV_KIND_E));
        return v;
    }
    const int32_t x = s.var({n, n}, "M");
    const int32_t sm = s.matmul(s.dense({n, n}, c), ZORV_KIND_D, x, ZORV_KIND_V);
    const int32_t ld = s.unary(113, x, ZORV_KIND_V);
    s.objective(s.sub(s.unary(114, sm, ZORV_KIND_E), ZORV_KIND_E, ld, ZORV_KIND_E));
    return x;
}

// min 1/2 sum((A x)^2) + c x over the simplex sum(x) == 1, x >= 0; A m x n dense.
int32_t buildSimplexQP(SolveModel& s, int32_t m, int32_t n) {
    std::mt19937 gen(7);
    std::normal_distribution<double> g;
    std::vector<double> a(static_cast<std::size_t>(m) * n), c(static_cast<std::size_t>(n));
    for (double& v : a) v = g(gen);
    for (double& v : c) v = g(gen);
    const int32_t x = s.var({n}, "x");
    const int32_t ax = s.matmul(s.dense({m, n}, a), ZORV_KIND_D, x, ZORV_KIND_V);
    const int32_t sq = s.binary(zorv_add_expr_pow, ax, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
    const int32_t fit = s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(sq, ZORV_KIND_E), ZORV_KIND_E);
    const int32_t lin = s.matmul(s.dense({n}, c), ZORV_KIND_D, x, ZORV_KIND_V);
    s.objective(s.add(fit, ZORV_KIND_E, lin, ZORV_KIND_E));
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.0), ZORV_KIND_D);
    return x;
}

// True in a build whose library runs under a sanitizer (the test objects
// themselves may be compiled without one): its runtime is in the process.
bool underSanitizer() {
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr || dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr ||
           dlsym(RTLD_DEFAULT, "__msan_init") != nullptr;
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Stages that once ran past the limit for seconds: the conversion of a
// 1000 x 1000 reshape of a vector (one form per element: 1.8 s of CPU
// under a limit of 0.2 s) and the unboundedness check of the passes on a
// dense QP (a coefficient table of 9e6 entries expanded whole: 2.8 s under
// 0.5 s).  Each call now ends with the time-limit status and no values
// within 1.2 L + 0.2 s of CPU time (five times that under a sanitizer,
// whose runtime slows every step).  CPU time, not wall time: the bound is
// the work done, which the machine's load does not change.  Each limit
// falls before the solver's first pass, which cannot be interrupted.
TEST(CallTimeLimitPhases, ALimitBoundsTheCallInTheConversionAndInTheUnboundednessCheck) {
    struct Case {
        const char* name;
        std::function<int32_t(SolveModel&)> build;
        std::size_t elements;
        double limit;
    };
    const Case cases[] = {
        {"min trace(S M) - log_det(M), M a reshape of a vector",
         [](SolveModel& s) { return buildCovarianceModel(s, 1000, true); }, 1000000, 0.2},
        {"a dense QP over the simplex", [](SolveModel& s) { return buildSimplexQP(s, 3000, 3000); }, 3000, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double bound = (underSanitizer() ? 5.0 : 1.0) * (1.2 * c.limit + 0.2);
        SolveModel s;
        const int32_t x = c.build(s);
        ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", c.limit), 0);
        const double c0 = cpuSeconds();
        const SolveModel::Result r = s.optimize();
        const double spent = cpuSeconds() - c0;
        ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
        EXPECT_EQ(r.status, 5) << r.message;
        EXPECT_LE(spent, bound) << r.message;
        // The limit came before the iteration: no values.
        std::vector<double> v(c.elements, -7.0);
        EXPECT_EQ(zorv_get_var_solution(s.m, x, v.data()), ZORV_NO_SOLUTION) << r.message;
    }
}

// The linear form of node `ref` of the model's objective tree: its terms
// and the index ranges their variables read.
struct FormShape {
    std::size_t terms = 0;
    std::size_t ranges = 0;
};
FormShape formShapeOf(SolveModel& s, int32_t ref) {
    kp::CModelSnapshot snapshot(s.m);
    kp::ENodeManager manager(&snapshot, s.m);
    const kp::ENode* node = kp::buildOperandNode(manager, s.m, snapshot, ref, ZORV_KIND_E);
    const kp::Linear form = node->toLinear(kp::SliceRange());
    FormShape out;
    out.terms = form.terms.size();
    for (const kp::LinTerm& t : form.terms)
        if (t.hasVar()) out.ranges += t.var.ranges().size();
    return out;
}

// A vector reshaped to a matrix converts as a view of the vector's storage,
// not one form per element: the matrix itself as a matrix variable does (as
// many terms, no more index ranges), and a product with it as a product
// with the transpose of a matrix variable does (the reshape reads row by
// row what the storage holds column by column).  n = 1000.
TEST(CallTimeLimitPhases, AReshapedVectorConvertsAsAMatrixVariableDoes) {
    const int32_t n = 1000;
    enum class Form { kPlain, kTransposed, kReshaped };
    // M, and trace(S M) for a diagonal S.
    auto build = [n](SolveModel& s, Form f) {
        std::vector<double> c(static_cast<std::size_t>(n) * n, 0.0);
        for (int32_t i = 0; i < n; ++i) c[static_cast<std::size_t>(i) * n + i] = 1.0 + i % 3;
        int32_t m = -1;
        if (f == Form::kReshaped) {
            const int32_t v = s.var({n * n}, "v");
            const int32_t dims[2] = {n, n};
            EXPECT_EQ(zorv_add_expr_reshape(s.m, v, ZORV_KIND_V, 2, dims, &m), 0);
        } else if (f == Form::kTransposed) {
            EXPECT_EQ(zorv_add_expr_trans(s.m, s.var({n, n}, "M"), ZORV_KIND_V, &m), 0);
        } else {
            EXPECT_EQ(zorv_add_expr_nop(s.m, s.var({n, n}, "M"), ZORV_KIND_V, &m), 0);
        }
        const int32_t t = s.unary(114, s.matmul(s.dense({n, n}, c), ZORV_KIND_D, m, ZORV_KIND_E), ZORV_KIND_E);
        s.objective(t);
        return std::make_pair(m, t);
    };
    SolveModel plain, transposed, reshaped;
    const auto [pm, pt] = build(plain, Form::kPlain);
    const auto [tm, tt] = build(transposed, Form::kTransposed);
    const auto [rm, rt] = build(reshaped, Form::kReshaped);
    (void)tm;
    (void)pt;
    struct Pair {
        const char* what;
        SolveModel* reference;
        int32_t referenceRef, reshapedRef;
    };
    const Pair pairs[] = {{"M against a matrix variable", &plain, pm, rm},
                          {"trace(S M) against trace(S X') of a matrix variable X", &transposed, tt, rt}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        const FormShape a = formShapeOf(*p.reference, p.referenceRef), b = formShapeOf(reshaped, p.reshapedRef);
        EXPECT_EQ(b.terms, a.terms);
        EXPECT_LE(b.ranges, a.ranges);
    }
}

}  // namespace call_time_limit_phases
