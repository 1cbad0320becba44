// The quadratic function: its value against the quadratic form computed by
// plain loops, its text form, sharing, and the merging of quadratic models
// over one storage.
#include "Model/ZORV/ProximalLib/QuadPFun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "CAS/ScalarValue.h"
#include "matrices/Dense.h"

namespace {

using kp::Memory;
using kp::QuadPFun;
using kp::ValuePtr;
using kp::Var;

// The values are given column by column: for 2 rows, {a, b, c, d} has a and b in the first column.
// Linear coefficients are built as 1 x n rows.
ValuePtr dense(int rows, int cols, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(rows, cols, std::move(colMajor));
}

std::string text(const kp::DumpAble& d) {
    std::ostringstream os;
    d.dump(os, nullptr);
    return os.str();
}

// Computes w (0.5 x'Qx + q'x), with entry (i, j) of Q at i + j * n. Q must hold all n * n entries,
// so callers without a Q pass zeros, whereas an empty q just adds nothing. For Q = {2}, q = {-3},
// x = {1} and w = 1 this is 0.5 * 2 - 3 = -2.
double plainQuadratic(const std::vector<double>& Q, const std::vector<double>& q, const std::vector<double>& x,
                      double w) {
    const std::size_t n = x.size();
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) s += x[i] * Q[i + j * n] * x[j];
    double lin = 0.0;
    for (std::size_t i = 0; i < q.size(); ++i) lin += q[i] * x[i];
    return w * (0.5 * s + lin);
}

TEST(QuadPFun, ValueIsTheWeightedQuadraticFormOverTheStackedVariables) {
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const Var x(Memory("x", 2)), y(Memory("y", 3));
    const int n = 5;
    std::vector<double> Q(n * n), q(n), p(n);
    // Q is filled entry by entry and is not symmetric, so an evaluation that read only one
    // triangle and mirrored it would give a different value.
    for (double& e : Q) e = u(gen);
    for (double& e : q) e = u(gen);
    for (double& e : p) e = u(gen);
    const std::vector<double> none;
    struct Case {
        const char* what;
        bool withQ, withq;
    };
    for (const Case& c : {Case{"Q and q", true, true}, Case{"Q only", true, false}, Case{"q only", false, true},
                          Case{"neither", false, false}}) {
        QuadPFun f(-1.5, c.withQ ? dense(n, n, Q) : nullptr, c.withq ? dense(1, n, q) : nullptr, {x, y});
        // The size comes from the variables, 2 + 3 = 5, so it must be right even in the case where
        // both Q and q are null.
        ASSERT_EQ(f.n, n);
        const double want = plainQuadratic(c.withQ ? Q : std::vector<double>(n * n, 0.0), c.withq ? q : none, p, -1.5);
        EXPECT_NEAR(f.valueOp()(p.data()), want, 1e-12 * (1 + std::fabs(want))) << c.what;
        const std::vector<float> pf(p.begin(), p.end());
        // The point is rounded to float before the call while `want` uses the double point, hence
        // the much wider tolerance. Both tolerances grow with the size of the expected value.
        EXPECT_NEAR(f.valueOpF()(pf.data()), want, 1e-5 * (1 + std::fabs(want))) << c.what << " (float)";
    }
}

