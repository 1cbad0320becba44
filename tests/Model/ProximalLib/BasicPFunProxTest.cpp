// Proximal maps of the basic scalar function: the worked values, what the
// operator captures, the guarded elements, and a property test over all
// seventeen kinds in both precisions against a brute-force minimisation of
//     w c h(a u - b) + (u - x)^2 / (2t).
#include "Model/ZORV/ProximalLib/BasicPFunProx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace {

using kp::BasicPFun;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }

BasicPFun on(int kind, int n) { return BasicPFun(kind, Var(Memory("x", n))); }

// ---- worked values ----

struct WorkedCase {
    const char* what;
    int kind;
    double c, a, b, w;
    double x, expected;
};

TEST(BasicProx, WorkedValues) {
    const WorkedCase cases[] = {
        {"abs 3", kp::kAbsKind, 1, 1, 0, 1, 3, 2},
        {"abs 0.5", kp::kAbsKind, 1, 1, 0, 1, 0.5, 0},
        {"abs -3", kp::kAbsKind, 1, 1, 0, 1, -3, -2},
        {"huber 1.5", kp::kHuberKind, 1, 1, 0, 1, 1.5, 0.75},
        {"huber 3", kp::kHuberKind, 1, 1, 0, 1, 3, 2},
        {"huber -3", kp::kHuberKind, 1, 1, 0, 1, -3, -2},
        {"squaredHinge 2", kp::kSquaredHingeKind, 1, 1, 0, 1, 2, 2},
        {"squaredHinge 0", kp::kSquaredHingeKind, 1, 1, 0, 1, 0, 2.0 / 3.0},
        {"maxPos0 3", kp::kMaxPos0Kind, 1, 1, 0, 1, 3, 2},
        {"maxPos0 0.5", kp::kMaxPos0Kind, 1, 1, 0, 1, 0.5, 0},
        {"maxPos0 -2", kp::kMaxPos0Kind, 1, 1, 0, 1, -2, -2},
        {"minNeg0 0.4", kp::kMinNeg0Kind, 1, 1, 0, 1, 0.4, -0.6},
        {"minNeg0 0.6", kp::kMinNeg0Kind, 1, 1, 0, 1, 0.6, 0.6},
        {"minNeg0 0.5 takes v - tau", kp::kMinNeg0Kind, 1, 1, 0, 1, 0.5, -0.5},
        {"negLog 0", kp::kNegLogKind, 1, 1, 0, 1, 0, 1},
        {"square 4", kp::kSquareKind, 1, 1, 0, 1, 4, 2},
        {"identity 3", kp::kIdentityKind, 1, 1, 0, 1, 3, 2},
        {"zero 3", kp::kZeroKind, 1, 1, 0, 1, 3, 3},
        {"indBox01 -1", kp::kIndBox01Kind, 1, 1, 0, 1, -1, 0},
        {"indBox01 2", kp::kIndBox01Kind, 1, 1, 0, 1, 2, 1},
        {"indBox01 0.3", kp::kIndBox01Kind, 1, 1, 0, 1, 0.3, 0.3},
        {"indEq0 a=2 b=1", kp::kIndEq0Kind, 1, 2, 1, 1, 7, 0.5},
        {"indGe0 -1", kp::kIndGe0Kind, 1, 1, 0, 1, -1, 0},
        {"indLe0 1", kp::kIndLe0Kind, 1, 1, 0, 1, 1, 0},
        {"-abs 0.5", kp::kAbsKind, -1, 1, 0, 1, 0.5, 1.5},
        {"-abs 0: first of two equal candidates", kp::kAbsKind, -1, 1, 0, 1, 0, -1},
        {"-maxPos0 0.5", kp::kMaxPos0Kind, -1, 1, 0, 1, 0.5, 1.5},
        {"-identity 3", kp::kIdentityKind, -1, 1, 0, 1, 3, 4},
        {"-indGe0 unchanged", kp::kIndGe0Kind, -1, 1, 0, 1, -1, -1},
        {"-indBox01 unchanged", kp::kIndBox01Kind, -1, 1, 0, 1, 2, 2},
        {"weight 2 as coefficient 2", kp::kAbsKind, 1, 1, 0, 2, 3, 1},
        {"coefficient 2", kp::kAbsKind, 2, 1, 0, 1, 3, 1},
    };
    for (const WorkedCase& c : cases) {
        BasicPFun f = on(c.kind, 1);
        f.setCoefValue(c.c);
        f.setScaleValue(c.a);
        f.setOffsetValue(c.b);
        f.weight = c.w;
        double x = c.x;
        f.proxOp()(1.0, &x);
        EXPECT_NEAR(x, c.expected, 1e-15) << c.what;
        float xf = static_cast<float>(c.x);
        f.proxOpF()(1.0f, &xf);
        EXPECT_NEAR(xf, c.expected, 1e-6) << c.what << " (float)";
    }
}

