// Model-side operations of the basic scalar function, checked against the
// function's own value: the linear form of an affine function evaluated at
// random points, and the fixed part plus the restricted function adding up
// to the whole value.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "runtime/Exception.h"
#include "tests/Model/ProximalLib/BasicPFunReference.h"

namespace {

using kp::BasicPFun;
using kp::IndexRangeList;
using kp::Linear;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using zorv_test::referenceH;

ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }

// A 1 x 1 parameter stands for all positions; anything else is read as a column with one row per
// position.
double elementOf(const kp::Value& v, int i) { return v.rows == 1 && v.cols == 1 ? v.at(0, 0) : v.at(i, 0); }

// The value of a 1 x 1 form over one n-element variable at x: its
// constant, its variable-less terms and its row-coefficient terms.
double evaluate(const Linear& form, const std::vector<double>& x) {
    EXPECT_EQ(form.rows(), 1);
    EXPECT_EQ(form.cols(), 1);
    double s = form.constant;
    for (const kp::LinTerm& t : form.terms) {
        const ValuePtr L = t.coefficientValue();
        if (!t.hasVar()) {
            EXPECT_TRUE(L->rows == 1 && L->cols == 1);
            s += L->at(0, 0);
            continue;
        }
        // The coefficient must be a row as wide as x, because it is multiplied with x position by
        // position. The term's variable is not looked at, so the form must be over a single
        // variable.
        EXPECT_EQ(L->rows, 1);
        EXPECT_EQ(L->cols, static_cast<int>(x.size()));
        for (int j = 0; j < L->cols; ++j) s += L->at(0, j) * x[static_cast<std::size_t>(j)];
    }
    return s;
}

// Computes weight * sum of c_i h(a_i x_i - b_i) from the parameters and the reference h, without
// calling the class's own evaluation. The length of x sets the number of elements and x is indexed
// by position, so this also works on a function whose fixed elements have been dropped.
double directValue(const BasicPFun& f, const std::vector<double>& x) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const int k = static_cast<int>(i);
        s += elementOf(*f.coef, k) * referenceH(f.kind, elementOf(*f.scale, k) * x[i] - elementOf(*f.offset, k));
    }
    return f.weight * s;
}

// The refusal depends on the parameters as well as the kind: the same abs is accepted in the next
// test once its scale is 0.
TEST(BasicToLinear, FunctionsThatAreNotAffineAreRefused) {
    BasicPFun f(kp::kAbsKind, Var(Memory("x", 1)));
    EXPECT_THROW(f.toLinear(), kp::OpMisMatchException);
}

