// Value, per-element-step, subgradient and one-element operators of the
// basic scalar function, each checked against the function it belongs to:
// values against the element functions written out independently, the
// per-element proximal steps against a brute-force minimisation, the
// subgradients against numeric derivatives and the worked kink cases.
#include "Model/ZORV/ProximalLib/BasicPFunValueOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "tests/Model/ProximalLib/BasicPFunReference.h"

namespace {

using kp::BasicPFun;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using zorv_test::referenceH;

constexpr double kInf = std::numeric_limits<double>::infinity();

ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }

BasicPFun on(int kind, int n) { return BasicPFun(kind, Var(Memory("x", n))); }

// Builds f(x) = w * c * h(a x - b) on one element, so that a table row can state its expected
// number directly.
BasicPFun scalarFunction(int kind, double a, double b, double c, double w = 1.0) {
    BasicPFun f = on(kind, 1);
    f.setScaleValue(a);
    f.setOffsetValue(b);
    f.setCoefValue(c);
    f.weight = w;
    return f;
}

// A function of `kind` on n elements with random a (away from 0), b and c
// (positive), as columns.
struct RandomFunction {
    BasicPFun f;
    // Plain copies of the parameters, so that the reference sum does not read them back through
    // the function under test.
    std::vector<double> a, b, c;
};

RandomFunction randomFunction(int kind, int n, double w, std::mt19937& gen) {
    // Magnitudes of at least 0.5 keep the division by a in pointInside well scaled. Positive
    // coefficients keep the indicator kinds valid and, with a positive weight, the convex kinds
    // convex.
    std::uniform_real_distribution<double> mag(0.5, 2.0), off(-1.0, 1.0);
    std::bernoulli_distribution sign(0.5);
    RandomFunction r{on(kind, n), {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        r.a.push_back(sign(gen) ? mag(gen) : -mag(gen));
        r.b.push_back(off(gen));
        r.c.push_back(mag(gen));
    }
    r.f.setScale(column(r.a));
    r.f.setOffset(column(r.b));
    r.f.setCoef(column(r.c));
    r.f.weight = w;
    return r;
}

double referenceValue(const RandomFunction& r, const std::vector<double>& x) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += r.c[i] * referenceH(r.f.kind, r.a[i] * x[i] - r.b[i]);
    return r.f.weight * s;
}

// A point where every element's v = a x - b lies inside the kind's domain
// (for the indicators inside their sets).
std::vector<double> pointInside(const RandomFunction& r, std::mt19937& gen) {
    std::uniform_real_distribution<double> any(-2.0, 2.0), unit(0.05, 0.95), pos(0.1, 3.0);
    std::vector<double> x;
    for (std::size_t i = 0; i < r.a.size(); ++i) {
        double v = any(gen);
        switch (r.f.kind) {
            case kp::kIndBox01Kind: v = unit(gen); break;
            // The reference accepts |v| up to 1e-6 for this kind, which absorbs the rounding in a
            // * x - b once x has been computed from v = 0.
            case kp::kIndEq0Kind: v = 0.0; break;
            case kp::kIndGe0Kind: case kp::kNegEntrKind: case kp::kNegLogKind: case kp::kReciprKind: v = pos(gen); break;
            case kp::kIndLe0Kind: v = -pos(gen); break;
            default: break;
        }
        x.push_back((v + r.b[i]) / r.a[i]);
    }
    return x;
}

// The 1 in the denominator makes this an absolute error near zero. Both arguments must be finite:
// two infinities give NaN, and EXPECT_LT fails on that.
double relativeGap(double got, double want) { return std::fabs(got - want) / (1.0 + std::fabs(want)); }

// ---- value operators ----