TEST(BasicProx, AScalarScaleServesEveryElementOfAVectorOffset) {
    BasicPFun f = on(kp::kIndEq0Kind, 3);
    f.setScaleValue(2.0);
    f.setOffset(column({1, 2, -4}));
    std::vector<double> x{9, 9, 9};
    f.proxOp()(1.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{0.5, 1.0, -2.0}));
}

TEST(BasicProx, AParameterShorterThanTheVariableIsReadPeriodically) {
    // Such a function fails isValid; the operator still reads nothing past
    // the parameter's end.
    BasicPFun f = on(kp::kSquareKind, 4);
    f.setCoef(column({1, 2}));
    f.setScale(column({1, 1}));
    ASSERT_FALSE(f.isValid());
    std::vector<double> x{4, 4, 4, 4};
    f.proxOp()(1.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{2, 4.0 / 3.0, 2, 4.0 / 3.0}));
}

TEST(BasicProx, AVariableWithoutViewChangesNothingAndUnknownKindsGiveNoOperator) {
    BasicPFun f(kp::kAbsKind, kp::makeCheckedScalarValue(1), kp::makeCheckedScalarValue(0),
                kp::makeCheckedScalarValue(1));
    double x = 3.0;
    f.proxOp()(1.0, &x);
    EXPECT_EQ(x, 3.0);
    BasicPFun unknown = on(17, 2);
    EXPECT_FALSE(unknown.proxOp());
    EXPECT_FALSE(unknown.proxOpF());
    unknown.kind = -1;
    EXPECT_FALSE(unknown.proxOp());
    BasicPFun noScale = on(kp::kAbsKind, 2);
    noScale.setScale(nullptr);
    EXPECT_FALSE(noScale.proxOp());
}

TEST(BasicProx, CoefficientAndWeightAreFixedAtBuildScaleAndOffsetAreReadLive) {
    BasicPFun f = on(kp::kAbsKind, 1);
    auto b = std::make_shared<kp::OneColMatrixValue>(std::vector<double>{0.0});
    f.setOffset(b);
    const kp::ProxOp op = f.proxOp();
    f.setCoefValue(5.0);
    f.weight = 3.0;
    double x = 3.0;
    op(1.0, &x);
    EXPECT_EQ(x, 2.0);
    b->values[0] = 10.0;  // v = x - 10: shrinks towards 10
    x = 3.0;
    op(1.0, &x);
    EXPECT_EQ(x, 4.0);
}

TEST(BasicProx, ElementsWhoseTermIsConstantKeepTheirValue) {
    // a = 0 would divide by a; c = 0 would divide by tau for negEntr and
    // give 0 / 0 in the reciprocal cubic.  The exact answer is x itself.
    for (int kind = 0; kind < kp::kBasicKindCount; ++kind) {
        BasicPFun f = on(kind, 2);
        f.setScale(column({0.0, 1.0}));
        f.setOffsetValue(0.25);
        std::vector<double> x{-0.7, 0.2};
        f.proxOp()(1.0, x.data());
        EXPECT_EQ(x[0], -0.7) << kp::basicKindName(kind);
        std::vector<float> xf{-0.7f, 0.2f};
        f.proxOpF()(1.0f, xf.data());
        EXPECT_EQ(xf[0], -0.7f) << kp::basicKindName(kind);
        if (kp::isIndicatorKind(kind)) continue;
        BasicPFun g = on(kind, 1);
        g.setCoefValue(0.0);
        double y = -0.7;
        g.proxOp()(1.0, &y);
        EXPECT_EQ(y, -0.7) << kp::basicKindName(kind);
    }
}

