// Bounds on a max or a min of all of an argument's elements, in a
// constraint.
//
// max(y) <= b holds exactly where every element of y does, and so does
// min(y) >= b: the simplification rewrites those into element bounds.  The
// other directions (max(y) >= b, min(y) <= b) and an equality on either
// hold wherever some one element meets the bound: a union of half-spaces,
// not a convex set, which no proximal piece or linear row stands for.
// These refusals name such a constraint and say why, instead of leaving it
// to fail later as a form the solver does not take.
#pragma once

#include "CAS/AST/ENode.h"

namespace kp {

// A ">= 0" or "==" node whose side is C + k f, f a whole-argument max or
// min and C one-element constants, in a non-convex direction: raises
// std::domain_error with a text that shows the constraint (as
// "max(x) >= 1") and why it cannot be solved.  Any other node passes.
void refuseNonConvexExtremumBound(const ENode* constraint);

// The same over the terms of an objective (an n-ary sum's operands, or
// the node itself), where the problem passes leave the constraints that
// are neither linear nor a known cone; null passes.
void refuseNonConvexExtremumBounds(const ENode* objective);

}  // namespace kp
