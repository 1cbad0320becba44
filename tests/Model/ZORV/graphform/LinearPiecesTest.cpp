// Dropping zero pieces and folding two linear pieces on one variable.
#include "Model/ZORV/graphform/LinearPieces.h"

#include <gtest/gtest.h>

#include <functional>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"

namespace {

using kp::BasicPFun;
using kp::Memory;
using kp::ProximalFunctionPtr;
using kp::Var;

ProximalFunctionPtr basic(int kind, const Var& x) { return std::make_shared<BasicPFun>(kind, x); }

// Builds an identity piece with one coefficient per element: c becomes a single column, so its
// length has to match the elements of x, as {1, 2, 3, 4} does for a 2 x 2 variable.
ProximalFunctionPtr linear(const Var& x, std::vector<double> c, double weight = 1.0) {
    auto f = std::make_shared<BasicPFun>(kp::kIdentityKind, x);
    f->setCoef(kp::makeOneColMatrixValue(std::move(c)));
    f->weight = weight;
    return f;
}

TEST(LinearPieces, ZeroBasicPiecesMoveBehindTheOthersWhoseOrderIsKept) {
    const Var x(Memory("x", 2));
    auto zeroScale = std::make_shared<BasicPFun>(kp::kAbsKind, x);
    zeroScale->setScaleValue(0.0);  // |0*x - 0| is zero everywhere
    std::vector<ProximalFunctionPtr> pieces = {
        basic(kp::kZeroKind, x), linear(x, {1, 2}), zeroScale, std::make_shared<kp::L1Norm>(1.0, x),
        basic(kp::kZeroKind, x), basic(kp::kAbsKind, x)};
    // Addresses are noted before the call, while the indices still hold. Moving shared pointers
    // does not move the objects, so the pieces can be recognised afterwards, and in their old
    // order.
    const std::vector<kp::ProximalFunction*> keep = {pieces[1].get(), pieces[3].get(), pieces[5].get()};

    // The returned iterator marks where the zero pieces begin, so erasing from there to the end
    // drops three of the six.
    pieces.erase(kp::removeZeroBasicPieces(pieces.begin(), pieces.end()), pieces.end());
    ASSERT_EQ(pieces.size(), keep.size());
    for (std::size_t i = 0; i < keep.size(); ++i) EXPECT_EQ(pieces[i].get(), keep[i]) << i;
}

TEST(LinearPieces, OnlyTwoOffsetFreeIdentityPiecesOnEqualVariablesFormALinearPair) {
    const Memory m("x", 4);
    // The first case below builds a second Var from m with the same shape, so a match has to come
    // from what the variables refer to, not from sharing one Var object.
    const Var x(m, 2, 2);
    const Var y(Memory("y", 4), 2, 2);
    auto withOffset = std::make_shared<BasicPFun>(kp::kIdentityKind, x);
    withOffset->setOffsetValue(2.0);
    auto nullOffset = std::make_shared<BasicPFun>(kp::kIdentityKind, x);
    // A null pointer counts as no offset here, so the pair check must not read a value through it.
    nullOffset->offset = nullptr;
    struct Case {
        const char* what;
        ProximalFunctionPtr a, b;
        bool pair;
    };
    const Case cases[] = {
        {"same variable", basic(kp::kIdentityKind, x), linear(Var(m, 2, 2), {1, 2, 3, 4}), true},
        {"an empty offset pointer", nullOffset, basic(kp::kIdentityKind, x), true},
        {"different storages", basic(kp::kIdentityKind, x), basic(kp::kIdentityKind, y), false},
        {"different parts of one storage", basic(kp::kIdentityKind, x.colAt(0)),
         basic(kp::kIdentityKind, x.colAt(1)), false},
        {"an offset", basic(kp::kIdentityKind, x), withOffset, false},
        {"a non-identity kind", basic(kp::kIdentityKind, x), basic(kp::kAbsKind, x), false},
        {"a piece of another class", basic(kp::kIdentityKind, x), std::make_shared<kp::L1Norm>(1.0, x), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::isLinearPairOnSameVar(c.a, c.b), c.pair) << c.what;
        // The relation has to be symmetric: swapped, the offset or the foreign class turns up in
        // the other argument and must be noticed there too.
        EXPECT_EQ(kp::isLinearPairOnSameVar(c.b, c.a), c.pair) << c.what << " (swapped)";
    }
}

// w * sum_i c_i * a_i * x_i straight from the piece's parameters (no
// offset in these pieces).
double valueAt(const ProximalFunctionPtr& f, const std::vector<double>& x) {
    // The cast to a reference throws std::bad_cast for a piece of another class, so only BasicPFun
    // pieces may be passed.
    const auto& b = dynamic_cast<const BasicPFun&>(*f);
    // A scalar parameter holds for every element, so entry (0, 0) is read whatever i is; otherwise
    // the parameter is a column read at row i.
    const auto element = [](const kp::Value& v, std::size_t i) {
        return kp::isScalarParam(v) ? v.at(0, 0) : v.at(static_cast<int>(i), 0);
    };
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += element(*b.coef, i) * element(*b.scale, i) * x[i];
    return b.weight * sum;
}

TEST(LinearPieces, AMergedPairHasTheSumOfTheTwoValuesEverywhere) {
    const Memory m("x", 3);
    struct Case {
        const char* what;
        ProximalFunctionPtr a, b;
    };
    // This piece is 3 * 0.5 * (-2) = -3 times the sum of the elements: at (0.3, -1.7, 2.5), whose
    // sum is 1.1, valueAt gives -3.3.
    auto scaled = std::make_shared<BasicPFun>(kp::kIdentityKind, Var(m));
    scaled->setScaleValue(-2.0);
    scaled->setCoefValue(0.5);
    scaled->weight = 3.0;
    const Case cases[] = {
        {"per-element coefficients", linear(Var(m), {1, -2, 3}), linear(Var(m), {0.5, 0.5, 4}, 2.0)},
        {"scalar parameters and a weight", scaled, basic(kp::kIdentityKind, Var(m))},
        {"coefficients cancelling to zero", linear(Var(m), {1, 2, 3}), linear(Var(m), {-1, -2, -3})},
    };
    // A linear function without an offset is fixed by its values at the unit vectors, so the first
    // three points test one merged coefficient each.
    const std::vector<std::vector<double>> points = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, -1.7, 2.5}};
    for (const Case& c : cases) {
        // The merge replaces both pointers it is given, so it gets copies; c.a and c.b keep the
        // original pieces for the comparisons below.
        ProximalFunctionPtr a = c.a, b = c.b;
        std::vector<double> expected;
        for (const auto& p : points) expected.push_back(valueAt(c.a, p) + valueAt(c.b, p));

        kp::mergeLinearPair(a, b);
        ASSERT_NE(a.get(), c.a.get()) << c.what;
        const auto* merged = dynamic_cast<const BasicPFun*>(a.get());
        const auto* zero = dynamic_cast<const BasicPFun*>(b.get());
        ASSERT_TRUE(merged && zero) << c.what;
        EXPECT_EQ(merged->kind, kp::kIdentityKind) << c.what;
        EXPECT_TRUE(merged->firstVar() == Var(m)) << c.what;
        EXPECT_EQ(zero->kind, kp::kZeroKind) << c.what;
        EXPECT_TRUE(zero->isZero()) << c.what;
        for (std::size_t k = 0; k < points.size(); ++k)
            EXPECT_NEAR(valueAt(a, points[k]), expected[k], 1e-12) << c.what << " point " << k;
        // The pieces handed in are left as they were.
        EXPECT_EQ(dynamic_cast<const BasicPFun*>(c.b.get())->kind, kp::kIdentityKind) << c.what;
        // A tolerance of zero asks for the identical double, which holds because the same
        // arithmetic runs again on unchanged parameters.
        EXPECT_NEAR(valueAt(c.a, points[3]) + valueAt(c.b, points[3]), expected[3], 0.0) << c.what;
    }
}

}  // namespace
