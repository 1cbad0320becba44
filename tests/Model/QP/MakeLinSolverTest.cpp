// The linear-system factory's choice of form by predicted fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/KktPartBound.h"
#include "Model/ZORV/QP/MakeLinSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "matrices/ZeroMat.h"
#include "runtime/CallDeadline.h"

namespace {

using namespace qptest;

Triplets diagonal(int n, double base = 2.0) {
    Triplets t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) t.add(i, i, base + i % 7);
    return t;
}

Triplets full(int rows, int cols, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Triplets t{rows, cols, {}, {}, {}};
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) t.add(i, j, u(gen));
    return t;
}

// Three entries a row at random columns (distinct within the row).
Triplets threePerRow(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> col(0, n - 1);
    Triplets t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        const int a = col(gen);
        int b = col(gen), c = col(gen);
        while (b == a) b = col(gen);
        while (c == a || c == b) c = col(gen);
        t.add(i, a, 1.0);
        t.add(i, b, -0.5);
        t.add(i, c, 0.25);
    }
    return t;
}

Triplets onesRow(int n) {
    Triplets t{1, n, {}, {}, {}};
    for (int j = 0; j < n; ++j) t.add(0, j, 1.0);
    return t;
}

// A symmetric positive definite matrix with every entry stored.
Triplets fullSpd(int n, unsigned seed) {
    Triplets A = full(n, n, seed), t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) t.add(i, j, (i == j ? n : 0.0) + 0.5 * (A.v[i * n + j] + A.v[j * n + i]));
    return t;
}

trelm::MatrixPtr zero(int n) { return std::make_shared<trelm::ZeroMat>(n, n); }

enum class Expect { Dense, SparseNormal, SparseKkt, AnySparse };

struct Case {
    const char* name;
    trelm::MatrixPtr P;
    std::vector<trelm::MatrixPtr> couplings;
    Expect expected;
};

bool isSparse(const QP::LinSolver* s) {
    return dynamic_cast<const QP::SparseDirectSolver*>(s) != nullptr ||
           dynamic_cast<const QP::KktDirectSolver*>(s) != nullptr;
}

