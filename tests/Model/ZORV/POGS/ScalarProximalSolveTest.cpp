// Solve method 1 through the solve driver: the scalar proximal solver on
// raw models, beside method 0 on the same models and against optima
// computed independently; its set-up decisions (dense copy, density test,
// inner precision) on linear-algebra models built by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/POGS/cpu/pogs.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/bipartite/BlockMatrix.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "Model/ZORV/graphform/ScalarProximalSolver.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "runtime/OptionTable.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/POGS/PogsProblems.h"

namespace {

using namespace pogs_test;

// Selects which pieces RawProblem adds beside the shared equality. It must match the factory that
// built the Problem, since each factory fills only the fields of its own shape: cost, rowLo and
// rowHi for the linear programme, b with lambda for the lasso, b with lo and hi for the bounded
// fit.
enum class Shape { Lasso, BoundedLeastSquares, LinearProgram };

// The problem as a caller writes it: x (n) and w = A x (m), the fit or the
// row bounds on w, the l1 norm, the bounds or the cost on x.
struct RawProblem {
    Problem ref;
    kp::Memory xm{"x", 1}, wm{"w", 1};
    kp::RawModel raw;

    RawProblem(Shape shape, Problem p) : ref(std::move(p)) {
        const int m = static_cast<int>(ref.A.rows()), n = static_cast<int>(ref.A.cols());
        xm = kp::Memory("x", n);
        wm = kp::Memory("w", m);
        const kp::Var x(xm, n, 1), w(wm, m, 1);
        std::vector<double> a(ref.A.data(), ref.A.data() + ref.A.size());  // column-major, as DenseMat
        auto A = std::make_shared<trelm::DenseMat<double>>(m, n, std::move(a));
        kp::Linear form;
        // Ties the two blocks by A x - w == 0. Everything that concerns the rows can then be put
        // on w element by element, without the matrix.
        form.addTerm(kp::LinTerm(1.0, A, x));
        form.addVarTerm(-1.0, w);
        raw.addConstraint(kp::Constraint(std::move(form), 0, 0.0));
        if (shape == Shape::LinearProgram) {
            auto cost = std::make_shared<kp::BasicPFun>(kp::kIdentityKind, x);
            cost->setCoef(kp::makeOneColMatrixValue(std::vector<double>(ref.cost.data(), ref.cost.data() + n)));
            // One offset serves all elements while the cost varies, giving sum c_j (x_j - 0.5).
            // With costs 2 and 4 the constant is -3, the same one linearObjective subtracts, so
            // the reported objective can be compared directly.
            cost->setOffsetValue(0.5);
            raw.addObjective(cost);
            // Each row gets its own constraint on the one-element range [i, i + 1) of w; row 2
            // bounds the range {2, 3}.
            for (int i = 0; i < m; ++i)
                raw.addConstraint(kp::Constraint(ref.rowLo(i), kp::Var(wm, kp::IndexRangeList{{std::uint64_t(i), std::uint64_t(i + 1)}}), ref.rowHi(i)));
            return;
        }
        auto fit = std::make_shared<kp::BasicPFun>(kp::kSquareKind, w);
        fit->setOffset(kp::makeOneColMatrixValue(std::vector<double>(ref.b.data(), ref.b.data() + m)));
        raw.addObjective(fit);
        if (shape == Shape::Lasso) {
            auto l1 = std::make_shared<kp::BasicPFun>(kp::kAbsKind, x);
            l1->setCoefValue(ref.lambda);
            raw.addObjective(l1);
        } else {
            raw.addConstraint(kp::Constraint(ref.lo, x, ref.hi));
        }
    }

