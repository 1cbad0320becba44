// Element functions of two operands whose second (or first) operand
// broadcasts, solved end to end through the exported interface against
// optima worked out here element by element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/KernelExprSupport.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunLogistic = 204;
constexpr int32_t kFunHuber = 205;
constexpr int32_t kFunKLDiv = 206;
constexpr int32_t kFunPower = 203;
constexpr int32_t kFunBathtub = 207;
constexpr int32_t kFunSquaredBathtub = 208;
constexpr int32_t kFunScalene = 303;
constexpr double kTol = 1e-4;

// The model solves to `best` with objective `optimum`, as built and after
// a model file round trip.
void expectSolvesTo(SolveModel& s, int32_t x, const std::vector<double>& best, double optimum) {
    for (const char* pass : {"as built", "after a model file round trip"}) {
        SCOPED_TRACE(pass);
        if (pass[0] == 'a' && pass[1] == 'f') s.reloadThroughFile();
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::vector<double> v = s.values(x, best.size());
        for (std::size_t i = 0; i < best.size(); ++i) EXPECT_NEAR(v[i], best[i], kTol) << "element " << i;
        EXPECT_NEAR(r.objective, optimum, kTol);
    }
}

// minimise sum(fun(x, p)) + 1/2 sum((x - c)^2) with the parameter p of shape
// pDims; each element is least where its own one-variable problem is.
struct ParamCase {
    const char* what;
    int32_t fun;
    std::vector<int32_t> pDims;
    std::vector<double> p;
    // fun at one element with parameter value p.
    std::function<double(double x, double p)> value;
};

double huberOf(double x, double d) { return std::fabs(x) <= d ? 0.5 * x * x : d * std::fabs(x) - 0.5 * d * d; }
double logisticOf(double x, double b) { return std::log(std::exp(x) + b); }

TEST(BroadcastOperandNeighboursSolve, AOneElementOrRowParameterBroadcastsInEveryTwoOperandFunction) {
    const std::vector<double> c = {2.0, -0.3, 1.2};
    const std::vector<ParamCase> cases = {
        {"huber, delta 0-d", kFunHuber, {}, {0.5}, huberOf},
        {"huber, delta [1]", kFunHuber, {1}, {0.5}, huberOf},
        {"huber, delta [1, 3] of one value", kFunHuber, {1, 3}, {0.5, 0.5, 0.5}, huberOf},
        {"huber, delta [3] of one value", kFunHuber, {3}, {0.5, 0.5, 0.5}, huberOf},
        {"power, p [3] of one value", kFunPower, {3}, {2.0, 2.0, 2.0},
         [](double x, double p) { return std::pow(std::fabs(x), p); }},
        {"logistic, b 0-d", kFunLogistic, {}, {2.0}, logisticOf},
        {"logistic, b [1, 3]", kFunLogistic, {1, 3}, {1.0, 2.0, 0.5}, logisticOf},
        {"logistic, b [3]", kFunLogistic, {3}, {1.0, 2.0, 0.5}, logisticOf},
    };
    for (const ParamCase& k : cases) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = s.var({3});
        int32_t f = -1;
        ASSERT_EQ(zorv_add_binary_fun(s.m, k.fun, x, ZORV_KIND_V, s.dense(k.pDims, k.p), ZORV_KIND_D, &f), 0);
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, c), ZORV_KIND_D);
        const int32_t fit = s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E),
                                  ZORV_KIND_E);
        s.objective(s.add(s.sum(f, ZORV_KIND_E), ZORV_KIND_E, fit, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::vector<double> v = s.values(x, 3);
        double optimum = 0.0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double pi = k.p.size() == 1 ? k.p[0] : k.p[i];
            auto element = [&](double u) { return k.value(u, pi) + 0.5 * (u - c[i]) * (u - c[i]); };
            const double u = kernelexpr::argminOn(element, -50.0, 50.0);
            optimum += element(u);
            EXPECT_NEAR(v[i], u, kTol) << "element " << i;
        }
        EXPECT_NEAR(r.objective, optimum, kTol);
    }
}