TEST(MakeLinSolver, PredictedFillPicksTheDirectForm) {
    const std::vector<Case> cases = {
        {"a full 50 x 50 coupling", toCSCMatrix(diagonal(50)), {toDenseMatrix(full(50, 50, 1))}, Expect::Dense},
        {"a full P of order 600 fills any factor", toDenseMatrix(fullSpd(600, 2)), {}, Expect::Dense},
        {"an identity coupling of order 2000", zero(2000), {toCSCMatrix(diagonal(2000, 1.0))}, Expect::SparseNormal},
        {"a 3-per-row coupling of order 2000",
         toCSCMatrix(diagonal(2000)),
         {toCSCMatrix(threePerRow(2000, 3))},
         Expect::AnySparse},
        {"a budget row makes the normal matrix full",
         toCSCMatrix(diagonal(2000)),
         {toCSCMatrix(diagonal(2000, 1.0)), toCSCMatrix(onesRow(2000))},
         Expect::SparseKkt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QP::LinSolverPtr s = QP::makeLinSolver(0, c.P, nullptr, true, c.couplings);
        ASSERT_NE(s, nullptr);
        switch (c.expected) {
            case Expect::Dense:
                EXPECT_NE(dynamic_cast<QP::DenseDirectSolver*>(s.get()), nullptr);
                break;
            case Expect::SparseNormal:
                EXPECT_NE(dynamic_cast<QP::SparseDirectSolver*>(s.get()), nullptr);
                break;
            case Expect::SparseKkt:
                EXPECT_NE(dynamic_cast<QP::KktDirectSolver*>(s.get()), nullptr);
                break;
            case Expect::AnySparse:
                EXPECT_TRUE(isSparse(s.get()));
                break;
        }
    }
}

TEST(MakeLinSolver, ThePredictionCountsTheFactorOfEachForm) {
    // An identity coupling: H is diagonal (n entries); the quasi-definite
    // form of order 2n holds its 2n diagonal entries and one below each of
    // the first n.
    const QP::FillPrediction identity = QP::predictFill(*zero(2000), {toCSCMatrix(diagonal(2000, 1.0))});
    EXPECT_EQ(identity.n, 2000);
    EXPECT_EQ(identity.kktOrder, 4000);
    EXPECT_DOUBLE_EQ(identity.normalEntries, 2000.0);
    EXPECT_DOUBLE_EQ(identity.kktEntries, 6000.0);
    // A budget row: H is full, so it is not even analysed once the row's
    // clique alone outgrows the quasi-definite factor.
    const QP::FillPrediction budget =
        QP::predictFill(*toCSCMatrix(diagonal(2000)), {toCSCMatrix(onesRow(2000))});
    EXPECT_LT(budget.normalEntries, 0.0);
    EXPECT_GT(budget.kktEntries, 0.0);
    EXPECT_LE(budget.kktEntries, 2.0 * 2001);
}

// Under a memory limit that holds the dense form, the quasi-definite form
// is left unanalysed where its matrix alone holds a third of the dense
// triangle (its factor holds at least that): the choice stays the one the
// full prediction gives.  A dense or a compressed-column coupling alike.
TEST(MakeLinSolver, AQuasiDefiniteFormThatCannotBeatTheDenseOneIsNotAnalysed) {
    struct FillCase {
        const char* name;
        trelm::MatrixPtr P;
        std::vector<trelm::MatrixPtr> couplings;
        bool analysed;  // under the limit
    };
    const double limit = 1e9;
    const std::vector<FillCase> cases = {
        {"a dense 120 x 600 coupling", toCSCMatrix(diagonal(600)), {toDenseMatrix(full(120, 600, 5))}, false},
        {"the same coupling compressed", toCSCMatrix(diagonal(600)), {toCSCMatrix(full(120, 600, 5))}, false},
        {"a 3-per-row coupling of order 2000", toCSCMatrix(diagonal(2000)), {toCSCMatrix(threePerRow(2000, 3))},
         true},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QP::FillPrediction whole = QP::predictFill(*c.P, c.couplings);
        const QP::FillPrediction limited = QP::predictFill(*c.P, c.couplings, limit);
        ASSERT_GT(whole.kktEntries, 0.0);
        EXPECT_EQ(limited.kktEntries > 0.0, c.analysed);
        EXPECT_EQ(QP::chooseSystemForm(limited, limit), QP::chooseSystemForm(whole, limit));
        // The full prediction's factor does hold the bound the skip rests on.
        if (!c.analysed) { EXPECT_GE(whole.kktEntries, 600.0 * 601.0 / 6.0); }
    }
}

TEST(MakeLinSolver, ConjugateGradientsTakeOverWithOneWarningWhereNoFactorFits) {
    QP::FillPrediction fill;
    fill.n = 2000;
    fill.kktOrder = 4000;
    fill.normalEntries = 2000.0;
    fill.kktEntries = 6000.0;
    EXPECT_EQ(QP::chooseSystemForm(fill, 1e9), QP::SystemForm::SparseNormal);
    EXPECT_EQ(QP::chooseSystemForm(fill, 16.0 * 2000 - 1), QP::SystemForm::ConjugateGradients);
    fill.normalEntries = -1.0;
    EXPECT_EQ(QP::chooseSystemForm(fill, 1e9), QP::SystemForm::SparseKkt);
    // Dense wins once the best sparse factor holds a third of the triangle.
    fill.kktEntries = 2000.0 * 2001.0 / 6.0;
    EXPECT_EQ(QP::chooseSystemForm(fill, 1e9), QP::SystemForm::Dense);
    fill.n = 500;
    EXPECT_EQ(QP::chooseSystemForm(fill, 1.0), QP::SystemForm::Dense);

    testing::internal::CaptureStdout();
    const QP::LinSolverPtr s =
        QP::makeLinSolver(0, zero(2000), nullptr, true, {toCSCMatrix(threePerRow(2000, 4))}, true, 1000.0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(dynamic_cast<QP::CGSolver*>(s.get()), nullptr);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind("Warning: ", 0), 0u) << out;
}

// A factorisation is not interruptible: where the call's deadline leaves
// less time than the chosen one is predicted to take, the set-up takes
// conjugate gradients, which iterate until the limit, with one warning line.
TEST(MakeLinSolver, ConjugateGradientsTakeOverWhereNoFactorisationEndsBeforeTheDeadline) {
    const auto build = [](bool printWarning) {
        return QP::makeLinSolver(0, toCSCMatrix(diagonal(2000)), nullptr, true, {toCSCMatrix(threePerRow(2000, 3))},
                                 printWarning);
    };
    const auto direct = [](const QP::LinSolverPtr& s) { return s && !dynamic_cast<QP::CGSolver*>(s.get()); };
    EXPECT_TRUE(direct(build(false)));
    {
        const kp::CallDeadline generous(600.0);
        EXPECT_TRUE(direct(build(false)));
    }
    const kp::CallDeadline passed(-1.0);
    testing::internal::CaptureStdout();
    const QP::LinSolverPtr s = build(true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(dynamic_cast<QP::CGSolver*>(s.get()), nullptr);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("predicted to take"), std::string::npos) << out;
}

// Many random entries a row: the normal matrix of order 600 fills in.
Triplets manyPerRow(int rows, int cols, int perRow, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> col(0, cols - 1);
    std::normal_distribution<double> normal;
    Triplets t{rows, cols, {}, {}, {}};
    std::vector<int> picked;
    for (int i = 0; i < rows; ++i) {
        picked.clear();
        while (static_cast<int>(picked.size()) < perRow) {
            const int j = col(gen);
            if (std::find(picked.begin(), picked.end(), j) == picked.end()) picked.push_back(j);
        }
        for (int j : picked) t.add(i, j, normal(gen));
    }
    return t;
}

// Two entries a row, on the diagonal and right of it: E^T E is tridiagonal.
Triplets bidiagonal(int n) {
    Triplets t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        t.add(i, i, 1.0 + 0.1 * (i % 5));
        if (i + 1 < n) t.add(i, i + 1, -0.5);
    }
    return t;
}