    // Base type 0 runs in single precision and 1 in double. Only method 1 gets explicit
    // tolerances; method 0 keeps the defaults of SolverParams, which is why the comparisons allow
    // it a bound of its own.
    kp::KPSolution solve(int method, int baseType) {
        SolverParams params;
        params.verbose_level = 3;
        params.iter_num_limit = 60000;
        params.solve_method = method;
        params.solve_use_base_type = baseType;
        if (method == 1) {
            // Single precision carries about seven decimal digits, so its stop tolerances are a
            // hundred times looser than those of double.
            params.abs_epsilon = baseType == 0 ? 1e-5 : 1e-7;
            params.rel_epsilon = baseType == 0 ? 1e-4 : 1e-6;
        }
        SolveInput input(&raw);
        return kp::solveModel(input, params);
    }

    // Throws std::out_of_range when the solution holds no vector for x, so callers assert the
    // status first. The mapped values are copied into the returned vector, which therefore does
    // not depend on s.
    Vec xOf(const kp::KPSolution& s) const {
        const std::vector<double>& v = s.vectorValues.at(xm);
        return Eigen::Map<const Vec>(v.data(), static_cast<Eigen::Index>(v.size()));
    }
};

struct DriverCase {
    const char* name;
    Shape shape;
    Problem (*make)(int, int, unsigned);
    int m, n;
};

// Every case has m >= n, which the linear programme needs: its first n rows are the active ones
// that pin x*. With 12 rows and 4 columns, rows 0 and 2 sit at their upper bound and rows 1 and 3
// at their lower.
const DriverCase kDriverCases[] = {
    {"lasso", Shape::Lasso, &lasso, 40, 15},
    {"bounded least squares", Shape::BoundedLeastSquares, &boundedLeastSquares, 30, 10},
    {"linear programme", Shape::LinearProgram, &plantedLinearProgram, 12, 4},
};

class SolveMethodOne : public ::testing::TestWithParam<int> {
protected:
    // The options must be defined before a solve. This runs once for the parameterised suite; the
    // plain tests that go through the solve driver belong to other suites and make the call
    // themselves.
    static void SetUpTestSuite() { op::defineOptions(); }
};

TEST_P(SolveMethodOne, ReachesTheOptimaOfMethodZeroAndOfAnIndependentSolver) {
    const int baseType = GetParam();
    const double tol = baseType == 0 ? 2e-3 : 2e-5;
    for (const DriverCase& c : kDriverCases) {
        RawProblem p(c.shape, c.make(c.m, c.n, 17));
        const kp::KPSolution one = p.solve(1, baseType);
        ASSERT_EQ(one.status, kp::SOLVE_OPT_SUCCESS) << c.name;
        // The reference run is in base type 0 whatever the parameter, so one and the same method 0
        // result is set against both precisions of method 1.
        const kp::KPSolution zero = p.solve(0, 0);
        ASSERT_EQ(zero.status, kp::SOLVE_OPT_SUCCESS) << c.name;
        const Vec x1 = p.xOf(one), x0 = p.xOf(zero);
        // Makes the bounds relative for large optima and absolute near zero: an optimum of 9 gives
        // scale 10, so the double run may miss it by 2e-4.
        const double scale = 1.0 + std::abs(p.ref.optimum);
        EXPECT_NEAR(p.ref.objective(p.ref, x1), p.ref.optimum, tol * scale) << c.name;
        EXPECT_NEAR(p.ref.objective(p.ref, x0), p.ref.optimum, 1e-4 * scale) << c.name << " (method 0)";
        // Compares the objectives the solver reports, constants included, not values recomputed
        // from x. The bound is the looser of the two methods' own: 2e-3 in single precision, 1e-4
        // in double.
        EXPECT_NEAR(one.primalObjective, zero.primalObjective, std::max(tol, 1e-4) * scale) << c.name;
        // The points can be compared because each case has a single optimum. The distance is
        // relative to 1 + |x*| and gets ten times the objective's tolerance.
        EXPECT_LT((x1 - p.ref.xStar).norm() / (1.0 + p.ref.xStar.norm()), 10 * tol) << c.name;
        EXPECT_GT(one.iterations, 0) << c.name;
    }
}

// The base loop drives the inner iteration and its counter, so the inner
// penalty rule moves rho, and the inner tables and summary appear around
// the base's own log.
TEST(SolveMethodOneOutput, TheInnerTablesPenaltyLinesAndSummaryFrameTheRun) {
    op::defineOptions();
    RawProblem p(Shape::Lasso, lasso(40, 15, 17));
    SolverParams params;
    params.verbose_level = 1;
    params.iter_num_limit = 30000;
    params.solve_method = 1;
    params.solve_use_base_type = 1;
    SolveInput input(&p.raw);
    // The capture spans the solve alone and ends before the first assertion, so failure messages
    // reach the real output.
    testing::internal::CaptureStdout();
    const kp::KPSolution s = kp::solveModel(input, params);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS) << out;
    const std::string rule(76, '-');
    const std::size_t header = out.find(rule + "\n Iter | pri res | pri tol | dua res | dua tol |   gap   | eps gap | pri obj\n");
    // Takes the first line that raises rho, or the first that lowers it when none raises it. With
    // neither, the result is npos and the assertion below fails.
    const std::size_t rho = out.find("+ rho ") != std::string::npos ? out.find("+ rho ") : out.find("- rho ");
    const std::size_t summary = out.find(rule + "\nStatus: SOLVE_OPT_SUCCESS\n");
    ASSERT_NE(header, std::string::npos) << out;
    ASSERT_NE(rho, std::string::npos) << out;
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_LT(header, rho);
    EXPECT_LT(rho, summary);
    // The search starts at the summary so that an earlier line cannot match; the printed count
    // must equal the one in the returned solution.
    EXPECT_NE(out.find("Iter  : " + std::to_string(s.iterations) + "\n", summary), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Precisions, SolveMethodOne, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Float" : "Double");
                         });