TEST(BasicValueOp, EveryKindGivesTheWeightedSumOfItsElementValues) {
    std::mt19937 gen(11);
    for (int kind = 0; kind < kp::kBasicKindCount; ++kind)
        for (double w : {1.0, 0.7, 2.5}) {
            RandomFunction r = randomFunction(kind, 5, w, gen);
            const kp::ValueOp op = r.f.valueOp();
            const kp::ValueOpF opF = r.f.valueOpF();
            ASSERT_TRUE(op && opF) << kind;
            for (int trial = 0; trial < 4; ++trial) {
                const std::vector<double> x = pointInside(r, gen);
                // The identity kind's value leaves out its constant part,
                // which affineConstant carries.
                const double constant = kind == kp::kIdentityKind ? r.f.affineConstant() : 0.0;
                const double want = referenceValue(r, x);
                EXPECT_LT(relativeGap(op(x.data()) + constant, want), 1e-12) << kp::basicKindName(kind) << " w=" << w;
                const std::vector<float> xf(x.begin(), x.end());
                std::vector<double> xr(xf.begin(), xf.end());
                // Rounding x to float moves the point, so the expected value is recomputed in
                // double at the rounded point. Measured against `want`, the float operator would
                // be charged for the rounding of its input.
                const double wantF = referenceValue(r, xr);
                EXPECT_LT(relativeGap(opF(xf.data()) + constant, wantF), 2e-5) << kp::basicKindName(kind);
            }
        }
}

TEST(BasicValueOp, IndicatorsAreInfiniteOutsideTheirSets) {
    struct Case {
        int kind;
        double v;
    };
    // Most points lie just past an edge. indEq0 has a tolerance of 1e-6, so 1.1e-6 is already
    // outside, whereas for indGe0 and indLe0 a step of 1e-9 to the wrong side is enough. negLog is
    // infinite at v = 0 itself.
    const Case cases[] = {{kp::kIndBox01Kind, 1.5}, {kp::kIndBox01Kind, -0.1}, {kp::kIndEq0Kind, 1.1e-6},
                          {kp::kIndGe0Kind, -1e-9}, {kp::kIndLe0Kind, 1e-9},     {kp::kNegLogKind, 0.0}};
    for (const Case& c : cases) {
        BasicPFun f = scalarFunction(c.kind, 2.0, 1.0, 1.0, 3.0);
        const double x = (c.v + 1.0) / 2.0;
        EXPECT_EQ(f.valueOp()(&x), kInf) << kp::basicKindName(c.kind) << " v=" << c.v;
    }
    // With c = 0 the per-kind form gives 0 * infinity; the slot takes the
    // affine form for a zero c, which is 0.
    BasicPFun box = scalarFunction(kp::kIndBox01Kind, 1.0, 0.0, 0.0);
    const double x = 1.5;
    EXPECT_TRUE(std::isnan(kp::makeBasicValueOp(1.0, box)(&x)));
    EXPECT_EQ(box.valueOp()(&x), 0.0);
}

TEST(BasicValueOp, ReciprocalAtZeroIsTheLargeSentinelTimesWeightAndCoefficient) {
    BasicPFun f = scalarFunction(kp::kReciprKind, 1.0, 2.0, 3.0, 0.5);
    const double x = 2.0;  // v = 0
    EXPECT_DOUBLE_EQ(f.valueOp()(&x), 0.5 * 3.0 * 1e30);
}

TEST(BasicValueOp, AffineFormReadsTheWeightAtEveryCallAndLeavesOutTheConstant) {
    BasicPFun f = scalarFunction(kp::kIdentityKind, 2.0, 5.0, 3.0, 0.5);
    const kp::ValueOp op = f.valueOp();
    const double x = 4.0;
    // Scale times coefficient is 6, so the value at x = 4 is 12. The offset would add -0.5 * 3 * 5
    // = -7.5, the part that affineConstant reports instead.
    EXPECT_DOUBLE_EQ(op(&x), 0.5 * 6.0 * 4.0);
    f.weight = 2.0;
    // The operator was built while the weight was 0.5 and now gives 48, so it holds no snapshot of
    // the weight.
    EXPECT_DOUBLE_EQ(op(&x), 2.0 * 6.0 * 4.0);
}

