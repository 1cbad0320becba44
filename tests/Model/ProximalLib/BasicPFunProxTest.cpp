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
#include <string>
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

// ---- brute force for a negative coefficient ----

// With w c a^2 < 0 the element problem need not be convex, and for some
// kinds it has no minimum.  In v = a u - b it is t a^2 times
//     G(v) = -q h(v) + (v - v0)^2 / 2,  q = -w c a^2 t,  v0 = a x - b,
// with G = +inf outside the domain of h (negEntr, negLog, recipr).
struct NegativeReference {
    // Directions along which G falls without bound; none: G has a minimum.
    bool toPlusInfinity = false, toMinusInfinity = false, toZero = false;
    double v = 0.0;  // the minimiser
    double g = 0.0;  // its value
    bool bounded() const { return !toPlusInfinity && !toMinusInfinity && !toZero; }
};

bool hasDomainEndAtZero(int kind) {
    return kind == kp::kNegEntrKind || kind == kp::kNegLogKind || kind == kp::kReciprKind;
}

double gOf(int kind, double q, double v0, double v) {
    if (hasDomainEndAtZero(kind) && v < 0) return std::numeric_limits<double>::infinity();
    // log(1 + e^v) without the overflow of e^v far out.
    const double h = kind == kp::kLogisticKind && v > 0 ? v + std::log1p(std::exp(-v))
                                                         : static_cast<double>(hRef(kind, v));
    return -q * h + 0.5 * (v - v0) * (v - v0);
}

// A grid over a window that holds the minima of these problems (one lying
// further out only makes the reference's value higher), golden section
// around each local minimum of the grid, the kinks and domain ends as
// points of their own; then probes far out and next to the domain end
// decide whether G falls without bound.
NegativeReference negativeReference(int kind, double q, double v0) {
    auto G = [&](double v) { return gOf(kind, q, v0, v); };
    const double width = 3 * (q + 1) * (1 + std::log1p(q)) + 5;
    constexpr int kGrid = 1500;
    std::vector<double> vs(kGrid + 1), gs(kGrid + 1);
    for (int k = 0; k <= kGrid; ++k) {
        vs[k] = v0 - width + 2 * width * k / kGrid;
        gs[k] = G(vs[k]);
    }
    NegativeReference r;
    r.g = std::numeric_limits<double>::infinity();
    // A value of -inf (negLog at its domain end) is no minimum; the probes
    // below find the descent towards it.
    auto consider = [&](double v) {
        const double g = G(v);
        if (g < r.g && std::isfinite(g)) { r.g = g; r.v = v; }
    };
    for (long double v : breakpoints(kind)) consider(static_cast<double>(v));
    consider(vs.front());
    consider(vs.back());
    const double gr = (std::sqrt(5.0) - 1) / 2;
    for (int k = 1; k < kGrid; ++k) {
        if (!(gs[k] <= gs[k - 1] && gs[k] <= gs[k + 1])) continue;
        double lo = vs[k - 1], hi = vs[k + 1];
        for (int it = 0; it < 200 && hi - lo > 1e-15 * (1 + std::fabs(lo)); ++it) {
            const double c = hi - gr * (hi - lo), d = lo + gr * (hi - lo);
            if (G(c) <= G(d)) hi = d;
            else lo = c;
        }
        consider((lo + hi) / 2);
    }
    const double far = 1e6 * (1 + std::fabs(v0) + q);
    const double below = r.g - 1 - 1e-3 * std::fabs(r.g);
    r.toPlusInfinity = G(far) < below;
    r.toMinusInfinity = G(-far) < below;
    r.toZero = hasDomainEndAtZero(kind) && G(1e-200) < below;
    return r;
}

// Checks the operator's point u against the reference; false (with a
// message) when it misses.
bool meetsNegativeReference(int kind, double q, double v0, double a, double b, double u, double tol,
                            std::string& why) {
    const NegativeReference r = negativeReference(kind, q, v0);
    double v = a * u - b;
    // u = b / a for the domain end gives v = 0 up to rounding.
    if (hasDomainEndAtZero(kind) && std::fabs(v) <= 1e-6 * (1 + std::fabs(b))) v = 0.0;
    if (!r.bounded()) {
        why = std::string("G has no minimum; limits of descent:") + (r.toPlusInfinity ? " +inf" : "") +
              (r.toMinusInfinity ? " -inf" : "") + (r.toZero ? " 0+" : "");
        return (r.toPlusInfinity && std::isinf(v) && v > 0) || (r.toMinusInfinity && std::isinf(v) && v < 0) ||
               (r.toZero && v == 0.0);
    }
    const double g = gOf(kind, q, v0, v);
    why = "G " + std::to_string(g) + " at v " + std::to_string(v) + ", brute force " + std::to_string(r.g) +
          " at v " + std::to_string(r.v);
    return std::isfinite(v) && g <= r.g + tol * (1 + std::fabs(r.g));
}

// ---- the property test ----