// A NaN or an infinity in the data has no solution to hand out.  The
// solve must end with a status that carries no point (never a success
// with made-up values, never a point-carrying status without the values,
// which the road would fail to read), and the same in both precisions.
struct BadDataCase {
    const char* name;
    void (*spoil)(Problem&);
    int status;
};

// The expected status depends on where the bad value sits: in the matrix, an infinity is reported
// just as a NaN is, while bad fitted data ends with the failure to get a solution.
const BadDataCase kBadDataCases[] = {
    {"NaN in the matrix", [](Problem& p) { p.A(1, 2) = std::nan(""); }, kp::SOLVE_NAN_FOUND},
    {"infinity in the matrix", [](Problem& p) { p.A(0, 0) = -INFINITY; }, kp::SOLVE_NAN_FOUND},
    {"NaN in the fitted data", [](Problem& p) { p.b(3) = std::nan(""); }, kp::SOLVE_GET_SOL_FAILURE},
};

TEST_P(SolveMethodOne, NonFiniteDataEndsWithoutAPointInEitherPrecision) {
    for (const BadDataCase& c : kBadDataCases) {
        SCOPED_TRACE(c.name);
        Problem p = lasso(8, 4, 21);
        // Spoiling comes after lasso has computed lambda and the reference from finite data, and
        // before RawProblem copies A and b, so the bad entry is the only non-finite input to the
        // model.
        c.spoil(p);
        RawProblem raw(Shape::Lasso, std::move(p));
        kp::KPSolution s;
        ASSERT_NO_THROW(s = raw.solve(1, GetParam()));
        EXPECT_EQ(s.status, c.status);
        EXPECT_FALSE(kp::isSolutionUsable(s.status));
        EXPECT_TRUE(s.vectorValues.empty());
    }
}