TEST(BasicValueOp, ZeroFunctionsAndZeroScalesGiveZero) {
    // maxPos0(0 x - 2) is 0 everywhere: the zero form, whatever the weight.
    BasicPFun zero = scalarFunction(kp::kMaxPos0Kind, 0.0, 2.0, 1.0, 7.0);
    ASSERT_TRUE(zero.isZero());
    // exp(0 x - 1) is a constant, which the value leaves out (toLinear
    // carries it).
    BasicPFun constant = scalarFunction(kp::kExpKind, 0.0, 1.0, 1.0);
    ASSERT_FALSE(constant.isZero());
    for (double x : {-3.0, 0.0, 5.0}) {
        EXPECT_EQ(zero.valueOp()(&x), 0.0);
        // The temporary vector lives until the end of the full expression, so the pointer from
        // data() stays valid during the call.
        EXPECT_EQ(zero.valueOpF()(std::vector<float>{static_cast<float>(x)}.data()), 0.0f);
        EXPECT_EQ(constant.valueOp()(&x), 0.0);
    }
}

TEST(BasicValueOp, MissingParametersAreReadAsTheFunctionAtZero) {
    BasicPFun f = scalarFunction(kp::kExpKind, 1.0, 1.0, 2.0, 3.0);
    // A null scale counts as a = 0, so x = 10 has no influence: v = 0 - 1 = -1, and the value is 3
    // * 2 * exp(-1).
    f.scale = nullptr;
    const double x = 10.0;
    EXPECT_DOUBLE_EQ(f.scalarValueOp()(x), 3.0 * 2.0 * std::exp(-1.0));
    f.coef = nullptr;
    EXPECT_EQ(f.valueOp()(&x), 0.0);
}

TEST(BasicValueOp, SinglePrecisionKeepsARunningSingleTotal) {
    const int n = 101;
    BasicPFun f = on(kp::kAbsKind, n);
    std::vector<float> x(n, 1.0f);
    // The large element has to come first. Neighbouring floats near 1e8 are 8 apart, so each later
    // 1 is rounded away; with the ones in front they would reach 100 before meeting 1e8 and would
    // show in the total.
    x[0] = 1e8f;
    // In float 1e8 + 1 is 1e8 again; a double total would give 1e8 + 100.
    EXPECT_EQ(f.valueOpF()(x.data()), 1e8f);
    std::vector<double> xd(x.begin(), x.end());
    EXPECT_EQ(f.valueOp()(xd.data()), 1e8 + 100);
}

TEST(BasicValueOp, UnknownKindsGiveNoOperators) {
    BasicPFun f = on(17, 2);
    EXPECT_FALSE(f.valueOp());
    EXPECT_FALSE(f.valueOpF());
    EXPECT_FALSE(f.batchProxOp());
    EXPECT_FALSE(f.batchProxOpF());
    EXPECT_FALSE(f.subgradOp());
    // Using the one-element form of an unknown kind ends in an empty std::function being called,
    // so the error surfaces as an exception and not as a number.
    EXPECT_THROW(f.scalarValueOp()(1.0), std::bad_function_call);
}

// ---- per-element proximal steps ----