// A dense Q that is mostly zeros (a quadratic over the first elements of a
// long variable, stored as the whole square) is multiplied through its
// nonzeros: the product form is compressed columns holding exactly Q's
// nonzero entries, and the value over it is the plain form's.  A Q dense
// enough, or one already sparse, is kept as it is.
TEST(QuadPFun, AMostlyZeroDenseQIsMultipliedThroughItsNonzeros) {
    const int n = 40;
    std::vector<double> sparseQ(n * n, 0.0), fullQ(n * n, 0.0);
    // Q = [[2, -1], [-1, 3]] on the first two elements, one far diagonal entry.
    sparseQ[0] = 2.0;
    sparseQ[1] = -1.0;
    sparseQ[n] = -1.0;
    sparseQ[1 + n] = 3.0;
    // This entry, at (39, 39), makes the fifth nonzero. It lies far from the leading block, so a
    // form that kept only that block would fail the entry check below.
    sparseQ[(n - 1) + (n - 1) * n] = 0.5;
    // The bands hold 40 diagonal entries, 2 * 39 next to the diagonal and 2 * 35 five places away:
    // 188 of 1600, about one in nine. That is still too dense to be turned into compressed
    // columns.
    for (int i = 0; i < n; ++i) fullQ[i + i * n] = 1.0 + i;
    for (int i = 0; i + 1 < n; ++i) fullQ[i + 1 + i * n] = fullQ[i + (i + 1) * n] = -0.25;
    for (int i = 0; i + 5 < n; ++i) fullQ[i + 5 + i * n] = fullQ[i + (i + 5) * n] = 0.125;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(1.0 + i);
    struct Case {
        const char* what;
        // The reference avoids copying the matrix. It stays valid because sparseQ and fullQ
        // outlive the loop.
        const std::vector<double>& Q;
        bool becomesSparse;
    };
    for (const Case& c : {Case{"five nonzeros of 1600", sparseQ, true}, Case{"a banded Q, one in nine", fullQ, false}}) {
        SCOPED_TRACE(c.what);
        const auto Q = std::static_pointer_cast<trelm::Matrix>(dense(n, n, c.Q));
        const trelm::MatrixPtr form = kp::quadraticProductForm(Q);
        ASSERT_EQ(form->rows, n);
        ASSERT_EQ(form->cols, n);
        EXPECT_EQ(form->kind() == trelm::kCSCKind, c.becomesSparse);
        // This compares pointers: a Q that is kept must come back as the same object, not as an
        // equal copy.
        if (!c.becomesSparse) { EXPECT_EQ(form, Q); }
        EXPECT_EQ(form->nnz(), Q->nnz());
        // Comparing every position, zeros included, catches an entry stored in the wrong place,
        // which the nonzero count alone would miss.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) ASSERT_EQ(form->at(i, j), c.Q[i + j * n]) << i << ", " << j;
        QuadPFun f(2.0, Q, {Var(Memory("x", n))});
        const double want = plainQuadratic(c.Q, {}, x, 2.0);
        EXPECT_NEAR(f.valueOp()(x.data()), want, 1e-13 * (1 + std::fabs(want)));
        // Applying the conversion twice changes nothing, whichever case this is: compressed
        // columns stay as they are, and the banded Q was returned unchanged the first time.
        EXPECT_EQ(kp::quadraticProductForm(form), form) << "a sparse form is kept";
    }
    EXPECT_EQ(kp::quadraticProductForm(nullptr), nullptr);
}

TEST(QuadPFun, OneByOneExampleAndABroadcastLinearCoefficient) {
    const Var x(Memory("x", 1));
    QuadPFun f(1.0, kp::makeCheckedScalarValue(2.0), kp::makeCheckedScalarValue(-3.0), {x});
    const double one = 1.0;
    // With x = 1, Q = 2 and q = -3 the value is 0.5 * 2 * 1 - 3 * 1 = -2.
    EXPECT_DOUBLE_EQ(f.valueOp()(&one), -2.0);
    EXPECT_EQ(f.weight, 1.0);
    // A 1 x 1 q stands for every element: q'x = 2 (1 + 2 + 3).
    QuadPFun g(0.5, nullptr, kp::makeCheckedScalarValue(2.0), {Var(Memory("y", 3))});
    const std::vector<double> p{1, 2, 3};
    EXPECT_DOUBLE_EQ(g.valueOp()(p.data()), 0.5 * 12.0);
}

TEST(QuadPFun, HasNoProximalOperatorAndIsConvexForANonNegativeWeight) {
    const Var x(Memory("x", 2));
    QuadPFun f(1.0, dense(2, 2, {1, 0, 0, 1}), {x});
    // Callers must test the operator before using it, because an empty one cannot be called. The
    // value operator does exist, as the tests above show.
    EXPECT_FALSE(f.proxOp());
    EXPECT_FALSE(f.proxOpF());
    EXPECT_EQ(f.name(), "QuadPFun");
    EXPECT_TRUE(f.isConvex());
    // Only the weight changes from here on, while Q stays the identity, so the answers show the
    // effect of the sign alone, with zero on the convex side.
    f.weight = 0.0;
    EXPECT_TRUE(f.isConvex());
    f.weight = -1.0;
    EXPECT_FALSE(f.isConvex());
}

TEST(QuadPFun, CloneSharesTheMatricesAndCollectParamsListsThem) {
    const Var x(Memory("x", 2));
    QuadPFun f(1.0, dense(2, 2, {1, 0, 0, 1}), dense(1, 2, {1, 2}), {x});
    auto c = std::dynamic_pointer_cast<QuadPFun>(f.clone());
    ASSERT_TRUE(c);
    // The clone holds the same matrix objects, so a change made in place to Q or q would show in
    // both functions. A function that needs its own values must be given new matrices.
    EXPECT_EQ(c->Q.get(), f.Q.get());
    EXPECT_EQ(c->q.get(), f.q.get());
    std::set<ValuePtr> params;
    f.collectParams(params);
    // The set holds pointers, so Q and q count as two because they are separate objects.
    EXPECT_EQ(params.size(), 2u);
}