// The set-up forms the couplings' Gram sum once, for the prediction, and the
// chosen form assembles from it (the sum in scalar mode, each coupling's own
// Gram matrix per coupling): the solver it hands back must hold the model's
// H (recomputed here from the entry lists) and solve with it.  Scalar mode:
// H = P / rho + shift + sum E^T E, b = -sum E^T r; per coupling:
// H = P + shift + sum rho_i E_i^T E_i, b = -sum rho_i E_i^T r_i, with
// different penalties so that a Gram matrix read for the wrong coupling
// shows.
TEST(MakeLinSolver, TheFormBuiltFromThePredictionsGramSumHoldsTheModelsMatrix) {
    struct FormCase {
        const char* name;
        Triplets P;
        std::vector<Triplets> E;
        Expect expected;
    };
    const std::vector<FormCase> cases = {
        {"dense: 30 entries a row at order 600", diagonal(600), {manyPerRow(900, 600, 30, 7)}, Expect::Dense},
        {"sparse: three entries a row and an identity at order 2000",
         diagonal(2000),
         {threePerRow(2000, 8), diagonal(2000, 1.0)},
         Expect::AnySparse},
        {"normal: a bidiagonal coupling and an identity at order 2000",
         diagonal(2000),
         {bidiagonal(2000), diagonal(2000, 1.0)},
         Expect::SparseNormal},
    };
    for (const bool scalar : {true, false})
        for (const FormCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scalar ? ", scalar penalty" : ", one penalty per coupling"));
            const int n = c.P.cols;
            std::vector<trelm::MatrixPtr> couplings;
            int rows = 0;
            for (const Triplets& e : c.E) {
                couplings.push_back(toCSCMatrix(e));
                rows += e.rows;
            }
            const QP::LinSolverPtr s = QP::makeLinSolver(0, toCSCMatrix(c.P), nullptr, scalar, couplings);
            ASSERT_NE(s, nullptr);
            if (c.expected == Expect::Dense)
                EXPECT_NE(dynamic_cast<QP::DenseDirectSolver*>(s.get()), nullptr);
            else if (c.expected == Expect::SparseNormal)
                EXPECT_NE(dynamic_cast<QP::SparseDirectSolver*>(s.get()), nullptr);
            else
                EXPECT_TRUE(isSparse(s.get()));
            std::mt19937 gen(11);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            Vec r(static_cast<std::size_t>(rows)), x(static_cast<std::size_t>(n)), w(x.size());
            for (double& v : r) v = u(gen);
            for (double& v : x) v = u(gen);
            const double rho = 2.0;
            Vec penalties;
            for (std::size_t i = 0; i < c.E.size(); ++i) penalties.push_back(scalar ? 1.0 : 2.0 / (1.0 + 3.0 * i));
            if (scalar)
                ASSERT_TRUE(s->solveForPenalty(QP::SubSolverSettings{}, rho, r.data(), nullptr, w.data()));
            else
                ASSERT_TRUE(s->solveForPenalties(QP::SubSolverSettings{}, penalties.data(), r.data(), nullptr, w.data()));
            const Vec& shift = s->diagonalShift();
            // H x from the entry lists.
            auto applyH = [&](const Vec& in) {
                Vec out(in.size(), 0.0);
                c.P.multiplyAdd(in.data(), scalar ? 1.0 / rho : 1.0, out.data());
                for (int i = 0; i < n; ++i) out[i] += (shift.empty() ? 0.0 : shift[i]) * in[i];
                for (std::size_t i = 0; i < c.E.size(); ++i) {
                    const Triplets& e = c.E[i];
                    Vec ex(static_cast<std::size_t>(e.rows), 0.0);
                    e.multiplyAdd(in.data(), 1.0, ex.data());
                    e.multiplyTransAdd(ex.data(), penalties[i], out.data());
                }
                return out;
            };
            const Vec expected = applyH(x);
            Vec got(x.size(), 0.0);
            s->multiply(x.data(), got.data(), true);
            double scale = 0.0, gap = 0.0;
            for (int i = 0; i < n; ++i) {
                scale = std::max(scale, std::fabs(expected[i]));
                gap = std::max(gap, std::fabs(expected[i] - got[i]));
            }
            EXPECT_LT(gap, 1e-12 * scale);
            // H w = -sum rho_i E_i^T r_i.
            Vec residual = applyH(w), b(x.size(), 0.0);
            int offset = 0;
            for (std::size_t i = 0; i < c.E.size(); ++i) {
                c.E[i].multiplyTransAdd(r.data() + offset, -penalties[i], b.data());
                offset += c.E[i].rows;
            }
            double bScale = 0.0, rScale = 0.0;
            for (int i = 0; i < n; ++i) {
                bScale = std::max(bScale, std::fabs(b[i]));
                rScale = std::max(rScale, std::fabs(residual[i] - b[i]));
            }
            EXPECT_LT(rScale, 1e-10 * bScale);
        }
}