TEST(BasicBatchProxOp, EveryConvexElementMinimisesItsOwnProximalObjective) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> step(0.1, 2.0), start(-3.0, 3.0);
    for (int kind = 0; kind < kp::kBasicKindCount; ++kind) {
        if (kind == kp::kMinNeg0Kind) continue;  // concave: checked by the worked cases
        RandomFunction r = randomFunction(kind, 6, 1.5, gen);
        std::vector<double> t, x0;
        for (int i = 0; i < 6; ++i) {
            t.push_back(step(gen));
            x0.push_back(start(gen));
        }
        // The operator overwrites x in place, so the start x0 is kept for the objective below.
        std::vector<double> x = x0;
        r.f.batchProxOp()(t.data(), x.data());
        std::vector<float> tf(t.begin(), t.end()), xf(x0.begin(), x0.end());
        r.f.batchProxOpF()(tf.data(), xf.data());
        for (int i = 0; i < 6; ++i) {
            // The objective of one element is 1.5 * c * h(a u - b) plus the squared distance from
            // the start over twice the step. Each element has its own step, so each can be
            // minimised separately.
            auto F = [&](double u) {
                // The entropy's proximal rule works on its domain v >= 0
                // (its value reads v log v as 0 below it).
                const double v = r.a[i] * u - r.b[i];
                const double h = kind == kp::kNegEntrKind && v < 0 ? kInf : referenceH(kind, v);
                return 1.5 * r.c[i] * h + (u - x0[i]) * (u - x0[i]) / (2 * t[i]);
            };
            const double best = zorv_test::bruteForceArgmin(F, x0[i] - 30, x0[i] + 30);
            // Objective values are compared, not positions: around a flat minimum two points can
            // differ visibly while their values agree. The check is one-sided because the operator
            // may do better than the search.
            EXPECT_LE(F(x[i]), F(best) + 1e-9 * (1 + std::fabs(F(best))))
                << kp::basicKindName(kind) << " element " << i << " x0=" << x0[i] << " got " << x[i]
                << " brute force " << best;
            EXPECT_NEAR(xf[i], x[i], 2e-4 * (1 + std::fabs(x[i]))) << kp::basicKindName(kind) << " (float)";
        }
    }
}

TEST(BasicBatchProxOp, WorkedElementsAndElementsThatKeepTheirValue) {
    struct Case {
        const char* what;
        int kind;
        double a, b, c, w, t, x, expected;
    };
    // For the first row, weight times step is 1, so x = 3 / (1 + 1) = 1.5. A zero coefficient,
    // scale, weight or step leaves the 3 in place. In the minNeg0 row, staying at 0.5 and moving
    // to -0.5 both give the objective 0, and the tie goes to -0.5. For indEq0 the start 7 does not
    // matter: 2x - 1 = 0 gives 0.5.
    const Case cases[] = {
        {"square, weight 2, step 0.5", kp::kSquareKind, 1, 0, 1, 2, 0.5, 3, 1.5},
        {"zero coefficient", kp::kSquareKind, 1, 0, 0, 1, 1, 3, 3},
        {"zero scale", kp::kAbsKind, 0, 1, 1, 1, 1, 3, 3},
        // -|u| + (u - 3)^2 / 2: the candidate 4 beats the kink 0.
        {"negative coefficient minimises", kp::kAbsKind, 1, 0, -1, 1, 1, 3, 4},
        {"zero weight", kp::kNegEntrKind, 1, 0, 1, 0, 1, 3, 3},
        // -u^2 / 2 + (u - 3)^2 / 2 = 4.5 - 3u has no minimum.
        {"negative weight without a minimum", kp::kSquareKind, 1, 0, 1, -1, 1, 3,
         std::numeric_limits<double>::infinity()},
        {"zero step", kp::kNegEntrKind, 1, 0, 1, 1, 0, 3, 3},
        {"minNeg0 boundary takes v - tau", kp::kMinNeg0Kind, 1, 0, 1, 1, 1, 0.5, -0.5},
        {"indEq0 moves to b / a", kp::kIndEq0Kind, 2, 1, 1, 1, 1, 7, 0.5},
    };
    for (const Case& c : cases) {
        BasicPFun f = scalarFunction(c.kind, c.a, c.b, c.c, c.w);
        double x = c.x;
        f.batchProxOp()(&c.t, &x);
        EXPECT_DOUBLE_EQ(x, c.expected) << c.what;
        float xf = static_cast<float>(c.x), tf = static_cast<float>(c.t);
        f.batchProxOpF()(&tf, &xf);
        EXPECT_FLOAT_EQ(xf, static_cast<float>(c.expected)) << c.what << " (float)";
    }
}