TEST(BasicToLinear, WorkedForms) {
    // With scale 0 the variable drops out: 2 * |0 x + 3| = 6, a constant without terms.
    BasicPFun abs(kp::kAbsKind, Var(Memory("x", 1)));
    abs.setScaleValue(0.0);
    abs.setOffsetValue(-3.0);
    abs.setCoefValue(2.0);
    const Linear constant = abs.toLinear();
    EXPECT_TRUE(constant.terms.empty());
    EXPECT_EQ(constant.constant, 6.0);

    // 3 (2y - 1) = 6y - 3, which is -3 at 0 and 3 at 1.
    BasicPFun id(kp::kIdentityKind, Var(Memory("y", 1)));
    id.setScaleValue(2.0);
    id.setOffsetValue(1.0);
    id.setCoefValue(3.0);
    const Linear affine = id.toLinear();
    EXPECT_DOUBLE_EQ(evaluate(affine, {0.0}), -3.0);
    EXPECT_DOUBLE_EQ(evaluate(affine, {1.0}), 3.0);

    // The function sums over its elements, so a column scale has to come back as a single term
    // with the row [1 2 3].
    BasicPFun row(kp::kIdentityKind, Var(Memory("z", 3)));
    row.setScale(column({1, 2, 3}));
    const Linear r = row.toLinear();
    ASSERT_EQ(r.terms.size(), 1u);
    EXPECT_EQ(r.constant, 0.0);
    const ValuePtr L = r.terms[0].coefficientValue();
    ASSERT_EQ(L->cols, 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(L->at(0, j), j + 1.0);

    BasicPFun zero(kp::kZeroKind, Var(Memory("w", 2)));
    const Linear empty = zero.toLinear();
    EXPECT_TRUE(empty.terms.empty());
    EXPECT_EQ(empty.constant, 0.0);
}

TEST(BasicToLinear, TheFormHasTheFunctionsValueAtRandomPoints) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(-2.0, 2.0), pos(0.5, 2.0);
    struct Case {
        const char* what;
        int kind;
        bool zeroScale, scalarCoef, scalarOffset;
    };
    // Mixing columns with single numbers checks that a single number counts once for each element:
    // one c over a column b must give the constant -w c (b_0 + ... + b_3). With a = 0 even exp is
    // affine, its value being w times the sum of c_i exp(-b_i).
    const Case cases[] = {
        {"identity, columns", kp::kIdentityKind, false, false, false},
        {"identity, one c over a column b", kp::kIdentityKind, false, true, false},
        {"identity, a column c over one b", kp::kIdentityKind, false, false, true},
        {"exp with a = 0", kp::kExpKind, true, false, false},
        {"square with a = 0, one b", kp::kSquareKind, true, false, true},
        {"abs with a = 0, one c", kp::kAbsKind, true, true, false},
    };
    const int n = 4;
    for (const Case& c : cases)
        for (double w : {1.0, -0.5, 2.5}) {
            BasicPFun f(c.kind, Var(Memory("x", n)));
            std::vector<double> a(n), b(n), cc(n);
            for (int i = 0; i < n; ++i) {
                a[i] = u(gen);
                b[i] = u(gen);
                cc[i] = pos(gen);
            }
            if (c.zeroScale) f.setScaleValue(0.0);
            else f.setScale(column(a));
            if (c.scalarOffset) f.setOffsetValue(b[0]);
            else f.setOffset(column(b));
            if (c.scalarCoef) f.setCoefValue(cc[0]);
            else f.setCoef(column(cc));
            f.weight = w;
            const Linear form = f.toLinear();
            for (int trial = 0; trial < 3; ++trial) {
                std::vector<double> x(n);
                for (double& e : x) e = u(gen);
                const double want = directValue(f, x);
                EXPECT_NEAR(evaluate(form, x), want, 1e-12 * (1 + std::fabs(want))) << c.what << " w=" << w;
            }
        }
}

// ---- fixed elements ----

kp::FixedValueMap fixedOn(const Memory& m, std::unordered_map<int, double> values) {
    kp::FixedValueMap map;
    map[m] = std::move(values);
    return map;
}

TEST(BasicFixedElements, ValueAtFixedOfTheWorkedSquare) {
    const Memory m("x", 3);
    BasicPFun f(kp::kSquareKind, Var(m));
    f.setCoefValue(2.0);
    // 2 * (1/2 + 9/2) = 10: element 1 is not fixed and adds nothing.
    EXPECT_DOUBLE_EQ(f.valueAtFixed(fixedOn(m, {{0, 1.0}, {2, 3.0}})), 10.0);
    f.weight = 3.0;
    EXPECT_DOUBLE_EQ(f.valueAtFixed(fixedOn(m, {{0, 1.0}, {2, 3.0}})), 30.0);
    // Values fixed on another memory do not concern this function, so its fixed part is 0.
    EXPECT_EQ(f.valueAtFixed(fixedOn(Memory("y", 3), {{0, 1.0}})), 0.0);
}

TEST(BasicFixedElements, FixedPartPlusRestrictedFunctionIsTheWholeValue) {
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> u(-2.0, 2.0), pos(0.5, 2.0);
    const Memory m("x", 9);
    // The ranges are half open, giving seven positions; storage 0 and 4 belong to the memory but
    // not to x.
    const Var x(m, IndexRangeList{{1, 4}, {5, 9}});  // storage 1-3 and 5-8
    for (int kind : {kp::kLogisticKind, kp::kHuberKind, kp::kIdentityKind}) {
        BasicPFun f(kind, x);
        std::vector<double> a(7), b(7), c(7), p(7);
        for (int i = 0; i < 7; ++i) {
            a[i] = u(gen);
            b[i] = u(gen);
            c[i] = pos(gen);
            p[i] = u(gen);
        }
        f.setScale(column(a));
        f.setOffset(column(b));
        f.setCoef(column(c));
        f.weight = 1.3;
        // The whole value and the fixed part must both be taken before dropFixedElements, which
        // shrinks f and its parameter columns in place.
        const double whole = directValue(f, p);
        // Fix positions 0, 3, 4 and 6 (storage 1, 5, 6 and 8).
        const std::vector<int> fixedPos{0, 3, 4, 6}, freePos{1, 2, 5};
        const int storage[] = {1, 2, 3, 5, 6, 7, 8};
        std::unordered_map<int, double> values;
        for (int k : fixedPos) values[storage[k]] = p[k];
        const kp::FixedValueMap fixed = fixedOn(m, values);
        const double fixedPart = f.valueAtFixed(fixed);
        // False means that free elements remain.
        ASSERT_FALSE(f.dropFixedElements(fixed));
        // Storage 2, 3 and 7 are left, and the neighbours 2 and 3 must be merged into one range.
        EXPECT_EQ(f.vars[0].ranges(), (IndexRangeList{{2, 4}, {7, 8}}));
        std::vector<double> rest;
        for (int k : freePos) rest.push_back(p[k]);
        // The free values are packed to positions 0 to 2, so the sum comes out right only if the
        // scale, offset and coefficient columns were cut to the same rows.
        EXPECT_NEAR(fixedPart + directValue(f, rest), whole, 1e-12 * (1 + std::fabs(whole)))
            << kp::basicKindName(kind);
    }
}