TEST(BasicProx, AnIndicatorWithZeroCoefficientStillProjects) {
    BasicPFun f = on(kp::kIndGe0Kind, 1);
    f.setCoefValue(0.0);
    double x = -2.0;
    f.proxOp()(1.0, &x);
    EXPECT_EQ(x, 0.0);
}

// ---- brute force ----

constexpr long double kInfL = std::numeric_limits<long double>::infinity();

// h of every kind with its domain: +inf outside (negEntr and recipr on v > 0
// and v >= 0 as their closed forms assume; indEq0 as the point 0).
long double hRef(int kind, long double v) {
    switch (kind) {
        case kp::kAbsKind: return std::fabs(v);
        case kp::kExpKind: return std::exp(v);
        case kp::kHuberKind: return std::fabs(v) < 1 ? v * v / 2 : std::fabs(v) - 0.5L;
        case kp::kSquaredHingeKind: return v < 1 ? (1 - v) * (1 - v) : 0.0L;
        case kp::kIdentityKind: return v;
        case kp::kIndBox01Kind: return v >= 0 && v <= 1 ? 0.0L : kInfL;
        case kp::kIndEq0Kind: return std::fabs(v) <= 1e-15L ? 0.0L : kInfL;
        case kp::kIndGe0Kind: return v >= 0 ? 0.0L : kInfL;
        case kp::kIndLe0Kind: return v <= 0 ? 0.0L : kInfL;
        case kp::kLogisticKind: return std::log1p(std::exp(v));
        case kp::kMaxPos0Kind: return v > 0 ? v : 0.0L;
        case kp::kMinNeg0Kind: return v < 0 ? v : 0.0L;
        case kp::kNegEntrKind: return v > 0 ? v * std::log(v) : (v == 0 ? 0.0L : kInfL);
        case kp::kNegLogKind: return v > 0 ? -std::log(v) : kInfL;
        case kp::kReciprKind: return v > 0 ? 1 / v : kInfL;
        case kp::kSquareKind: return v * v / 2;
        default: return 0.0L;
    }
}

// Where h has a kink, a jump in h'' or a domain end.
std::vector<long double> breakpoints(int kind) {
    switch (kind) {
        case kp::kHuberKind: return {-1, 1};
        case kp::kSquaredHingeKind: return {1};
        case kp::kIndBox01Kind: return {0, 1};
        case kp::kExpKind: case kp::kLogisticKind: case kp::kSquareKind: case kp::kIdentityKind:
        case kp::kZeroKind: return {};
        default: return {0};
    }
}

struct Problem {
    int kind;
    long double gamma, a, b, t, x0;
    long double F(long double u) const {
        const long double h = hRef(kind, a * u - b);
        const long double term = gamma == 0 ? 0.0L : gamma * h;
        return term + (u - x0) * (u - x0) / (2 * t);
    }
};

// Golden section for a function convex on [lo, hi].
long double golden(const Problem& p, long double lo, long double hi) {
    const long double r = (std::sqrt(5.0L) - 1) / 2;
    long double c = hi - r * (hi - lo), d = lo + r * (hi - lo);
    long double fc = p.F(c), fd = p.F(d);
    for (int k = 0; k < 400 && hi - lo > 1e-18L * (1 + std::fabs(lo)); ++k) {
        if (fc <= fd) {
            hi = d; d = c; fd = fc;
            c = hi - r * (hi - lo); fc = p.F(c);
        } else {
            lo = c; c = d; fc = fd;
            d = lo + r * (hi - lo); fd = p.F(d);
        }
    }
    return (lo + hi) / 2;
}