template <class T>
struct Precision;
template <>
struct Precision<double> {
    static constexpr double tol = 1e-7;
    static constexpr double valueTol = 1e-10;
    static kp::ProxOp op(BasicPFun& f) { return f.proxOp(); }
};
template <>
struct Precision<float> {
    static constexpr double tol = 1e-4;
    static constexpr double valueTol = 1e-5;
    static kp::ProxOpF op(BasicPFun& f) { return f.proxOpF(); }
};

template <class T>
class BasicProxProperty : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(BasicProxProperty, Precisions);

// Every kind, both signs of w c, steps from 0.1 to 3 whatever the curvature
// of h (so that a negative coefficient often makes the element problem
// non-convex or unbounded below).  A positive coefficient must give the
// unique minimiser; a negative one the least value of the element problem,
// or the limit along which it falls without bound; a negative multiple of
// an indicator keeps the element.
TYPED_TEST(BasicProxProperty, TheProximalPointMinimisesTheElementProblem) {
    using T = TypeParam;
    std::mt19937 rng(20261216);
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto asT = [](double v) { return static_cast<double>(static_cast<T>(v)); };
    constexpr int kFunctions = 8, kElements = 50;
    for (int kind = 0; kind < kp::kBasicKindCount; ++kind) {
        int failures = 0;
        for (int fn = 0; fn < kFunctions; ++fn) {
            // Even-numbered functions hold one a, b, c for all elements; the
            // second half has w c < 0, through w or through c.
            const bool perElement = fn % 2 == 1;
            const bool negative = fn >= kFunctions / 2;
            const double w = (negative && fn % 3 == 0 ? -1.0 : 1.0) * uni(0.5, 2.0);
            std::vector<double> a(kElements), b(kElements), c(kElements), x(kElements);
            const double t = asT(std::exp(uni(std::log(0.1), std::log(3.0))));
            for (int i = 0; i < kElements; ++i) {
                const int j = perElement ? i : 0;
                a[i] = perElement || i == 0 ? asT((uni(0, 1) < 0.5 ? -1 : 1) * uni(0.5, 2.0)) : a[0];
                b[i] = perElement || i == 0 ? asT(uni(-1.0, 1.0)) : b[0];
                const double sign = negative ? (w < 0 ? 1.0 : -1.0) : (w < 0 ? -1.0 : 1.0);
                c[i] = perElement || i == 0 ? asT(sign * uni(0.25, 2.0)) : c[j];
                x[i] = asT(uni(-3.0, 3.0));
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
                const double got = static_cast<double>(xt[i]);
                bool ok = true;
                std::string why;
                if (!negative) {
                    const Problem p{kind, static_cast<long double>(w) * c[i], a[i], b[i], t, x[i]};
                    const double u = static_cast<double>(bruteForceMinimiser(p));
                    ok = std::fabs(got - u) <= Precision<T>::tol * (1.0 + std::fabs(u));
                    why = "brute force " + std::to_string(u);
                } else if (kp::isIndicatorKind(kind)) {
                    ok = got == x[i];
                    why = "a negative indicator keeps the element";
                } else {
                    const double q = -w * c[i] * a[i] * a[i] * t;
                    ok = meetsNegativeReference(kind, q, a[i] * x[i] - b[i], a[i], b[i], got, Precision<T>::valueTol,
                                                why);
                }
                if (!ok && failures++ < 5)
                    ADD_FAILURE() << kp::basicKindName(kind) << ": w c=" << w * c[i] << " a=" << a[i]
                                  << " b=" << b[i] << " t=" << t << " x=" << x[i] << " gives " << got << "; "
                                  << why;
            }
        }
    }
}

// The element problems of the faults seen: Newton from x stopped at a
// local maximum (huber, logistic) or at the local maximum between the
// domain end and the true minimum (negEntr).
TEST(BasicProx, ANegativeCoefficientFindsTheLeastValueNotTheNearestStationaryPoint) {
    struct Case { const char* what; int kind; double c, t, x, expected; };
    const Case cases[] = {
        {"huber", kp::kHuberKind, -1, 2, 0.2, 2.2},
        {"logistic", kp::kLogisticKind, -1, 8, 0, 7.99732},
        {"negEntr", kp::kNegEntrKind, -2, 1, 0.5, 6.12464},
    };
    for (const Case& k : cases) {
        BasicPFun f = on(k.kind, 1);
        f.setCoefValue(k.c);
        double x = k.x;
        f.proxOp()(k.t, &x);
        auto F = [&](double u) {
            return k.c * static_cast<double>(hRef(k.kind, u)) + (u - k.x) * (u - k.x) / (2 * k.t);
        };
        EXPECT_NEAR(x, k.expected, 1e-3) << k.what << ": F " << F(x) << " there, " << F(k.expected) << " at "
                                          << k.expected;
        float xf = static_cast<float>(k.x);
        f.proxOpF()(static_cast<float>(k.t), &xf);
        EXPECT_NEAR(xf, k.expected, 1e-3) << k.what << " (float)";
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