// A lasso whose rows and columns are scaled over several decades: the solver's
// equilibration evens them out, and its stop tests used to judge the dual
// residual and the gap there only.  A success must hold them on the
// caller's model: at the returned x every coordinate's optimality
// condition -g_j in lambda d|x_j| (g = A'(A x - b)) holds to the run's
// tolerances, in the coordinate's own units.
Problem scaledLasso(int m, int n, unsigned seed, double decades) {
    Problem p = lasso(m, n, seed);
    // The exponents run over five steps by column and three by row. With 6 decades the columns are
    // scaled by 1e-6, 1e-3, 1, 1e3 and 1e6 and the rows by 1e-3, 1 and 1e3; 0 decades leaves the
    // lasso as it was.
    for (int j = 0; j < n; ++j) p.A.col(j) *= std::pow(10.0, decades * (j % 5 - 2) / 2.0);
    for (int i = 0; i < m; ++i) {
        const double r = std::pow(10.0, decades * (i % 3 - 1) / 2.0);
        p.A.row(i) *= r;
        p.b(i) *= r;
    }
    // Scaling changed A'b, so lambda, the coefficients that carry it and the reference optimum are
    // all derived again, in this order. At a fifth of the largest |A'b| entry, lambda is too small
    // for x = 0 to be optimal.
    p.lambda = 0.2 * (p.A.transpose() * p.b).lpNorm<Eigen::Infinity>();
    for (auto& g : p.g) g->setCoefValue(p.lambda);
    p.xStar = coordinateDescent(p.A, p.b, p.lambda, false, 0, 0);
    p.optimum = lassoObjective(p, p.xStar);
    return p;
}

// dist(-g_j, lambda d|x_j|), relative to what the coordinate's terms weigh.
double worstOptimalityGap(const Problem& p, const Vec& x) {
    const Vec g = p.A.transpose() * (p.A * x - p.b);
    double worst = 0.0;
    for (int j = 0; j < x.size(); ++j) {
        // A positive x_j needs g_j = -lambda and a negative one g_j = lambda; at exactly zero only
        // the excess of |g_j| over lambda counts. With lambda 1, g_j = -1.5 gives 0.5 at x_j = 0,
        // and g_j = -0.9 gives 0.1 at x_j > 0.
        const double r = x(j) > 0 ? g(j) + p.lambda
                         : x(j) < 0 ? g(j) - p.lambda
                                    : std::max(0.0, std::abs(g(j)) - p.lambda);
        // The product of norms bounds |g_j|, so the ratio stays within 0 and 1 whatever the
        // column's scale, and the positive lambda keeps the divisor from being zero.
        const double weight = p.lambda + p.A.col(j).norm() * (p.A * x - p.b).norm();
        worst = std::max(worst, std::abs(r) / weight);
    }
    return worst;
}

TEST(SolveMethodOneScaling, ASuccessOnABadlyScaledModelHoldsTheUnscaledOptimalityConditions) {
    op::defineOptions();
    int successes = 0;
    for (const int baseType : {0, 1})
        for (const double decades : {0.0, 3.0, 6.0}) {
            SCOPED_TRACE(testing::Message() << "precision " << baseType << ", " << decades << " decades");
            RawProblem p(Shape::Lasso, scaledLasso(40, 15, 23, decades));
            const kp::KPSolution s = p.solve(1, baseType);
            ASSERT_TRUE(s.status == kp::SOLVE_OPT_SUCCESS || s.status == kp::SOLVE_MAX_ITER) << s.status;
            if (s.status != kp::SOLVE_OPT_SUCCESS) continue;
            ++successes;
            const Vec x = p.xOf(s);
            EXPECT_LT(worstOptimalityGap(p.ref, x), baseType == 0 ? 1e-3 : 1e-5);
            EXPECT_NEAR(p.ref.objective(p.ref, x), p.ref.optimum, 1e-4 * (1.0 + std::abs(p.ref.optimum)));
        }
    // Running out of iterations is accepted above and skips the checks, so at least one success is
    // required for the test to have checked anything.
    EXPECT_GT(successes, 0);
}

// ---- set-up on hand-made graph-form models ----