// Per coupling, the prediction hands each coupling's own Gram matrix on
// beside the sum: every part is E_i^T E_i's upper triangle, recomputed here
// entry by entry from the lists.
TEST(MakeLinSolver, TheGramSumKeepsEachCouplingsPartWhenAsked) {
    const int n = 40;
    const std::vector<Triplets> E = {manyPerRow(30, n, 4, 21), bidiagonal(n), onesRow(n)};
    std::vector<trelm::MatrixPtr> couplings;
    for (const Triplets& e : E) couplings.push_back(toCSCMatrix(e));
    EXPECT_TRUE(QP::LinSolver::sumOfGrams(n, couplings)->parts.empty());
    const QP::GramSumPtr gram = QP::LinSolver::sumOfGrams(n, couplings, true);
    ASSERT_EQ(gram->parts.size(), E.size());
    for (std::size_t i = 0; i < E.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<double> expected(static_cast<std::size_t>(n) * n, 0.0), got(expected.size(), 0.0);
        for (std::size_t a = 0; a < E[i].v.size(); ++a)
            for (std::size_t b = 0; b < E[i].v.size(); ++b)
                if (E[i].r[a] == E[i].r[b] && E[i].c[a] <= E[i].c[b])
                    expected[E[i].c[a] + static_cast<std::size_t>(n) * E[i].c[b]] += E[i].v[a] * E[i].v[b];
        const QP::GramColumns& part = gram->parts[i];
        ASSERT_EQ(part.colStarts.size(), static_cast<std::size_t>(n) + 1);
        for (int c = 0; c < n; ++c)
            for (int k = part.colStarts[c]; k < part.colStarts[c + 1]; ++k) {
                ASSERT_LE(part.rowIdx[k], c);
                got[part.rowIdx[k] + static_cast<std::size_t>(n) * c] += part.values[k];
            }
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-12) << k;
    }
}