// Minimum of F over [L, H] (either end may be infinite), F convex there: a
// finite bracket by expansion from the point of the interval nearest x0,
// then golden section.
long double minimiseOn(const Problem& p, long double L, long double H) {
    const long double start = std::min(std::max(p.x0, L), H);
    long double lo = start, hi = start;
    long double step = 1e-3L * (1 + std::fabs(start));
    for (int k = 0; k < 200 && hi < H; ++k) {  // expand right while F falls
        const long double next = std::min(hi + step, H);
        if (!(p.F(next) < p.F(hi))) { hi = next; break; }
        lo = hi;
        hi = next;
        step *= 2;
    }
    step = 1e-3L * (1 + std::fabs(start));
    long double left = start;
    for (int k = 0; k < 200 && left > L; ++k) {  // expand left while F falls
        const long double next = std::max(left - step, L);
        if (!(p.F(next) < p.F(left))) { left = next; break; }
        left = next;
        step *= 2;
    }
    lo = std::min(lo, left);
    return golden(p, lo, hi);
}

long double bruteForceMinimiser(const Problem& p) {
    std::vector<long double> cuts;
    for (long double v : breakpoints(p.kind)) cuts.push_back((p.b + v) / p.a);
    std::sort(cuts.begin(), cuts.end());
    std::vector<long double> ends{-kInfL};
    ends.insert(ends.end(), cuts.begin(), cuts.end());
    ends.push_back(kInfL);
    long double best = cuts.empty() ? p.x0 : cuts[0], fBest = p.F(best);
    for (long double c : cuts)
        if (p.F(c) < fBest) { best = c; fBest = p.F(c); }
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
        const long double u = minimiseOn(p, ends[i], ends[i + 1]);
        if (p.F(u) < fBest) { best = u; fBest = p.F(u); }
    }
    return best;
}

// ---- the property test ----

template <class T>
struct Precision;
template <>
struct Precision<double> {
    static constexpr double tol = 1e-7;
    static kp::ProxOp op(BasicPFun& f) { return f.proxOp(); }
};
template <>
struct Precision<float> {
    static constexpr double tol = 1e-4;
    static kp::ProxOpF op(BasicPFun& f) { return f.proxOpF(); }
};

// Which signs of w c a kind takes in the test, and the largest curvature of
// h, which bounds the step for a negative coefficient (the element problem
// stays convex, so its minimiser is unique and Newton finds it).
struct KindRule { bool negative; double curvature; };

KindRule ruleOf(int kind) {
    switch (kind) {
        case kp::kAbsKind: case kp::kIdentityKind: case kp::kMaxPos0Kind: case kp::kMinNeg0Kind:
        case kp::kZeroKind: return {true, 0.0};
        case kp::kHuberKind: case kp::kSquareKind: return {true, 1.0};
        case kp::kSquaredHingeKind: return {true, 2.0};
        case kp::kLogisticKind: return {true, 0.25};
        default: return {false, 0.0};  // unbounded below or not a valid function with w c < 0
    }
}

template <class T>
class BasicProxProperty : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(BasicProxProperty, Precisions);