kp::MatrixPtr denseRowMajor(const Mat& a) {
    // Eigen stores these matrices by column, so the values are placed one by one: entry (1, 2) of
    // a 3 x 4 matrix goes to position 6.
    auto m = std::make_shared<kp::Matrix>(kp::DenseRowMajor, static_cast<std::int32_t>(a.rows()),
                                          static_cast<std::int32_t>(a.cols()));
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j) m->denseValues[static_cast<std::size_t>(i * a.cols() + j)] = a(i, j);
    return m;
}

TEST(ScalarProximalSetup, DenseCopyFollowsTheGridInEitherOrder) {
    const Mat a = gaussian(3, 4, 1), b = gaussian(2, 4, 2);
    kp::BlockMatrix single = kp::BlockMatrix::fromMatrix(denseRowMajor(a));
    // A block scale other than 1 shows whether the dense copy applies it, since the expected
    // values come from at().
    single.blocks[0].scale = 2.0;
    kp::BlockMatrix stacked = kp::BlockMatrix::stack({{kp::BlockMatrix::fromMatrix(denseRowMajor(a))},
                                                      {kp::BlockMatrix::fromMatrix(denseRowMajor(b)).transpose().transpose()}});
    kp::BlockMatrix flipped = single.transpose();
    EXPECT_FALSE(single.prefersColumnMajor());
    EXPECT_TRUE(flipped.prefersColumnMajor());
    EXPECT_TRUE(stacked.prefersColumnMajor());
    for (const kp::BlockMatrix* g : {&single, &stacked, &flipped}) {
        for (bool colOrder : {true, false}) {
            std::vector<double> d;
            std::vector<float> f;
            kp::blockMatrixToDense(*g, d, colOrder);
            kp::blockMatrixToDense(*g, f, colOrder);
            const int m = g->numRows(), n = g->numCols();
            ASSERT_EQ(d.size(), static_cast<std::size_t>(m * n));
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) {
                    // For entry (1, 2) of a 3 x 4 grid this is 7 in column order and 6 in row
                    // order. The comparisons are exact: the float copy must be the double value
                    // rounded once.
                    const std::size_t k = colOrder ? i + m * j : i * n + j;
                    EXPECT_EQ(d[k], g->at(i, j));
                    EXPECT_EQ(f[k], static_cast<float>(g->at(i, j)));
                }
        }
    }
}

// A graph-form model of `grid` with 1/2 (y_i - 1)^2 on every row and
// 1/2 x_j^2 on every column, set up without the pre-solvers.
struct HandModel {
    // The solver keeps a pointer to la, so la is declared first and destroyed last. Copying or
    // moving a HandModel would leave the pointer on the old object.
    kp::ZORVObjLAModel la;
    kp::ScalarProximalSolver solver;

    explicit HandModel(kp::BlockMatrix grid, int baseType = 0) {
        la.A = std::move(grid);
        // The sizes are read from la.A because grid has been moved from.
        for (int i = 0; i < la.A.numRows(); ++i) la.f.push_back(scalarFn(kp::kSquareKind, 1.0, 1.0, 1.0));
        for (int j = 0; j < la.A.numCols(); ++j) la.g.push_back(scalarFn(kp::kSquareKind, 1.0, 0.0, 1.0));
        solver.model = &la;
        solver.params.verbose_level = 3;
        solver.params.solve_use_base_type = baseType;
    }
};

TEST(ScalarProximalSetup, AMatrixThatFailsTheDensityTestEndsTheSolveWithPreFailure) {
    HandModel zeros(kp::BlockMatrix::zeros(30, 20));
    EXPECT_EQ(zeros.solver.setup(), kp::SOLVE_PRE_FAILURE);
    EXPECT_EQ(zeros.solver.innerSolver, nullptr);
    EXPECT_EQ(zeros.solver.solveToSolution().status, kp::SOLVE_PRE_FAILURE);

    // Not only an empty matrix is refused: an identity with about 3 per cent of its entries stored
    // is too sparse as well.
    HandModel sparse(kp::BlockMatrix::identity(30));  // 30 of 900 stored
    EXPECT_EQ(sparse.solver.setup(), kp::SOLVE_PRE_FAILURE);
}