TEST(MakeLinSolver, MethodOneIsConjugateGradientsAndOtherMethodsGiveNothing) {
    const trelm::MatrixPtr P = toCSCMatrix(diagonal(200));
    EXPECT_NE(dynamic_cast<QP::CGSolver*>(QP::makeLinSolver(1, P, nullptr, true, {}).get()), nullptr);
    EXPECT_EQ(QP::makeLinSolver(2, P, nullptr, true, {}), nullptr);
    EXPECT_EQ(QP::makeLinSolver(-1, P, nullptr, true, {}), nullptr);
}

// A diagonal upper block with P's entries positive there (a factor-model
// portfolio: factor rows, the budget row, the bounds) is reduced onto the
// coupling rows; the prediction counts that factor, and the solver built for
// the model holds exactly it.  A zero P, or one with entries off the
// diagonal, keeps K whole.
TEST(MakeLinSolver, TheQuasiDefiniteFormIsReducedOntoItsRowsWhereItsUpperBlockIsDiagonal) {
    Triplets identity{1600, 1600, {}, {}, {}};
    for (int i = 0; i < 1600; ++i) identity.add(i, i, 1.0);
    const std::vector<trelm::MatrixPtr> portfolio = {toCSCMatrix(manyPerRow(80, 1600, 6, 9)),
                                                     toCSCMatrix(onesRow(1600)), toCSCMatrix(identity)};
    // Rows of one entry or none fold into the diagonal: with no other row
    // there is nothing left to reduce.
    Triplets partial{1600, 1600, {}, {}, {}};
    for (int i = 480; i < 1600; ++i) partial.add(i, i, 1.0);
    struct ReduceCase {
        const char* name;
        trelm::MatrixPtr P;
        std::vector<trelm::MatrixPtr> couplings;
        bool reduced;
    };
    const std::vector<ReduceCase> cases = {
        {"a positive diagonal P", toCSCMatrix(diagonal(1600)), portfolio, true},
        {"P = 0", zero(1600), portfolio, false},
        {"a Laplacian P", toCSCMatrix(laplacian2d(40)), portfolio, false},
        {"rows of one entry or none", toCSCMatrix(diagonal(1600)), {toCSCMatrix(partial)}, false},
    };
    for (const ReduceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QP::FillPrediction fill = QP::predictFill(*c.P, c.couplings);
        ASSERT_GT(fill.kktEntries, 0.0);
        EXPECT_EQ(fill.reducedEntries >= 0.0, c.reduced);
        const QP::KktDirectSolver solver(c.P, nullptr, true, c.couplings);
        EXPECT_EQ(solver.reducedToRows(), c.reduced);
        if (!c.reduced) continue;
        // The bound rows fold into the diagonal: S spans the 80 factor rows
        // and the budget row; its factor with the 80 * 6 + 1600 entries of
        // those rows holds less than K's factor, and is the one solved with.
        const double rowEntries = 80.0 * 6.0 + 1600.0;
        EXPECT_LT(fill.reducedEntries, fill.kktEntries);
        EXPECT_LE(fill.reducedEntries, 81.0 * 82.0 / 2.0 + rowEntries);
        EXPECT_DOUBLE_EQ(QP::kktFormEntries(fill), fill.reducedEntries);
        EXPECT_EQ(solver.factorEntries(), static_cast<int64_t>(fill.reducedEntries - rowEntries) - 81);
    }
}