// A parameter of its own per element: each element's one-variable problem
// min f(a u + o, d_i) + 1/2 (u - c_i)^2, solved here by a golden-section
// search, as built and after a model file round trip.
struct PerElementCase {
    const char* what;
    int32_t fun;
    std::function<double(double x, double d)> value;
    std::vector<int32_t> dims;  // of x and of the parameter
    std::vector<double> delta;  // row-major
    double a = 1.0, o = 0.0;    // f(a x + o, delta)
    std::vector<double> w = {}; // sum(w .* f(...)) when given
    // The third operand of a function of three, and f of all three.
    std::vector<double> third = {};
    std::function<double(double x, double p, double q)> value3 = nullptr;
};

double bathtubOf(double x, double d) { return std::max(std::fabs(x) - d, 0.0); }
double squaredBathtubOf(double x, double d) { return 0.5 * bathtubOf(x, d) * bathtubOf(x, d); }
double scaleneOf(double x, double a, double b) { return x < 0.0 ? a * x : b * x; }

TEST(BroadcastOperandNeighboursSolve, AParameterThatDiffersBetweenElementsSolvesEachElementAtItsOwn) {
    const std::vector<double> c = {2.0, -0.3, 1.2, -3.0, 0.4, 5.0};
    const std::vector<PerElementCase> cases = {
        {"huber, delta [3]", kFunHuber, huberOf, {3}, {0.5, 1.0, 2.0}},
        {"huber, delta [2, 3]", kFunHuber, huberOf, {2, 3}, {0.5, 1.0, 2.0, 0.25, 3.0, 1.5}},
        {"huber(2 x - 1, delta)", kFunHuber, huberOf, {3}, {0.5, 1.0, 2.0}, 2.0, -1.0},
        {"sum(w .* huber(x, delta))", kFunHuber, huberOf, {3}, {0.5, 1.0, 2.0}, 1.0, 0.0, {2.0, 0.5, 1.0}},
        {"huber, delta tiny and large", kFunHuber, huberOf, {3}, {1e-3, 1.0, 1e3}},
        {"bathtub, d [3]", kFunBathtub, bathtubOf, {3}, {0.5, 0.0, 2.0}},
        {"bathtub, d [2, 3]", kFunBathtub, bathtubOf, {2, 3}, {0.5, 1.0, 2.0, 0.25, 3.0, 1.5}},
        {"bathtub(2 x - 1, d)", kFunBathtub, bathtubOf, {3}, {0.5, 1.0, 0.25}, 2.0, -1.0},
        {"sum(w .* bathtub(x, d))", kFunBathtub, bathtubOf, {3}, {0.5, 1.0, 0.25}, 1.0, 0.0, {2.0, 0.5, 3.0}},
        {"squared_bathtub, d [3]", kFunSquaredBathtub, squaredBathtubOf, {3}, {0.5, 0.0, 2.0}},
        {"squared_bathtub, d [2, 3]", kFunSquaredBathtub, squaredBathtubOf, {2, 3}, {0.5, 1.0, 2.0, 0.25, 3.0, 1.5}},
        {"squared_bathtub(2 x - 1, d)", kFunSquaredBathtub, squaredBathtubOf, {3}, {0.5, 1.0, 0.25}, 2.0, -1.0},
        {"scalene, a and b [3]", kFunScalene, nullptr, {3}, {-1.0, -0.5, 0.5}, 1.0, 0.0, {}, {1.0, 2.0, 0.5},
         scaleneOf},
        {"scalene, a [2, 3], one b", kFunScalene, nullptr, {2, 3}, {-1.0, -0.5, 0.0, -3.0, 1.0, -0.25}, 1.0, 0.0, {},
         {1.5}, scaleneOf},
        {"scalene(2 x - 1, a, b)", kFunScalene, nullptr, {3}, {-1.0, -0.5, 0.5}, 2.0, -1.0, {}, {1.0, 2.0, 0.5},
         scaleneOf},
    };
    for (const PerElementCase& k : cases) {
        SCOPED_TRACE(k.what);
        std::size_t n = 1;
        for (int32_t d : k.dims) n *= static_cast<std::size_t>(d);
        const std::vector<double> ci(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
        SolveModel s;
        const int32_t x = s.var(k.dims);
        int32_t arg = x, argKind = ZORV_KIND_V;
        if (k.a != 1.0 || k.o != 0.0) {
            arg = s.add(s.mul(s.scalar(k.a), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, s.scalar(k.o), ZORV_KIND_D);
            argKind = ZORV_KIND_E;
        }
        int32_t f = -1;
        if (k.value3) {
            const std::vector<int32_t> thirdDims = k.third.size() == 1 ? std::vector<int32_t>{} : k.dims;
            ASSERT_EQ(zorv_add_ternary_fun(s.m, k.fun, arg, argKind, s.dense(k.dims, k.delta), ZORV_KIND_D,
                                           s.dense(thirdDims, k.third), ZORV_KIND_D, &f),
                      0);
        } else {
            ASSERT_EQ(zorv_add_binary_fun(s.m, k.fun, arg, argKind, s.dense(k.dims, k.delta), ZORV_KIND_D, &f), 0);
        }
        if (!k.w.empty()) f = s.mul(s.dense(k.dims, k.w), ZORV_KIND_D, f, ZORV_KIND_E);
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense(k.dims, ci), ZORV_KIND_D);
        const int32_t fit = s.mul(s.scalar(0.5), ZORV_KIND_D, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E),
                                  ZORV_KIND_E);
        s.objective(s.add(s.sum(f, ZORV_KIND_E), ZORV_KIND_E, fit, ZORV_KIND_E));
        double optimum = 0.0;
        std::vector<double> best(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double wi = k.w.empty() ? 1.0 : k.w[i];
            auto element = [&](double u) {
                const double arg = k.a * u + k.o;
                const double fi = k.value3 ? k.value3(arg, k.delta[i], k.third[k.third.size() == 1 ? 0 : i])
                                           : k.value(arg, k.delta[i]);
                return wi * fi + 0.5 * (u - ci[i]) * (u - ci[i]);
            };
            best[i] = kernelexpr::argminOn(element, -50.0, 50.0);
            optimum += element(best[i]);
        }
        expectSolvesTo(s, x, best, optimum);
    }
}

