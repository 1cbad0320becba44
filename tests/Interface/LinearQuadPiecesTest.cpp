// Linear forms as identity pieces and accumulated products as one quadratic
// function, checked by evaluating the pieces at random points against plain
// evaluation of the trees the forms came from.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <typeinfo>

#include "CAS/ScalarValue.h"
#include "Interface/LinearQuadPieces.h"
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"
#include "tests/Interface/ConversionTestSupport.h"

namespace {

using conv_test::asBasic;
using conv_test::asQuad;
using conv_test::resultValue;
using kp::ConversionResult;
using kp::ENode;
using kp::Linear;
using kp::LinearProduct;
using kp::ProductAccumulator;

// Most tests fill the fixture's `acc` or a local accumulator, convert it, and compare the pieces
// with a value worked out separately at `point`. The helpers below build the products and evaluate
// the term-by-term expansion, which serves as a second route to the same number.
class LinearQuadPieces : public conv_test::ConversionTree {
  protected:
    // The product stands for factor · (f·g + h), so the linear part h lies inside the factor. With
    // factor 2, f = x, g = y and h = x it is 2xy + 2x. An empty h adds nothing.
    static LinearProduct product(Linear f, Linear g, Linear h = Linear(), double factor = 1.0) {
        LinearProduct p;
        p.factor = factor;
        p.left = std::move(f);
        p.right = std::move(g);
        p.linear = std::move(h);
        return p;
    }
    // 0.5 z'Pz of the expansion's terms over the layout of `vars`, plus its
    // linear part, at the point.
    double expansionValue(double scale, const ProductAccumulator& a, const std::vector<kp::Var>& vars) {
        // The scale goes into the expansion, so its terms and its linear part already carry it.
        // The accumulator's own linear form is not part of the expansion, which is why it is
        // evaluated separately below and multiplied by the scale there.
        const kp::QuadExpansion e = kp::expandProducts(scale, a);
        std::vector<kp::MemoryRanges> layout;
        for (const kp::Var& v : vars) layout.push_back({v.memory(), v.ranges()});
        // The layout and the stacked point are both built from `vars` in the same order. The row
        // and column numbers of the triplets index z directly, so a different order in either one
        // would pair coefficients with the wrong elements.
        const std::vector<double> z = conv_test::stackedPoint(vars, point);
        double s =
            kp::lintest::evalForm(e.linear, point).a.at(0) + scale * kp::lintest::evalForm(a.linear, point).a.at(0);
        // The triplet vectors are fresh for each term, because the export appends to them.
        // Repeated positions need no merging, as every triplet adds its own share to the sum.
        for (const kp::QuadTerm& t : e.terms) {
            std::vector<int> rows, cols;
            std::vector<double> values;
            t.appendQTriplets(layout, rows, cols, values);
            for (std::size_t k = 0; k < values.size(); ++k)
                s += 0.5 * z[static_cast<std::size_t>(rows[k])] * values[k] * z[static_cast<std::size_t>(cols[k])];
        }
        return s;
    }
    // The cast is unchecked, so the node must be a variable node whose data holds a Var.
    const kp::Var& varOf(const ENode* n) const { return *static_cast<const kp::Var*>(n->data); }
    // Element k of a vector variable node as a 1 x 1 form.
    Linear elementOf(const ENode* x, std::uint64_t k) const {
        // The index range is half open: k = 3 gives {3, 4}, which is element 3 alone.
        return Linear(kp::Var(varOf(x).memory(), kp::IndexRangeList{{k, k + 1}}));
    }
};

TEST_F(LinearQuadPieces, AScalarFormBecomesOneIdentityPiecePerTermAndItsConstant) {
    ENode* x = variable(1, 1);
    ProductAccumulator a;
    a.linear.addVarTerm(2.0, varOf(x));
    a.linear.constant = 3.0;
    // The scale -1 reaches both parts of 2x + 3, so the piece carries -2 and the result's constant
    // is -3.
    const ConversionResult r = kp::buildQuadraticPieces(-1.0, a);
    ASSERT_EQ(r.functions.size(), 1u);
    const kp::BasicPFun* f = asBasic(r, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, kp::kIdentityKind);
    EXPECT_EQ(f->scale->at(0, 0), -2.0);
    EXPECT_TRUE(f->firstVar() == varOf(x));
    EXPECT_EQ(r.constant, -3.0);
}

// Two ways to end up without a function: a form that is only a constant, and a product with an
// empty factor.
TEST_F(LinearQuadPieces, FormsWithoutPiecesGiveOnlyTheirConstant) {
    struct Case {
        const char* name;
        double constant;
        bool zeroProduct;
        double want;
    };
    // In the second case the left factor is empty, so 2 · (0 · x) vanishes although the right
    // factor holds a variable. Neither a quadratic nor a piece with a zero coefficient may be left
    // behind.
    const Case cases[] = {{"constant 4", 4.0, false, 4.0}, {"empty product", 0.0, true, 0.0}};
    for (const Case& c : cases) {
        ProductAccumulator a;
        a.linear.constant = c.constant;
        if (c.zeroProduct) a.products.push_back(product(Linear(), Linear(varOf(variable(1, 1))), Linear(), 2.0));
        const ConversionResult r = kp::buildQuadraticPieces(1.0, a);
        EXPECT_TRUE(r.functions.empty()) << c.name;
        EXPECT_EQ(r.constant, c.want) << c.name;
    }
    // The same rule holds for the direct conversion of a linear form, which does not go through an
    // accumulator.
    const ConversionResult r = kp::linearToPieces(Linear(kp::makeCheckedScalarValue(4.0)));
    EXPECT_TRUE(r.functions.empty());
    EXPECT_EQ(r.constant, 4.0);
}

TEST_F(LinearQuadPieces, AProductWithALinearPartIsOneQuadraticOverTheStackedVariables) {
    // x * y + z + 1 over three scalars.
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* z = variable(1, 1);
    // The product has factor 1 and no linear part of its own; z and the constant 1 come from the
    // accumulator's linear form. The conversion must fold z into the quadratic's q and leave only
    // the constant outside.
    acc.products.push_back(product(Linear(varOf(x)), Linear(varOf(y))));
    acc.linear.addVarTerm(1.0, varOf(z));
    acc.linear.constant = 1.0;
    const ConversionResult r = kp::buildQuadraticPieces(1.0, acc);
    ASSERT_EQ(r.functions.size(), 1u);
    const kp::QuadPFun* f = asQuad(r, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->weight, 1.0);
    EXPECT_EQ(r.constant, 1.0);
    ASSERT_EQ(f->vars.size(), 3u);
    // The set sorts the variables by Var's own ordering, which need not be the order in which they
    // were created. The function must stack its variables in that same order.
    std::set<kp::Var> ordered{varOf(x), varOf(y), varOf(z)};
    std::size_t k = 0;
    for (const kp::Var& v : ordered) EXPECT_TRUE(f->vars[k++].memory() == v.memory()) << "storage order at " << k;
    // 0.5 s'Qs = x y and q'x = z, positions in storage order.
    const auto pos = [&](const ENode* n) {
        // Looks up where a variable landed in the stack, so that the coefficient checks do not
        // depend on the order of storage. A result of -1 means the variable is absent.
        for (std::size_t i = 0; i < f->vars.size(); ++i)
            if (f->vars[i].memory() == varOf(n).memory()) return static_cast<int>(i);
        return -1;
    };
    ASSERT_TRUE(f->Q && f->q);
    // The coefficient 1 of xy stands at both mirrored positions, since 0.5 · (1 · xy + 1 · yx) =
    // xy. The diagonal stays zero because no variable is squared.
    EXPECT_EQ(f->Q->at(pos(x), pos(y)), 1.0);
    EXPECT_EQ(f->Q->at(pos(y), pos(x)), 1.0);
    EXPECT_EQ(f->Q->at(pos(x), pos(x)), 0.0);
    EXPECT_EQ(f->q->at(0, pos(z)), 1.0);
    EXPECT_EQ(f->q->at(0, pos(x)), 0.0);
    EXPECT_NEAR(resultValue(r, point), accumulatorValue(), 1e-12);
}

// The two products use separate elements of one vector, x0·x1 - 2·x3·x4. They must share a single
// stacked variable that holds only the elements in use, so element 2 is left out and four rows
// remain.
TEST_F(LinearQuadPieces, ProductsOnOneVectorShareOneStackedVariable) {
    ENode* x = variable(5, -1);
    acc.products.push_back(product(elementOf(x, 0), elementOf(x, 1)));
    acc.products.push_back(product(elementOf(x, 3), elementOf(x, 4), Linear(), -2.0));
    const ConversionResult r = kp::buildQuadraticPieces(1.0, acc);
    const kp::QuadPFun* f = asQuad(r, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->vars.size(), 1u);
    EXPECT_EQ(f->vars[0].rows(), 4) << "elements 0, 1, 3 and 4";
    EXPECT_FALSE(f->q) << "no linear part";
    EXPECT_NEAR(resultValue(r, point), accumulatorValue(), 1e-12);
}

// xy - yx cancels only once both products are summed, since the factors come in opposite order.
// With no quadratic coefficient left, the result must fall back to identity pieces, here 5z,
// instead of a quadratic with a zero matrix.
TEST_F(LinearQuadPieces, CancellingProductsLeaveTheLinearPieces) {
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* z = variable(1, 1);
    acc.products.push_back(product(Linear(varOf(x)), Linear(varOf(y))));
    acc.products.push_back(product(Linear(varOf(y)), Linear(varOf(x)), Linear(), -1.0));
    acc.linear.addVarTerm(5.0, varOf(z));
    const ConversionResult r = kp::buildQuadraticPieces(1.0, acc);
    ASSERT_EQ(r.functions.size(), 1u);
    const kp::BasicPFun* f = asBasic(r, 0);
    ASSERT_NE(f, nullptr) << "an identity piece, not a quadratic";
    EXPECT_EQ(f->kind, kp::kIdentityKind);
    EXPECT_EQ(f->scale->at(0, 0), 5.0);
    EXPECT_TRUE(f->firstVar() == varOf(z));
    EXPECT_EQ(r.constant, 0.0);
}

// Checks the expansion by itself, before any matrix is assembled. The first product has an empty
// left factor and must give no term, which leaves one term for the second.
TEST_F(LinearQuadPieces, ExpansionSkipsEmptyProductsAndAppliesTheScale) {
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    acc.products.push_back(product(Linear(), Linear(varOf(y))));
    acc.products.push_back(product(Linear(varOf(x)), Linear(varOf(y)), Linear(varOf(x)), 2.0));
    const kp::QuadExpansion e = kp::expandProducts(-3.0, acc);
    ASSERT_EQ(e.terms.size(), 1u);
    // 2 x y, doubled for the 0.5 of the quadratic form, times -3.
    EXPECT_EQ(e.terms[0].scale, -12.0);
    // The product's linear part x takes the factor 2 and the scale -3 but not the doubling, which
    // belongs to the quadratic form alone: 2 · (-3) · x = -6x.
    EXPECT_NEAR(kp::lintest::evalForm(e.linear, point).a[0], -6.0 * point.at(varOf(x).memory().key)[0], 1e-12);
}

// Forms whose terms carry operands the expansion of whole terms misreads:
// a row of a matrix variable under a coefficient, and a transposed
// element-wise product (its operand then on the right of the variable).
TEST_F(LinearQuadPieces, RowsOfMatrixVariablesAndTransposedElementwiseTermsKeepTheirCoefficients) {
    // The operands are stored as functions so that each case creates its variables and constants
    // only when the loop reaches it.
    struct Case {
        const char* name;
        std::function<ENode*()> left, right;
    };
    const Case cases[] = {
        {"L * X times M * x",
         [&] {
             return op(kp::kOpMatMul, {constant(1, 2), variable(2, 2)});
         },
         [&] {
             return op(kp::kOpMatMul, {constant(2, 2), variable(2, 1)});
         }},
        {"(2 .* x .* D).T times y",
         [&] {
             return op(kp::kOpElemMulN, {num(2.0), variable(1, 2), constant(1, 2)});
         },
         [&] {
             return op(kp::kOpTranspose, {op(kp::kOpElemMulN, {num(2.0), variable(1, 2), constant(1, 2)})});
         }},
    };
    for (const Case& c : cases) {
        ENode* f = c.left();
        ENode* g = c.right();
        ProductAccumulator a;
        a.products.push_back(product(f->linearize(), g->linearize(), Linear(), 1.5));
        // The reference value comes from evaluating the two trees, not from their linear forms, so
        // a coefficient lost during linearization or conversion shows up as a difference. Both
        // cases multiply a 1 x 2 row by a 2 x 1 column.
        const double want = 1.5 * conv_test::innerProduct(eval(f), eval(g));
        const ConversionResult r = kp::buildQuadraticPieces(1.0, a);
        EXPECT_NE(asQuad(r, 0), nullptr) << c.name;
        EXPECT_NEAR(resultValue(r, point), want, 1e-10 * (1.0 + std::abs(want))) << c.name;
    }
}

// Random products of random affine rows and columns over vector and matrix
// variables (some shared between products, some sliced), with a random
// linear part: the one quadratic function plus the constant must give the
// scaled value of the trees at random points.
TEST_F(LinearQuadPieces, TheQuadraticFunctionEvaluatesToTheAccumulatorsValue) {
    for (int trial = 0; trial < 60; ++trial) {
        ENode* shared = variable(4, 3);
        ENode* column = variable(3, 1);
        ProductAccumulator a;
        double want = 0.0;
        // The number of products cycles through 1, 2, 3 and 4, so both single products and sums
        // that overlap on shared variables are covered.
        const int count = 1 + trial % 4;
        for (int p = 0; p < count; ++p) {
            // k is the inner dimension, from 1 to 3: a 1 x k row times a k x 1 column gives a
            // scalar.
            const int k = 1 + static_cast<int>(rng() % 3);
            ENode* left = affine(1, k, 2, false);
            ENode* right = affine(k, 1, 2, false);
            if (rng() % 2 == 0) {
                // Selects row 1 and columns 0 to k - 1 of the shared 4 x 3 matrix, a 1 x k slice
                // that fits the left factor. Several products can then refer to the same elements,
                // which must be merged in the stacked variables.
                kp::SliceRange rows;
                rows.push(1, 2);
                rows.push(0, k);
                left = op(kp::kOpAdd, {left, slice(shared, rows)});
            }
            // The shared column has three rows, so it can be subtracted only when k is 3.
            if (k == 3 && rng() % 2 == 0) right = op(kp::kOpSub, {right, column});
            ENode* linear = affine(1, 1, 2, false);
            // The factor is one of -1.5, -0.5, 0.5, 1.5 and 2.5. It is never zero, so no product
            // drops out because of its factor.
            const double factor = 0.5 + static_cast<double>(rng() % 5) - 2.0;
            a.products.push_back(product(left->linearize(), right->linearize(), linear->linearize(), factor));
            want += factor * (conv_test::innerProduct(eval(left), eval(right)) + eval(linear).a[0]);
        }
        // The sum over the shared matrix brings all twelve of its elements into the linear part,
        // including those that no product touches.
        ENode* rest = op(kp::kOpAdd, {op(kp::kOpSumAll, {shared}), affine(1, 1, 2, false)});
        a.linear = rest->linearize();
        want += eval(rest).a[0];
        const double scale = trial % 2 == 0 ? 1.0 : -1.5;
        const ConversionResult r = kp::buildQuadraticPieces(scale, a);
        // A trial whose random factors leave no quadratic part gives no such function; the
        // comparison with the expansion is then skipped, and the check of the value below still
        // applies.
        if (const kp::QuadPFun* f = asQuad(r, 0)) {
            // The term-by-term expansion, exported over the same stacked
            // layout, agrees with the assembled function.
            EXPECT_NEAR(expansionValue(scale, a, f->vars), scale * want, 1e-9 * (1.0 + std::abs(want)))
                << "trial " << trial;
        }
        // At most one quadratic may appear. When there is one, it must have absorbed the linear
        // part, so no identity piece may stand beside it.
        int quadratics = 0;
        for (std::size_t f = 0; f < r.functions.size(); ++f) quadratics += asQuad(r, f) != nullptr;
        EXPECT_LE(quadratics, 1) << "trial " << trial;
        if (quadratics == 1) {
            EXPECT_EQ(r.functions.size(), 1u) << "trial " << trial;
        }
        EXPECT_NEAR(resultValue(r, point), scale * want, 1e-9 * (1.0 + std::abs(want))) << "trial " << trial;
    }
}

// A form with more than one element is converted to the sum of its elements, so the reference is
// the element sum of the evaluated tree. The shapes run from 1 x 1 to 3 x 3.
TEST_F(LinearQuadPieces, IdentityPiecesSumTheElementsOfAnyForm) {
    for (int trial = 0; trial < 40; ++trial) {
        const int rows = 1 + static_cast<int>(rng() % 3), cols = 1 + static_cast<int>(rng() % 3);
        ENode* t = affine(rows, cols, 3, false);
        const ConversionResult r = kp::linearToPieces(t->linearize());
        for (const auto& f : r.functions) EXPECT_NE(dynamic_cast<const kp::BasicPFun*>(f.get()), nullptr);
        const double want = conv_test::elementSum(eval(t));
        EXPECT_NEAR(resultValue(r, point), want, 1e-9 * (1.0 + std::abs(want))) << text(t);
    }
}

TEST_F(LinearQuadPieces, ALargeSparseProductGivesTheMatrixOfItsCoefficientTriplets) {
    // 0.5 x'(Px) and -0.25 x'(Px) + x'x over 200 elements, P sparse with
    // three entries a row: Q is stored sparse and must be, to the bit and
    // in class, the matrix built from the triplets of every coefficient
    // pair (a repeated position summed in ascending order).
    const int n = 200;
    ENode* x = variable(n, -1);
    const kp::Var& xv = varOf(x);
    std::vector<int> pr, pc;
    std::vector<double> pv;
    for (int i = 0; i < n; ++i)
        for (int k : {i, (i * 7 + 3) % n, (i * 13 + 11) % n}) {
            // The three columns of a row can coincide: for i = 32 both 7i + 3 and 13i + 11 are 27
            // modulo 200. The same happens at i = 132, with column 127.
            pr.push_back(i);
            pc.push_back(k);
            pv.push_back(0.1 + static_cast<double>(rng() % 1000) / 997.0);
        }
    // Positions repeated within a row are left out of P.
    std::vector<int> r, c;
    std::vector<double> v;
    // The set keeps the first entry at each position and drops later ones, so P has no duplicates
    // and its triplets can be reused one by one for the expected matrix.
    std::set<std::pair<int, int>> seen;
    for (std::size_t e = 0; e < pv.size(); ++e)
        if (seen.insert({pr[e], pc[e]}).second) r.push_back(pr[e]), c.push_back(pc[e]), v.push_back(pv[e]);
    const kp::ValuePtr P = std::make_shared<trelm::sparse::COO<double>>(r, c, v);
    const Linear px(std::vector<kp::LinTerm>{kp::LinTerm(P, xv)});
    // The first two products share the form Px and differ only in their factor, so each position
    // of P receives two contributions. The third, x'x, adds to the diagonal.
    acc.products.push_back(product(Linear(xv), px, Linear(), 0.5));
    acc.products.push_back(product(Linear(xv), px, Linear(), -0.25));
    acc.products.push_back(product(Linear(xv), Linear(xv)));
    const ConversionResult result = kp::buildQuadraticPieces(1.0, acc);
    const kp::QuadPFun* f = asQuad(result, 0);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->vars.size(), 1u);
    ASSERT_EQ(f->vars[0].rows(), n) << "every element is used, in storage order";
    std::vector<int> qr, qc;
    std::vector<double> qv;
    // Adds value · x_a · x_b to the expected Q, allowing for the 0.5 in front of the form. Off the
    // diagonal the value goes to both mirrored positions; on it the value is doubled, so a
    // coefficient 1 on x_a² gives the entry 2.
    auto pair = [&](int a, int b, double value) {
        if (a == b) {
            qr.push_back(a), qc.push_back(a), qv.push_back(2.0 * value);
        } else {
            qr.push_back(a), qc.push_back(b), qv.push_back(value);
            qr.push_back(b), qc.push_back(a), qv.push_back(value);
        }
    };
    // The triplets follow the order of the three products. Floating-point sums depend on their
    // order, and the values are compared exactly below.
    for (const double factor : {0.5, -0.25})
        for (std::size_t e = 0; e < v.size(); ++e) pair(r[e], c[e], factor * 1.0 * v[e]);
    for (int i = 0; i < n; ++i) pair(i, i, 1.0);
    const trelm::MatrixPtr want = trelm::buildMatrixFromTriplets(qr, qc, qv, n, n);
    // Confirms that the expected matrix is itself sparse. Without this, the comparison of classes
    // below could also pass with two dense matrices.
    ASSERT_NE(dynamic_cast<const trelm::sparse::VecCSC<double>*>(want.get()), nullptr) << "Q is to be sparse";
    ASSERT_TRUE(f->Q);
    EXPECT_EQ(typeid(*f->Q), typeid(*want));
    EXPECT_EQ(f->Q->rows, n);
    EXPECT_EQ(f->Q->cols, n);
    std::vector<int> gotStarts, gotRows, wantStarts, wantRows;
    std::vector<double> gotValues, wantValues;
    // Both matrices are exported through the same call, and their starts, row numbers and values
    // are compared without a tolerance.
    f->Q->toCSC(gotStarts, gotRows, gotValues, trelm::kGeneralTag);
    want->toCSC(wantStarts, wantRows, wantValues, trelm::kGeneralTag);
    EXPECT_EQ(gotStarts, wantStarts);
    EXPECT_EQ(gotRows, wantRows);
    EXPECT_EQ(gotValues, wantValues);
    EXPECT_NEAR(resultValue(result, point), accumulatorValue(), 1e-9 * (1.0 + std::abs(accumulatorValue())));
}

}  // namespace