// Once the quasi-definite factor passes the memory limit (and no dense
// factor fits), the normal matrix is not analysed: where its factor would
// not fit either, the choice is the one the full prediction gives.
TEST(MakeLinSolver, TheNormalMatrixIsNotAnalysedOnceTheQuasiDefiniteFactorPassesTheLimit) {
    const trelm::MatrixPtr P = zero(2000);
    const std::vector<trelm::MatrixPtr> E = {toCSCMatrix(threePerRow(2000, 6))};
    const QP::FillPrediction whole = QP::predictFill(*P, E);
    ASSERT_GT(whole.normalEntries, 0.0);
    ASSERT_GT(whole.kktEntries, 0.0);
    const double below = 0.5 * QP::sparseFactorBytes(std::min(whole.normalEntries, whole.kktEntries));
    ASSERT_LT(below, QP::denseBytes(2000));
    const QP::FillPrediction limited = QP::predictFill(*P, E, below);
    EXPECT_LT(limited.normalEntries, 0.0);
    EXPECT_DOUBLE_EQ(limited.kktEntries, whole.kktEntries);
    EXPECT_EQ(QP::chooseSystemForm(limited, below), QP::SystemForm::ConjugateGradients);
    EXPECT_EQ(QP::chooseSystemForm(whole, below), QP::SystemForm::ConjugateGradients);
    // Under a limit the quasi-definite factor fits, both forms are weighed.
    const double above = 2.0 * QP::sparseFactorBytes(whole.kktEntries);
    EXPECT_DOUBLE_EQ(QP::predictFill(*P, E, above).normalEntries, whole.normalEntries);
}

}  // namespace

namespace {

// A grid's rows: each joins an unknown to its right and lower neighbours
// (g * g unknowns), a coupling whose K orders with little fill.
Triplets gridRows(int g) {
    Triplets t{g * g, g * g, {}, {}, {}};
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j) {
            const int row = i * g + j;
            t.add(row, row, 1.0);
            if (j + 1 < g) t.add(row, row + 1, -0.5);
            if (i + 1 < g) t.add(row, row + g, -0.25);
        }
    return t;
}

}  // namespace

// The part of K the cheap verdict reads: every unknown and every k-th
// coupling row of more than one entry, renumbered in order, upper triangle.
TEST(MakeLinSolver, APartOfTheQuasiDefiniteMatrixKeepsItsUnknownsAndAShareOfItsRows) {
    Triplets E{6, 4, {}, {}, {}};
    for (int i = 0; i < 6; ++i) {
        E.add(i, i % 4, 1.0);
        if (i != 2) E.add(i, (i + 1) % 4, 2.0);  // row 2 has one entry
    }
    const QP::KktLayout k = QP::assembleKkt(*toCSCMatrix(diagonal(4)), {toCSCMatrix(E)}, 1.0);
    std::vector<int> starts, rows;
    // Rows of several entries: 0, 1, 3, 4, 5; every second: 0, 3, 5.
    ASSERT_EQ(QP::kktPart(k, 4, 2, starts, rows), 3);
    ASSERT_EQ(starts.size(), 8u);
    const std::vector<int> expectedStarts = {0, 1, 2, 3, 4, 7, 10, 13};
    const std::vector<int> expectedRows = {0, 1, 2, 3, 0, 1, 4, 0, 3, 5, 1, 2, 6};
    EXPECT_EQ(starts, expectedStarts);
    EXPECT_EQ(rows, expectedRows);
    ASSERT_EQ(QP::kktPart(k, 4, 1, starts, rows), 5);
    EXPECT_EQ(starts.back(), 4 + 5 * 3);
}