TEST(BasicBatchProxOp, TakesTheCoefficientsAtBuildAndTheOffsetAtEveryCall) {
    BasicPFun f = scalarFunction(kp::kSquareKind, 1.0, 0.0, 1.0);
    auto b = std::make_shared<kp::ScalarValue>(0.0);
    b->constant = true;
    f.offset = b;
    const kp::BatchProxOp op = f.batchProxOp();
    // Had the operator seen this coefficient, x would end at 1 + 2 / 101 instead of 2. Had it
    // copied the offset while that was 0, x would end at 1.5.
    f.setCoefValue(100.0);  // not seen by the operator
    b->value = 1.0;         // seen: the offset is shared
    const double t = 1.0;
    double x = 3.0;
    op(&t, &x);
    // v = 2 -> v / 2 = 1 -> x = 1 + 1.
    EXPECT_DOUBLE_EQ(x, 2.0);
}

// ---- subgradients ----

TEST(BasicSubgradOp, SmoothKindsGiveTheDerivativeOfTheWeightedElement) {
    std::mt19937 gen(3);
    const int kinds[] = {kp::kExpKind,      kp::kHuberKind,  kp::kSquaredHingeKind, kp::kIdentityKind,
                         kp::kLogisticKind, kp::kNegEntrKind, kp::kNegLogKind,       kp::kReciprKind,
                         kp::kSquareKind,   kp::kZeroKind};
    std::uniform_real_distribution<double> mag(0.5, 2.0), v(0.2, 3.0);
    for (int kind : kinds)
        for (double sgn : {1.0, -1.0}) {
            // Both signs of a are tried because the chain rule brings in a as a factor, and a lost
            // sign would go unnoticed with positive scales alone.
            const double a = sgn * mag(gen), b = 0.3, c = mag(gen), w = 1.7;
            BasicPFun f = scalarFunction(kind, a, b, c, w);
            const double x = (v(gen) + b) / a;  // v > 0 keeps the log kinds in their domain
            const double h = 1e-6;
            auto g = [&](double u) { return w * c * referenceH(kind, a * u - b); };
            // A central difference. It moves v by at most 2e-6 to either side, and v starts at 0.2
            // or more, so the log and reciprocal kinds stay in their domain.
            const double numeric = (g(x + h) - g(x - h)) / (2 * h);
            // The first argument, 123, must have no effect: where the derivative is unique there
            // is nothing to choose between.
            EXPECT_NEAR(f.subgradOp()(123.0, x), numeric, 1e-5 * (1 + std::fabs(numeric))) << kp::basicKindName(kind);
            EXPECT_NEAR(f.subgradOpF()(123.0f, static_cast<float>(x)), numeric, 1e-3 * (1 + std::fabs(numeric)))
                << kp::basicKindName(kind) << " (float)";
        }
}