// An exponent of its own per element: sum(w .* (a x + o)^p) + 1/2 |x - c|^2
// with p of x's shape is least where each element's one-variable problem
// is (and sum(x^p) - 1/2 |x - c|^2 with concave powers greatest), solved
// here by a golden-section search over the element's interval (x >= 0
// where the model bounds it), as built and after a model file round trip.
TEST(BroadcastOperandNeighboursSolve, AnExponentThatDiffersBetweenElementsSolvesEachElementAtItsOwn) {
    struct Case {
        const char* what;
        std::vector<int32_t> dims;  // of x and of p
        std::vector<double> p;      // row-major
        bool nonNegative = false;   // the model bounds x >= 0
        double a = 1.0, o = 0.0;    // (a x + o)^p
        std::vector<double> w = {}; // sum(w .* ...) when given
        bool maximise = false;      // maximise sum(...) - 1/2 |x - c|^2
    };
    const std::vector<double> c = {2.0, -0.3, 1.2, -3.0, 0.4, 5.0};
    const std::vector<Case> cases = {
        {"p 2, 4, 2", {3}, {2.0, 4.0, 2.0}},
        {"p [2, 3] of even values", {2, 3}, {2.0, 4.0, 2.0, 6.0, 4.0, 2.0}},
        {"p 1.5, 3, 2 over x >= 0", {3}, {1.5, 3.0, 2.0}, true},
        {"p [2, 3] of 1, 2.5, 4, 3, 1.5, 2 over x >= 0", {2, 3}, {1.0, 2.5, 4.0, 3.0, 1.5, 2.0}, true},
        {"sum(w .* x^p)", {3}, {2.0, 4.0, 2.0}, false, 1.0, 0.0, {2.0, 0.5, 1.0}},
        {"(2 x + 1)^p over x >= 0", {3}, {1.5, 3.0, 2.0}, true, 2.0, 1.0},
        {"(x - 1)^p, p even", {3}, {4.0, 2.0, 4.0}, false, 1.0, -1.0},
        {"maximised, p 0.5, 0.25, 0.5 over x >= 0", {3}, {0.5, 0.25, 0.5}, true, 1.0, 0.0, {}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::size_t n = k.p.size();
        SolveModel s;
        const int32_t x = s.var(k.dims);
        if (k.nonNegative) s.constr(x, ZORV_KIND_V, ZORV_GE, s.dense(k.dims, std::vector<double>(n, 0.0)), ZORV_KIND_D);
        int32_t base = x, baseKind = ZORV_KIND_V;
        if (k.a != 1.0 || k.o != 0.0) {
            base = s.add(s.mul(s.scalar(k.a), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, s.scalar(k.o), ZORV_KIND_D);
            baseKind = ZORV_KIND_E;
        }
        int32_t f = -1;
        ASSERT_EQ(zorv_add_binary_fun(s.m, kFunPower, base, baseKind, s.dense(k.dims, k.p), ZORV_KIND_D, &f), 0);
        if (!k.w.empty()) f = s.mul(s.dense(k.dims, k.w), ZORV_KIND_D, f, ZORV_KIND_E);
        const std::vector<double> cx(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense(k.dims, cx), ZORV_KIND_D);
        const double sense = k.maximise ? -1.0 : 1.0;
        const int32_t fit = s.mul(s.scalar(0.5 * sense), ZORV_KIND_D,
                                  s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
        s.objective(s.add(s.sum(f, ZORV_KIND_E), ZORV_KIND_E, fit, ZORV_KIND_E));
        if (k.maximise) zorv_set_minsense(s.m, 0);
        std::vector<double> best(n);
        double optimum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double wi = k.w.empty() ? 1.0 : k.w[i];
            // The element's objective in the model's sense, and its least
            // point as a minimisation.
            auto element = [&](double u) {
                return wi * std::pow(std::fabs(k.a * u + k.o), k.p[i]) + sense * 0.5 * (u - cx[i]) * (u - cx[i]);
            };
            best[i] = kernelexpr::argminOn([&](double u) { return sense * element(u); }, k.nonNegative ? 0.0 : -50.0, 50.0);
            optimum += element(best[i]);
        }
        expectSolvesTo(s, x, best, optimum);
    }
}

// An exponent per element ends where one exponent of the same value for
// every element does, never at a solution: a value that is not an even
// integer over a base not known to be >= 0 is refused by name, and a value
// between 0 and 1 (|u|^p is not convex there) in a minimisation finds no
// solution.
TEST(BroadcastOperandNeighboursSolve, AnExponentPerElementFailsWhereOneValueWould) {
    struct Case {
        const char* what;
        std::vector<double> p;
        bool nonNegative;
        double single;  // an exponent whose one-value model fails alike
    };
    const std::vector<Case> cases = {
        {"3 among even values, x free", {2.0, 3.0, 2.0}, false, 3.0},
        {"1.5 among even values, x free", {1.5, 2.0, 4.0}, false, 1.5},
        {"0.5 among others, x >= 0", {2.0, 0.5, 1.5}, true, 0.5},
    };
    auto solve = [](const std::vector<double>& p, bool nonNegative) {
        SolveModel s;
        const int32_t x = s.var({3});
        if (nonNegative) s.constr(x, ZORV_KIND_V, ZORV_GE, s.dense({3}, {0.0, 0.0, 0.0}), ZORV_KIND_D);
        int32_t f = -1;
        EXPECT_EQ(zorv_add_binary_fun(s.m, kFunPower, x, ZORV_KIND_V, s.dense({3}, p), ZORV_KIND_D, &f), 0);
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, {2.0, -0.3, 1.2}), ZORV_KIND_D);
        s.objective(s.add(s.sum(f, ZORV_KIND_E), ZORV_KIND_E, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E),
                          ZORV_KIND_E));
        return s.optimize();
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const SolveModel::Result one = solve(std::vector<double>(3, k.single), k.nonNegative);
        ASSERT_NE(one.status, 1) << one.message;
        const SolveModel::Result r = solve(k.p, k.nonNegative);
        EXPECT_EQ(r.code, one.code) << r.message;
        EXPECT_EQ(r.status, one.status) << r.message;
        if (one.code == 36) {
            EXPECT_NE(r.message.find("\"^\""), std::string::npos) << r.message;
        }
    }
}