TEST(QuadPFun, TextFormWritesTheQuadraticAndLinearParts) {
    const Var x(Memory("x", 2)), y(Memory("y", 2));
    const ValuePtr Q = dense(2, 2, {1, 0, 0, 1}), q = dense(1, 2, {1, 2});
    const std::string X = text(x), Qt = text(*Q), qt = text(*q);
    EXPECT_EQ(text(QuadPFun(1.0, nullptr, nullptr, {x})), "");
    // The linear part brings its own leading " + " even when no quadratic part precedes it, and
    // with neither part the text is empty.
    EXPECT_EQ(text(QuadPFun(1.0, nullptr, q, {x})), " + " + qt + "*" + X);
    EXPECT_EQ(text(QuadPFun(1.0, Q, q, {x})), "0.5*" + X + "^T*" + Qt + "*" + X + " + " + qt + "*" + X);
    QuadPFun two(2.0, dense(4, 4, std::vector<double>(16, 1.0)), {x, y});
    const std::string list = "[" + X + "," + text(y) + "]";
    // The weight 2 is written in front of the fixed factor 0.5 and is not multiplied into it.
    // Several variables are written as one bracketed list on both sides of Q.
    EXPECT_EQ(text(two), "2*0.5*" + list + "^T*" + text(*two.Q) + "*" + list);
}

// ---- merging ----

double at(const trelm::Matrix& m, int i, int j) { return m.at(i, j); }

// The pieces cover x[0:2] and x[1:3] and share x[1], which is index 1 in the first and index 0 in
// the second. There Q adds up to 3 + 10 = 13 and q to 1 + 2 = 3. The merged function has 3
// elements, since x[3] is used by neither piece.
TEST(BuildQuadPFun, OverlappingPiecesAddUpAtTheSharedElement) {
    const Memory m("x", 4);
    kp::QuadPiece p1{{std::static_pointer_cast<trelm::Matrix>(dense(2, 2, {1, 2, 2, 3})), {1, 1}, 7.0},
                     Var(m, kp::IndexRangeList{{0, 2}})};
    kp::QuadPiece p2{{std::static_pointer_cast<trelm::Matrix>(dense(2, 2, {10, 0, 0, 20})), {2, -5}, 0.0},
                     Var(m, kp::IndexRangeList{{1, 3}})};
    auto f = kp::buildQuadPFun({p1, p2});
    ASSERT_EQ(f->n, 3);
    EXPECT_EQ(f->weight, 1.0);
    ASSERT_EQ(f->vars.size(), 1u);
    EXPECT_EQ(f->vars[0].ranges(), (kp::IndexRangeList{{0, 3}}));
    const double wantQ[3][3] = {{1, 2, 0}, {2, 13, 0}, {0, 0, 20}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(at(*f->Q, i, j), wantQ[i][j]) << i << "," << j;
    ASSERT_TRUE(f->q);
    EXPECT_EQ(at(*f->q, 0, 0), 1.0);
    EXPECT_EQ(at(*f->q, 0, 1), 3.0);
    EXPECT_EQ(at(*f->q, 0, 2), -5.0);
    // The merged value is the sum of the pieces' values (constants aside).
    const std::vector<double> p{0.5, -1.0, 2.0};
    // At p the first piece gives 0.5 * 1.25 - 0.5 = 0.125 and the second 0.5 * 90 - 12 = 33, so
    // the merged value is 33.125. The constant 7 of the first piece is in neither side of the
    // comparison.
    const double v1 = 0.5 * (0.25 * 1 + 2 * 0.5 * -1.0 * 2 + 3 * 1.0) + (0.5 - 1.0);
    const double v2 = 0.5 * (10 * 1.0 + 20 * 4.0) + (2 * -1.0 - 5 * 2.0);
    EXPECT_NEAR(f->valueOp()(p.data()), v1 + v2, 1e-12);
}

TEST(BuildQuadPFun, ZeroLinearCoefficientsAreDroppedButACancellationStays) {
    const Memory m("x", 2);
    const Var v(m);
    // The coefficients 1 and -1 cancel to 0, but each piece had a nonzero one, so q is kept with a
    // zero in it. Whether q exists thus depends on the pieces and not on their sum.
    auto cancel = kp::buildQuadPFun({{{nullptr, {1.0, 0.0}, 0.0}, v}, {{nullptr, {-1.0, 0.0}, 0.0}, v}});
    ASSERT_TRUE(cancel->q);
    EXPECT_EQ(at(*cancel->q, 0, 0), 0.0);
    // No piece has a Q, yet the merged function gets a 2 x 2 zero matrix instead of null, so its Q
    // can be read without a null check here.
    EXPECT_TRUE(cancel->Q->isZero());
    EXPECT_EQ(cancel->Q->rows, 2);
    auto zeros = kp::buildQuadPFun({{{nullptr, {0.0, 0.0}, 0.0}, v}});
    EXPECT_FALSE(zeros->q);
}

}  // namespace
