// The presolve step that ends a solve early when some constraint can never
// hold, and the tests it runs on each constraint.
//
// A multi-row equality whose rows are multiples of one another (every
// term's coefficient matrix has proportional rows, with the same
// proportions in every term) says the same thing several times over; it can
// only hold when its right-hand side follows the same proportions.  Such
// equalities arise when constraints over the same variables are stacked.
#pragma once

#include <vector>

#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class Constraint;

// One test for constraints that can never hold.
class UnSatChecker {
public:
    virtual ~UnSatChecker() = default;
    virtual const char* name() const = 0;
    // Whether the test applies to this constraint.
    virtual bool accepts(const Constraint& c) const = 0;
    // Whether an accepted constraint can never hold.
    virtual bool isUnsat(const Constraint& c) const = 0;
};

// Multi-row equalities of matrix-product terms L * x (or L * x * R) whose
// coefficient rows are proportional, row j being p_j times the first row in
// every term.  Coefficient ratios must agree to a few units in the last
// place; the sides are compared with the presolve's rounding rule
// (RoundingTolerance.h).
class EqMultiRowConstrChecker : public UnSatChecker {
public:
    const char* name() const override { return "EqMultiRowConstrChecker"; }
    // At least two rows, an equality, at least one term, every term a
    // matrix product from the left on a variable, no constant in the form,
    // no zero in the first row of a coefficient, and common proportions.
    bool accepts(const Constraint& c) const override;
    // The right-hand side breaks the proportions: row j of it is not p_j
    // times its first row, by more than a rounding.
    bool isUnsat(const Constraint& c) const override;
};

// Multi-row constraints on one one-element variable x, every term a column
// times x: stacked one-sided bounds of x (x >= 2 and -x >= -1 stack into
// [1; -1] x >= [2; -1]).  Each row bounds x; the constraint can never hold
// when those bounds leave no value, or when a zero row's bounds exclude 0.
class OneElementRowsChecker : public UnSatChecker {
public:
    const char* name() const override { return "OneElementRowsChecker"; }
    bool accepts(const Constraint& c) const override;
    bool isUnsat(const Constraint& c) const override;
};

// p_j = C(j, 0) / C(0, 0) for the rows of the first term's coefficient, when
// that coefficient has `rows` rows, no zero in its first row, and every
// column follows the same proportions; empty otherwise.  p_0 is 1.
std::vector<double> rowProportions(const Constraint& c, int rows);

// Rows of the model's constraints, matrix rows and scalar rows alike, that
// bound one linear form from both sides without a common value: after
// dividing each row by its first coefficient, rows with the same
// coefficients bound the same form, and the largest of their lower sides
// lies above the smallest of their upper sides by more than a rounding
// (RoundingTolerance.h).  [1 2] x == 3 with [2 4] x == 7, or [1 1] x <= 1
// with [-1 -1] x <= -2, inside one matrix constraint or apart.  Rows are
// looked up by their scaled coefficients, so the test costs one pass over
// the entries.
bool parallelRowsContradict(const std::vector<Constraint>& constraints);

// Status 2 as soon as one constraint can never hold; the model is not
// changed.
class ConstrUnSatCheck : public ModelTransfer {
public:
    const char* name() const override { return "ConstrUnSatCheck"; }
    int apply(Model& model, SolverParams& params) override;
};

}  // namespace kp
