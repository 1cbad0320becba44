// Element-wise Newton iteration inside a box, for the separable proximal
// maps that have no closed form (relative entropy, power, negative root).
//
// From z = start, every step sets, element by element,
//     z_i := max(lower_i, min(upper_i, z_i - g(z)_i / (1e-10 + h(z)_i)))
// (the 1e-10 is added whatever the sign of h, so a zero derivative gives a
// long step that the box then clips).  The iteration stops after the step
// whose change has Euclidean norm below 1e-8 (one norm over the whole
// vector, so all elements stop together) or after maxIterations steps; the
// last iterate is returned.  maxIterations <= 0 returns the start without
// calling g or h.  Nothing is reported on failure to converge; an exception
// of g or h passes through.
#pragma once

#include <functional>
#include <vector>

namespace kp {

using NewtonVector = std::vector<double>;
// Residual g and its element-wise derivative h: a vector to a vector of
// the same length.
using NewtonMap = std::function<NewtonVector(const NewtonVector&)>;

NewtonVector boundedNewtonSolve(const NewtonMap& g, const NewtonMap& h, const NewtonVector& start,
                                const NewtonVector& lower, const NewtonVector& upper, int maxIterations);

// The same with one lower and one upper bound for every element.
NewtonVector boundedNewtonSolve(const NewtonMap& g, const NewtonMap& h, const NewtonVector& start,
                                double lower, double upper, int maxIterations);

// Another name of the scalar-bound form.
NewtonVector boundedNewtonScalar(const NewtonVector& start, const NewtonMap& g, const NewtonMap& h,
                                 double lower, double upper, int maxIterations);

}  // namespace kp
