// The piecewise element-wise functions with a negative weight: the proximal
// point of s h for s < 0 against a brute-force search of
//     G(u) = s h(u) + (u - v)^2 / 2
// on a grid with golden-section refinement, and probes far out that decide
// whether G falls without bound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CAS/Memory.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Piecewise {
    const char* name;
    std::function<double(double)> h;                  // the element function
    std::function<double(double, double)> prox;       // (v, s) -> proximal point of s h
};

// The least G on [v - W, v + W] (grid, then golden section around each local
// minimum of the grid), and whether G falls below it far out.
struct Reference {
    double u = 0, g = kInf;
    bool toPlus = false, toMinus = false;
};

Reference reference(const Piecewise& f, double s, double v) {
    auto G = [&](double u) { return s * f.h(u) + 0.5 * (u - v) * (u - v); };
    const double width = 20 + 10 * std::fabs(s);
    constexpr int kGrid = 2000;
    std::vector<double> us(kGrid + 1), gs(kGrid + 1);
    for (int k = 0; k <= kGrid; ++k) {
        us[k] = v - width + 2 * width * k / kGrid;
        gs[k] = G(us[k]);
    }
    Reference r;
    auto consider = [&](double u) {
        if (G(u) < r.g) { r.g = G(u); r.u = u; }
    };
    consider(us.front());
    consider(us.back());
    const double gr = (std::sqrt(5.0) - 1) / 2;
    for (int k = 1; k < kGrid; ++k) {
        if (!(gs[k] <= gs[k - 1] && gs[k] <= gs[k + 1])) continue;
        double lo = us[k - 1], hi = us[k + 1];
        for (int it = 0; it < 200 && hi - lo > 1e-14 * (1 + std::fabs(lo)); ++it) {
            const double c = hi - gr * (hi - lo), d = lo + gr * (hi - lo);
            if (G(c) <= G(d)) hi = d;
            else lo = c;
        }
        consider((lo + hi) / 2);
    }
    const double far = 1e6 * (1 + std::fabs(v) + std::fabs(s)), below = r.g - 1 - 1e-3 * std::fabs(r.g);
    r.toPlus = G(far) < below;
    r.toMinus = G(-far) < below;
    return r;
}

std::vector<Piecewise> functions() {
    const double d = 0.5, a = -0.5, b = 2.0, M = 1.5;
    return {
        {"bathtub", [=](double u) { return kp::bathtubValue(u, d); },
         [=](double v, double s) { return kp::bathtubProx(v, s, d); }},
        {"squared bathtub", [=](double u) { return kp::squaredBathtubValue(u, d); },
         [=](double v, double s) { return kp::squaredBathtubProx(v, s, d); }},
        {"squared hinge", [](double u) { return kp::squaredHingeValue(u); },
         [](double v, double s) { return kp::squaredHingeProx(v, s); }},
        {"thresholder", [=](double u) { return kp::thresholderValue(u, a, b); },
         [=](double v, double s) { return kp::thresholderProx(v, s, a, b); }},
        {"huber", [=](double u) { return kp::huberValue(u, M); },
         [=](double v, double s) { return kp::huberProx(v, s, M); }},
    };
}

TEST(PiecewiseNegativeProx, TheProximalPointHasTheLeastValueOrFollowsTheDescent) {
    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> step(-3.0, -0.05), point(-4.0, 4.0);
    for (const Piecewise& f : functions()) {
        int failures = 0;
        for (int k = 0; k < 200; ++k) {
            const double s = step(rng), v = point(rng), u = f.prox(v, s);
            const Reference r = reference(f, s, v);
            bool ok;
            std::string why;
            if (r.toPlus || r.toMinus) {
                ok = (r.toPlus && u == kInf) || (r.toMinus && u == -kInf);
                why = "no minimum";
            } else {
                const double g = s * f.h(u) + 0.5 * (u - v) * (u - v);
                ok = std::isfinite(u) && g <= r.g + 1e-10 * (1 + std::fabs(r.g));
                why = "G " + std::to_string(g) + ", brute force " + std::to_string(r.g) + " at " + std::to_string(r.u);
            }
            if (!ok && failures++ < 5) ADD_FAILURE() << f.name << ": s=" << s << " v=" << v << " gives " << u << "; " << why;
        }
    }
}

// -huber(u) + (u - 0.2)^2 / 4 (weight -1, step 2): the tail point 2.2
// (value -0.7), not the local minimum -1.8 (value -0.3); -bathtub with
// d = 0.5 and step 1 at 0.2: 1.2 (value -0.2), not 0.2 itself (value 0).
TEST(PiecewiseNegativeProx, ANegativeWeightTakesTheLeastValue) {
    kp::Huber h(-1.0, kp::Var(kp::Memory("x", 1)), 1.0);
    double x = 0.2;
    h.proxOp()(2.0, &x);
    EXPECT_NEAR(x, 2.2, 1e-12);
    kp::Bathtub b(-1.0, kp::Var(kp::Memory("x", 1)), 0.5);
    double y = 0.2;
    b.proxOp()(1.0, &y);
    EXPECT_NEAR(y, 1.2, 1e-12);
}

}  // namespace