TEST(BasicSubgradOp, AtKinksAndOnIndicatorBoundariesItIsTheSubgradientNearestToY) {
    struct Case {
        const char* what;
        int kind;
        double a, b, c, w, y, x, expected;
    };
    // At its kink abs has the subgradients from -|k| to |k| with k = w * c * a. For c = 2, y = 1.5
    // is returned as it is and y = 5 is cut to 2; with a = -2 and c = 1.5 the bound is 3. For
    // maxPos0 the range is 0 to 1, so y = -1 becomes 0. For indGe0 outside its set the range is
    // everything up to 0: y = -5 passes and y = 5 becomes 0. Strictly inside a set the answer is
    // 0.
    const Case cases[] = {
        {"abs right", kp::kAbsKind, 1, 0, 2, 1, 9, 1, 2},
        {"abs left", kp::kAbsKind, 1, 0, 2, 1, 9, -1, -2},
        {"abs kink inside", kp::kAbsKind, 1, 0, 2, 1, 1.5, 0, 1.5},
        {"abs kink clamped", kp::kAbsKind, 1, 0, 2, 1, 5, 0, 2},
        {"abs kink, negative k", kp::kAbsKind, -2, 0, 1.5, 1, 10, 0, 3},
        {"abs weight 3", kp::kAbsKind, 1, 0, 1, 3, 0, 1, 3},
        {"indEq0 is y", kp::kIndEq0Kind, 2, 1, 1, 1, -4.25, 3, -4.25},
        {"indGe0 outside, y below", kp::kIndGe0Kind, 1, 0, 1, 1, -5, -1, -5},
        {"indGe0 outside, y above", kp::kIndGe0Kind, 1, 0, 1, 1, 5, -1, 0},
        {"indGe0 inside", kp::kIndGe0Kind, 1, 0, 1, 1, -5, 1, 0},
        {"indLe0 boundary", kp::kIndLe0Kind, 1, 0, 1, 1, 5, 0, 5},
        {"indBox01 below", kp::kIndBox01Kind, 1, 0, 1, 1, -2, 0, -2},
        {"indBox01 above", kp::kIndBox01Kind, 1, 0, 1, 1, 2, 1, 2},
        {"indBox01 inside", kp::kIndBox01Kind, 1, 0, 1, 1, 2, 0.5, 0},
        {"maxPos0 kink", kp::kMaxPos0Kind, 1, 0, 1, 1, 0.25, 0, 0.25},
        {"maxPos0 kink clamped", kp::kMaxPos0Kind, 1, 0, 1, 1, -1, 0, 0},
        {"minNeg0 left", kp::kMinNeg0Kind, 1, 0, 1, 1, 0, -1, 1},
        {"recipr at 2", kp::kReciprKind, 1, 0, 1, 1, 0, 2, -0.25},
        {"negEntr at 1", kp::kNegEntrKind, 1, 0, 1, 1, 0, 1, 1},
        {"squaredHinge at 0", kp::kSquaredHingeKind, 1, 0, 1, 1, 0, 0, -2},
        {"zero scale", kp::kExpKind, 0, 0, 1, 1, 7, 3, 0},
        {"zero coefficient", kp::kAbsKind, 1, 0, 0, 1, 7, 3, 0},
    };
    for (const Case& c : cases) {
        const BasicPFun f = scalarFunction(c.kind, c.a, c.b, c.c, c.w);
        EXPECT_DOUBLE_EQ(f.subgradOp()(c.y, c.x), c.expected) << c.what;
        EXPECT_FLOAT_EQ(f.subgradOpF()(static_cast<float>(c.y), static_cast<float>(c.x)),
                        static_cast<float>(c.expected))
            << c.what << " (float)";
    }
}

TEST(BasicSubgradOp, CopiesItsNumbersWhenBuilt) {
    BasicPFun f = scalarFunction(kp::kSquareKind, 1.0, 0.0, 2.0);
    const kp::SubgradOp op = f.subgradOp();
    f.setCoefValue(5.0);
    f.weight = 9.0;
    // The derivative of 2 * x^2 / 2 at x = 3 is 6; the new coefficient 5 and weight 9 would give
    // 135. The affine value operator differs here, since it follows later changes of the weight.
    EXPECT_DOUBLE_EQ(op(0.0, 3.0), 6.0);
}

// ---- one-element wrappers ----

TEST(BasicScalarOps, WrapTheValueAndProximalOperatorsOfAOneElementFunction) {
    BasicPFun f = scalarFunction(kp::kSquareKind, 1.0, 0.0, 1.0);
    // The arguments are the step and then the point: 4 / (1 + 1) = 2. The value operator below
    // takes just the point and gives 4 * 4 / 2 = 8.
    EXPECT_DOUBLE_EQ(f.scalarProxOp()(1.0, 4.0), 2.0);
    EXPECT_DOUBLE_EQ(f.scalarValueOp()(4.0), 8.0);
    EXPECT_FLOAT_EQ(f.scalarProxOpF()(1.0f, 4.0f), 2.0f);
    EXPECT_FLOAT_EQ(f.scalarValueOpF()(4.0f), 8.0f);
}

}  // namespace