TYPED_TEST(BasicProxProperty, TheProximalPointMinimisesTheElementProblem) {
    using T = TypeParam;
    std::mt19937 rng(20261216);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto asT = [](double v) { return static_cast<double>(static_cast<T>(v)); };
    constexpr int kFunctions = 6, kElements = 50;
    for (int kind = 0; kind < kp::kBasicKindCount; ++kind) {
        const KindRule rule = ruleOf(kind);
        int failures = 0;
        for (int fn = 0; fn < kFunctions; ++fn) {
            // Even-numbered functions hold one a, b, c for all elements.
            const bool perElement = fn % 2 == 1;
            const bool negative = rule.negative && fn >= kFunctions / 2;
            const double w = (negative && fn % 3 == 0 ? -1.0 : 1.0) * uni(0.5, 2.0);
            std::vector<double> a(kElements), b(kElements), c(kElements), x(kElements);
            double t = asT(std::exp(uni(std::log(0.1), std::log(3.0))));
            for (int i = 0; i < kElements; ++i) {
                const int j = perElement ? i : 0;
                a[i] = perElement || i == 0 ? asT((uni(0, 1) < 0.5 ? -1 : 1) * uni(0.5, 2.0)) : a[0];
                b[i] = perElement || i == 0 ? asT(uni(-1.0, 1.0)) : b[0];
                const double sign = negative ? (w < 0 ? 1.0 : -1.0) : (w < 0 ? -1.0 : 1.0);
                c[i] = perElement || i == 0 ? asT(sign * uni(0.25, 2.0)) : c[j];
                x[i] = asT(uni(-3.0, 3.0));
            }
            if (negative && rule.curvature > 0) {
                double sMax = 0;
                for (int i = 0; i < kElements; ++i) sMax = std::max(sMax, std::fabs(w * c[i]) * a[i] * a[i]);
                t = asT(std::min(t, 0.8 / (sMax * rule.curvature)));
            }
            BasicPFun f = on(kind, kElements);
            f.weight = w;
            if (perElement) {
                f.setScale(column(a));
                f.setOffset(column(b));
                f.setCoef(column(c));
            } else {
                f.setScaleValue(a[0]);
                f.setOffsetValue(b[0]);
                f.setCoefValue(c[0]);
            }
            std::vector<T> xt(x.begin(), x.end());
            Precision<T>::op(f)(static_cast<T>(t), xt.data());
            for (int i = 0; i < kElements; ++i) {
                const Problem p{kind, static_cast<long double>(w) * c[i], a[i], b[i], t, x[i]};
                const long double u = bruteForceMinimiser(p);
                const double got = static_cast<double>(xt[i]);
                const double err = std::fabs(got - static_cast<double>(u));
                if (err > Precision<T>::tol * (1.0 + std::fabs(static_cast<double>(u))) && failures++ < 5)
                    ADD_FAILURE() << kp::basicKindName(kind) << ": w c=" << w * c[i] << " a=" << a[i]
                                  << " b=" << b[i] << " t=" << t << " x=" << x[i] << " gives " << got
                                  << ", brute force " << static_cast<double>(u) << " (F " << (double)p.F(got)
                                  << " vs " << (double)p.F(u) << ")";
            }
        }
    }
}

TYPED_TEST(BasicProxProperty, ResultsLieInsideTheDomainOfTheKind) {
    using T = TypeParam;
    const int kinds[] = {kp::kIndBox01Kind, kp::kIndEq0Kind, kp::kIndGe0Kind, kp::kIndLe0Kind,
                         kp::kNegLogKind, kp::kReciprKind, kp::kNegEntrKind};
    for (int kind : kinds) {
        BasicPFun f = on(kind, 41);
        f.setScaleValue(-1.5);
        f.setOffsetValue(0.25);
        std::vector<T> x(41);
        for (int i = 0; i < 41; ++i) x[i] = static_cast<T>(-10.0 + 0.5 * i);
        Precision<T>::op(f)(T(0.7), x.data());
        for (int i = 0; i < 41; ++i) {
            const double v = -1.5 * static_cast<double>(x[i]) - 0.25;
            // How far v lies outside the set; single precision may round
            // a projected point just across the boundary.
            double outBy = 0.0;
            switch (kind) {
                case kp::kIndBox01Kind: outBy = std::max({0.0, -v, v - 1.0}); break;
                case kp::kIndEq0Kind: outBy = std::max(0.0, std::fabs(v) - 1e-6); break;
                case kp::kIndGe0Kind: outBy = std::max(0.0, -v); break;
                case kp::kIndLe0Kind: outBy = std::max(0.0, v); break;
                default: outBy = v > 0.0 ? 0.0 : 1.0;  // negLog, recipr, negEntr: v > 0
            }
            EXPECT_LE(outBy, sizeof(T) == sizeof(float) ? 1e-6 : 0.0) << kp::basicKindName(kind) << " " << i;
            if (outBy == 0.0 && kind != kp::kNegEntrKind) {
                EXPECT_LT(kp::scalarKindValue(kind, v), 1e30) << i;
            }
            // Outside the domain the kinds give +inf (recipr its stand-in 1e30).
            const double outside = kind == kp::kIndBox01Kind ? 1.5 : kind == kp::kIndLe0Kind ? 0.5 : -0.5;
            if (kind == kp::kReciprKind) {
                EXPECT_EQ(kp::scalarKindValue(kind, outside), 1e30);
            } else if (kind != kp::kNegEntrKind) {
                EXPECT_EQ(kp::scalarKindValue(kind, outside), std::numeric_limits<double>::infinity());
            }
        }
    }
}

}  // namespace
