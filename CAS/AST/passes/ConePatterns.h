// Reading a ">= 0" constraint as a second-order cone norm(x) <= t.
//
// Two shapes of constraint are recognised:
// - a 2-norm against a linear rest: t - k .* norm(x) >= 0 (k > 0), or an
//   n-ary sum t1 + ... + m .* norm(x) + ... >= 0 with m < 0, which is
//   norm(x) <= (t1 + ...) / -m;
// - a ball of one variable: c0 - x^T Q x >= 0 with c0 > 0 and Q positive
//   definite, which is norm(A x) <= sqrt(c0) with A = L^T, Q = L L^T.
//   Only the homogeneous form in one variable is read; cross terms between
//   variables, or a linear or constant part inside the quadratic, leave the
//   constraint as it is, because a cone built from a part of it would
//   solve another problem.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"

namespace kp {

class ENodeManager;

struct ConeParts {
    ENode* x = nullptr;
    ENode* t = nullptr;
    bool found() const { return x != nullptr && t != nullptr; }
};

// The (x, t) of a ">=0" node over a difference or a sum holding a 2-norm;
// an empty record when it is no cone.  May make the scaled t node.
ConeParts secondOrderConeOf(ENodeManager& manager, const ENode* c);

// ">=0" over a two-operand sum of a positive scalar constant and a
// negated (or negatively scaled) quadratic.
bool isQuadraticBallCandidate(const ENode* c);
// The cone terms of such a constraint: one indicator_SOC(A .* x, sqrt(c0)),
// or none when the quadratic is not a positive definite form of one
// vector variable (a matrix that does not factor is reported on standard
// output).
std::vector<ENode*> quadraticCones(ENodeManager& manager, const ENode* c);

// A negation, or a ".*" whose first or last operand is a scalar constant
// within 1e-8 of -1.
bool isNegatedForm(const ENode* v);
// A scalar constant within 1e-8 of x.
bool isScalarConstantNear(const ENode* v, double x);

}  // namespace kp