TEST(ScalarProximalSetup, ASecondSetUpReplacesTheInnerPairOrDropsItWithItsBlocks) {
    HandModel m(kp::BlockMatrix::fromMatrix(denseRowMajor(gaussian(5, 3, 6))));
    ASSERT_EQ(m.solver.setup(), 0);
    ASSERT_EQ(m.solver.setup(), 0);
    EXPECT_NE(m.solver.innerSolver.get(), nullptr);
    // The function block refers to its inner solver by plain pointer, so a second set-up must
    // renew the block together with the solver, and a failed one must drop both.
    auto* fn = dynamic_cast<kp::FunctionSolver*>(m.solver.subProblemBlocks.at(0).at(0).get());
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->owner, m.solver.innerSolver.get()) << "the block runs the current inner solver";
    m.la.A = kp::BlockMatrix::zeros(5, 3);
    EXPECT_EQ(m.solver.setup(), kp::SOLVE_PRE_FAILURE);
    EXPECT_EQ(m.solver.innerSolver, nullptr);
    EXPECT_EQ(m.solver.innerModel, nullptr);
    EXPECT_TRUE(m.solver.subProblemBlocks.empty()) << "no block may run a solver that is gone";
}

TEST(ScalarProximalSetup, AFunctionOtherThanABasicOneIsRefusedBeforeTheLoop) {
    HandModel m(kp::BlockMatrix::fromMatrix(denseRowMajor(gaussian(4, 3, 3))));
    // The matrix is dense and the other functions are basic, so this one piece is what makes the
    // set-up fail.
    m.la.g[1] = std::make_shared<kp::L1Norm>(1.0, kp::Var(kp::Memory("v", 1)));
    EXPECT_EQ(m.solver.setup(), kp::SOLVE_PRE_FAILURE);
}

// f_i = 1/2 (y_i - 1)^2, g_j = 1/2 x_j^2: x = (I + A'A)^-1 A' 1.
TEST(ScalarProximalSetup, TheInnerSolverWorksInThePrecisionAskedForAndHandsOutDoubles) {
    const Mat a = gaussian(6, 4, 4);
    // Setting the gradient x + A'(A x - 1) to zero gives this system; the added identity makes it
    // positive definite, as the Cholesky factorisation requires.
    const Vec xStar = (Mat::Identity(4, 4) + a.transpose() * a).llt().solve(a.transpose() * Vec::Ones(6));
    for (int baseType : {0, 1}) {
        HandModel m(kp::BlockMatrix::fromMatrix(denseRowMajor(a)), baseType);
        m.solver.params.iter_num_limit = 5000;
        ASSERT_EQ(m.solver.setup(), 0);
        if (baseType == 0) {
            EXPECT_NE(dynamic_cast<pogs::Pogs<float>*>(m.solver.innerSolver.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<pogs::Pogs<double>*>(m.solver.innerSolver.get()), nullptr);
        }
        ASSERT_EQ(m.solver.subProblemBlocks.size(), 1u);
        ASSERT_EQ(m.solver.subProblemBlocks[0].size(), 1u);
        const kp::KPSolution s = m.solver.solveToSolution();
        ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
        // The sizes are asserted first because the maps below read 4 and 6 values without a check
        // of their own.
        ASSERT_EQ(s.xValues.size(), 4u);
        ASSERT_EQ(s.yValues.size(), 6u);
        const Vec x = Eigen::Map<const Vec>(s.xValues.data(), 4);
        const Vec y = Eigen::Map<const Vec>(s.yValues.data(), 6);
        const double tol = baseType == 0 ? 1e-3 : 1e-5;
        EXPECT_LT((x - xStar).norm(), tol);
        EXPECT_LT((y - a * xStar).norm(), tol);
    }
}

}  // namespace