// A parameter the other function classes hold as one number, given
// different values per element, is refused by name: read as 0 (or as one
// entry) it would solve another function.  So is a huber threshold per
// element that is not positive, a bathtub width per element below 0, and
// scalene slopes per element with b < a somewhere.
TEST(BroadcastOperandNeighboursSolve, AParameterPerElementThatNoClassTakesIsRefusedNotMisread) {
    struct Refusal {
        const char* what;
        int32_t fun;
        std::vector<double> p;
        const char* name;
    };
    const std::vector<Refusal> cases = {
        {"bathtub, a negative width", kFunBathtub, {0.5, -1.0, 2.0}, "bathtub"},
        {"squared_bathtub, a negative width", kFunSquaredBathtub, {0.5, 1.0, -2.0}, "squared_bathtub"},
        {"power", kFunPower, {2.0, 3.0, 2.0}, "^"},
        {"scalene, b below a in one element", kFunScalene, {-1.0, 3.0, -2.0}, "scalene"},
        {"huber, a zero threshold", kFunHuber, {0.5, 0.0, 2.0}, "huber"},
        {"huber, a negative threshold", kFunHuber, {0.5, -1.0, 2.0}, "huber"},
    };
    for (const Refusal& k : cases) {
        SCOPED_TRACE(k.what);
        SolveModel s;
        const int32_t x = s.var({3});
        int32_t f = -1;
        if (k.fun == kFunScalene) {
            const std::vector<double> b = {1.0, 2.0, 1.0};
            ASSERT_EQ(zorv_add_ternary_fun(s.m, k.fun, x, ZORV_KIND_V, s.dense({3}, k.p), ZORV_KIND_D, s.dense({3}, b),
                                           ZORV_KIND_D, &f),
                      0);
        } else {
            ASSERT_EQ(zorv_add_binary_fun(s.m, k.fun, x, ZORV_KIND_V, s.dense({3}, k.p), ZORV_KIND_D, &f), 0);
        }
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, {2.0, -0.3, 1.2}), ZORV_KIND_D);
        s.objective(s.add(s.sum(f, ZORV_KIND_E), ZORV_KIND_E, s.sum(s.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E),
                          ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        EXPECT_EQ(r.code, 36);
        EXPECT_EQ(r.status, 8);
        EXPECT_NE(r.message.find(std::string("\"") + k.name + "\""), std::string::npos) << r.message;
    }
}

// sum(kl_div(p, q)) with p the variable broadcast against q: p 0-d and q of
// three elements is sum_i p log(p / q_i), least at p = geomean(q) / e where
// it is -3 p.
TEST(BroadcastOperandNeighboursSolve, TheDivergenceBroadcastsAOneElementFirstOperand) {
    const std::vector<double> q = {0.5, 1.0, 2.0};
    const std::vector<std::vector<int32_t>> pShapes = {{}, {1}};
    for (const std::vector<int32_t>& dims : pShapes) {
        SCOPED_TRACE(dims.empty() ? "p 0-d" : "p [1]");
        SolveModel s;
        const int32_t p = s.var(dims);
        int32_t kl = -1;
        ASSERT_EQ(zorv_add_binary_fun(s.m, kFunKLDiv, p, ZORV_KIND_V, s.dense({3}, q), ZORV_KIND_D, &kl), 0);
        s.objective(s.sum(kl, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const double best = std::cbrt(q[0] * q[1] * q[2]) / std::exp(1.0);
        EXPECT_NEAR(s.values(p, 1)[0], best, kTol);
        EXPECT_NEAR(r.objective, -3.0 * best, kTol);
    }
}

}  // namespace
