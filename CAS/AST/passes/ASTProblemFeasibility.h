// Tests behind the feasibility passes of kp::ASTProblem.
//
// checkPairwiseInfeasible looks for two scalar linear ">= 0" constraints
// whose arguments add up to a negative constant; removeImpliedConstraints
// drops the linear constraints that the interval bounds of their arguments
// show to hold at every point of the variable boxes; detectInfeasibility
// looks for NaN constants, constraints that can never hold, balls and cones
// of negative radius, single-variable constraints that contradict the
// bounds or each other, scalar linear rows that no point of a norm ball the
// objective's indicator terms hold can meet, and crossed bounds.
#pragma once

#include <tuple>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/Memory.h"

namespace kp {

class ASTProblem;

// A linear ">=0" or "==" constraint (element-wise kind) whose truth
// interval is [1, 1] at every element on the problem's current bounds.
bool constraintAlwaysHolds(const ASTProblem& problem, const ENode* constraint);

// A constraint of any kind and shape that holds at no point within the
// problem's bounds: its truth interval is empty on some element, or an end
// of its argument that the constraint needs is out of reach or missed by
// an exact amount (ENodeEndFacts.h).  Unknown is not never.
bool constraintNeverHolds(const ASTProblem& problem, const ENode* constraint);

// Some dense, sparse or one-element constant of the subtree holds a NaN.
bool containsNaN(const ENode* node);

// The subtree is infinite or NaN at every point of the variables: an
// infinite constant reaches its value through arithmetic, or through a
// function that an infinite argument or offset makes infinite.
bool infiniteAtEveryPoint(const ENode* node);

// Throws std::invalid_argument naming the function and the value when a
// scalene, tv1d or tv2d of the objective has an infinite constant among its
// weights: the objective stays finite on part of the space, but no piece
// of infinite weight is solved.
void refuseInfiniteWeights(const ENode* objective);

// containsNaN holds for the objective or for some constraint, or the
// objective is infinite at every point (no point has a value to compare,
// as with a NaN).
bool problemHasNaN(const ASTProblem& problem);

// Some norm-ball or second-order-cone indicator of the subtree has a
// constant radius below -1e-30.
bool hasNegativeRadiusBall(const ENode* node);

// A scalar affine constraint read as sum(coefficient * element) + constant;
// `linear` is false for any other constraint.
struct ScalarAffineForm {
    bool linear = false;
    // (storage, element index, coefficient), in storage order, like
    // elements summed, zeros dropped.
    std::vector<std::tuple<Memory, int, double>> terms;
    double constant = 0.0;
};
ScalarAffineForm scalarAffineForm(const ENode* node);

}  // namespace kp