TEST(BasicFixedElements, DropFixedElementsEdgeCases) {
    const Memory m("x", 3);
    BasicPFun f(kp::kSquareKind, Var(m));
    f.setCoef(column({1, 2, 3}));
    // When all elements are fixed the call returns true and leaves the variable at its 3 rows, so
    // the caller has to act on the result; the function does not become empty.
    EXPECT_TRUE(f.dropFixedElements(fixedOn(m, {{0, 1.0}, {1, 1.0}, {2, 1.0}})));
    EXPECT_EQ(f.vars[0].rows(), 3);
    EXPECT_FALSE(f.dropFixedElements(fixedOn(Memory("y", 3), {{0, 1.0}})));
    EXPECT_EQ(f.vars[0].rows(), 3);
    // The three calls share one f, and this one comes last because it changes it. Fixing the
    // middle element splits the range and keeps coefficients 1 and 3, while the 1 x 1 scale needs
    // no cutting.
    EXPECT_FALSE(f.dropFixedElements(fixedOn(m, {{1, 5.0}})));
    EXPECT_EQ(f.vars[0].ranges(), (IndexRangeList{{0, 1}, {2, 3}}));
    EXPECT_EQ(f.coef->rows, 2);
    EXPECT_EQ(f.coef->at(0, 0), 1.0);
    EXPECT_EQ(f.coef->at(1, 0), 3.0);
    EXPECT_TRUE(kp::isScalarParam(*f.scale));
}

// For the identity the offset only adds a constant to the value, so a minimiser does not move
// without it. For the square it shifts the argument: (x - 1)^2 / 2 and x^2 / 2 have different
// minimisers. After the drop a column offset is replaced by a single 0.
TEST(BasicModelOps, DropOffsetOnlyTouchesTheIdentityKind) {
    BasicPFun sq(kp::kSquareKind, Var(Memory("x", 1)));
    sq.setOffsetValue(1.0);
    sq.dropOffset();
    EXPECT_EQ(sq.offset->at(0, 0), 1.0);
    BasicPFun id(kp::kIdentityKind, Var(Memory("y", 2)));
    id.setOffset(column({1, 2}));
    id.dropOffset();
    EXPECT_TRUE(id.offset->isZero());
    EXPECT_TRUE(kp::isScalarParam(*id.offset));
}

// The 2 x 3 variable is kept, while the coefficient 4 and the weight 2 go back to 1.
TEST(BasicModelOps, MakeZeroPFunLikeKeepsOnlyTheVariable) {
    BasicPFun f(kp::kExpKind, Var(Memory("X", 6), 2, 3));
    f.setCoefValue(4.0);
    f.weight = 2.0;
    const BasicPFun z = kp::makeZeroPFunLike(f);
    EXPECT_EQ(z.kind, kp::kZeroKind);
    ASSERT_EQ(z.vars.size(), 1u);
    EXPECT_TRUE(z.vars[0] == f.vars[0]);
    EXPECT_EQ(z.coef->at(0, 0), 1.0);
    EXPECT_EQ(z.weight, 1.0);
    const ValuePtr one = kp::makeCheckedScalarValue(1.0);
    // Selecting from a 1 x 1 value returns the same object, not a column of three copies, so a
    // parameter that is one number stays one number.
    EXPECT_EQ(kp::selectElements(one, {0, 0, 0}).get(), one.get());
}

}  // namespace