// Where no dense factor fits, K is not analysed once a part of it already
// needs more than the memory limit: the part's counts stand for K's, never
// above them, and the choice is the one K's own analysis gives.  Where no
// part passes the limit (it is above K's factor, or the parts of a grid
// coupling stay small), or where the dense form fits, K is analysed as
// before.
TEST(MakeLinSolver, APartOfTheQuasiDefiniteMatrixOverTheLimitStandsForIt) {
    const std::vector<trelm::MatrixPtr> random = {toCSCMatrix(manyPerRow(3000, 1500, 12, 21))};
    const std::vector<trelm::MatrixPtr> grid = {toCSCMatrix(gridRows(40))};
    const QP::FillPrediction randomWhole = QP::predictFill(*zero(1500), random);
    const QP::FillPrediction gridWhole = QP::predictFill(*zero(1600), grid);
    ASSERT_GT(randomWhole.kktEntries, 0.0);
    ASSERT_GT(gridWhole.kktEntries, 0.0);
    const double randomBytes = QP::sparseFactorBytes(randomWhole.kktEntries);
    const double gridBytes = QP::sparseFactorBytes(gridWhole.kktEntries);
    struct PartCase {
        const char* name;
        trelm::MatrixPtr P;
        std::vector<trelm::MatrixPtr> couplings;
        const QP::FillPrediction& whole;
        double limit;
        bool fromPart;
    };
    const std::vector<PartCase> cases = {
        {"random rows, a limit an eighth of K's factor", zero(1500), random, randomWhole, randomBytes / 8.0, true},
        {"random rows, a limit above K's factor", zero(1500), random, randomWhole, 2.0 * randomBytes, false},
        {"random rows, a limit that holds the dense form", zero(1500), random, randomWhole,
         QP::denseBytes(1500), false},
        {"grid rows, a limit just below K's factor", zero(1600), grid, gridWhole, 0.99 * gridBytes, false},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QP::FillPrediction limited = QP::predictFill(*c.P, c.couplings, c.limit);
        EXPECT_EQ(limited.kktFromPart, c.fromPart);
        if (c.fromPart) {
            EXPECT_GT(QP::sparseFactorBytes(limited.kktEntries), c.limit);
            EXPECT_LE(limited.kktEntries, c.whole.kktEntries);
            EXPECT_LE(limited.kktFlops, c.whole.kktFlops);
        } else {
            EXPECT_DOUBLE_EQ(limited.kktEntries, c.whole.kktEntries);
        }
        // The choice from the part's counts is the one K's own give.
        QP::FillPrediction exact = limited;
        exact.kktEntries = c.whole.kktEntries;
        exact.kktFlops = c.whole.kktFlops;
        EXPECT_EQ(QP::chooseSystemForm(limited, c.limit), QP::chooseSystemForm(exact, c.limit));
    }
    // The solver built under the first limit: conjugate gradients.
    const QP::LinSolverPtr s = QP::makeLinSolver(0, zero(1500), nullptr, true, random, false, randomBytes / 8.0);
    EXPECT_NE(dynamic_cast<QP::CGSolver*>(s.get()), nullptr);
}

// Where neither the dense form fits nor the normal matrix is analysed (its
// pattern would be too large), a part of K whose factorisation alone would
// outlast the call's time left decides conjugate gradients as K's own
// prediction would; with time enough, K is analysed and factorised.
TEST(MakeLinSolver, APartOfTheQuasiDefiniteMatrixThatOutlastsTheDeadlineStandsForIt) {
    // 600 rows of 320 entries: their cliques alone pass the normal matrix's
    // largest pattern; 64 MB for the dense form of order 2000.
    const std::vector<trelm::MatrixPtr> E = {toCSCMatrix(manyPerRow(600, 2000, 320, 23))};
    const double limit = 60e6;
    const QP::FillPrediction whole = QP::predictFill(*zero(2000), E);
    ASSERT_GT(whole.kktFlops, 0.0);
    ASSERT_LT(QP::sparseFactorBytes(whole.kktEntries), limit);
    const double seconds = whole.kktFlops / QP::kSparseFactorFlopsPerSecond;
    // A twentieth of the whole factorisation's time: a part already takes
    // longer.
    const QP::FillPrediction hurried = QP::predictFill(*zero(2000), E, limit, false, 0.05 * seconds);
    EXPECT_TRUE(hurried.kktFromPart);
    EXPECT_LT(hurried.normalEntries, 0.0);
    EXPECT_GT(hurried.kktFlops, 0.05 * whole.kktFlops);
    EXPECT_LE(hurried.kktFlops, whole.kktFlops);
    EXPECT_LE(hurried.kktEntries, whole.kktEntries);
    const QP::FillPrediction unhurried = QP::predictFill(*zero(2000), E, limit, false, 10.0 * seconds);
    EXPECT_FALSE(unhurried.kktFromPart);
    EXPECT_DOUBLE_EQ(unhurried.kktFlops, whole.kktFlops);
    const auto build = [&](double left) {
        const kp::CallDeadline deadline(left);
        return QP::makeLinSolver(0, zero(2000), nullptr, true, E, false, limit);
    };
    EXPECT_NE(dynamic_cast<QP::CGSolver*>(build(0.05 * seconds).get()), nullptr);
    EXPECT_NE(dynamic_cast<QP::KktDirectSolver*>(build(10.0 * seconds + 600.0).get()), nullptr);
}
