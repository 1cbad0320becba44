/*
 * Runs a clipped Newton iteration on a whole vector: each pass evaluates g and h at the current
 * iterate, then newtonStep overwrites it and measures the change. The scalar-bound forms end in
 * the vector-bound one, so the stopping rule exists once.
 */
#include "Model/ZORV/ProximalLib/scalar/BoundedNewton.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kp {

namespace {

// One clipped Newton step in place; returns the squared norm of the change.
double newtonStep(NewtonVector& z, const NewtonVector& G, const NewtonVector& H, const NewtonVector& lower,
                  const NewtonVector& upper) {
    double change = 0.0;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double old = z[i];
        double next = old - G[i] / (1e-10 + H[i]);
        // Lower bound last, so an inverted box ends on its lower side; NaN
        // is kept by both comparisons.
        next = next > upper[i] ? upper[i] : next;
        next = next < lower[i] ? lower[i] : next;
        z[i] = next;
        // Measured after clipping, so an element resting on its bound adds 0 and does not delay
        // the stop.
        change += (next - old) * (next - old);
    }
    return change;
}

}  // namespace

NewtonVector boundedNewtonSolve(const NewtonMap& g, const NewtonMap& h, const NewtonVector& start,
                                const NewtonVector& lower, const NewtonVector& upper, int maxIterations) {
    NewtonVector z = start;
    // The bounds set the length: surplus start entries are dropped and absent ones begin at 0.
    z.resize(lower.size());
    for (int k = 0; k < maxIterations; ++k) {
        const NewtonVector G = g(z);
        const NewtonVector H = h(z);
        // A NaN change fails this test, so the loop runs to maxIterations.
        if (std::sqrt(newtonStep(z, G, H, lower, upper)) < 1e-8) break;
    }
    return z;
}

NewtonVector boundedNewtonSolve(const NewtonMap& g, const NewtonMap& h, const NewtonVector& start,
                                double lower, double upper, int maxIterations) {
    return boundedNewtonSolve(g, h, start, NewtonVector(start.size(), lower), NewtonVector(start.size(), upper),
                              maxIterations);
}

NewtonVector boundedNewtonScalar(const NewtonVector& start, const NewtonMap& g, const NewtonMap& h,
                                 double lower, double upper, int maxIterations) {
    return boundedNewtonSolve(g, h, start, lower, upper, maxIterations);
}

}  // namespace kp
