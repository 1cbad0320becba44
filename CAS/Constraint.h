// kp::Constraint: one linear constraint  lo <= form <= hi, element by
// element.
//
// The form is a kp::Linear held by value; lo and hi are shared symbolic
// values (usually 1 x 1 numbers) that are never changed in place, so copies
// of a constraint (and the two sides of an equality) may point to the very
// same value objects.  An absent bound is the scalar -infinity (lo) or
// +infinity (hi).  The number constructors move the constant part c of the
// form to the bounds: lo - c <= terms <= hi - c, with a homogeneous form.
//
// Element rule of the element-wise operations: a 1 x 1 bound with its
// constant flag set is broadcast (read at (0, 0)); any other bound is read at
// (r, c).  The shape of a constraint is the largest of the row and column
// counts of lo, hi and the form; elements run column-major, r + c * rows.
//
// Bound kinds (sense()): 0 equality, 1 upper bound only, 2 lower bound only,
// 3 ranged.
//
// coverState is 0 after every constructor; the raw model's variable-index
// pass sets it (1: every variable of the form lies in the pass's ranges,
// 2: not), and it travels with copies.
#pragma once

#include <iosfwd>
#include <set>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/Linear.h"
#include "CAS/Memory.h"
#include "CAS/Value.h"
#include "CAS/Var.h"

namespace kp {

class Constraint : public DumpAble {
public:
    // Empty form, lo = -infinity, hi = +infinity.
    Constraint();
    // x - y == 0; lo and hi are one scalar-0 value.  Not simplified.
    Constraint(const Var& x, const Var& y);
    // lo <= 1 * x <= hi.
    Constraint(double lo, const Var& x, double hi);
    // lo <= form <= hi with the form simplified and its constant moved to
    // the bounds.
    Constraint(double lo, Linear&& form, double hi);
    // form (sense) number: sense 0 equality, 1 upper bound, any other a
    // lower bound; the constant is moved to the bound.
    Constraint(Linear&& form, int sense, double number);
    // The parts taken as they are (no checks, no simplification).
    Constraint(ValuePtr lo, Linear&& form, ValuePtr hi);
    // Copies the form; shares lo and hi.
    Constraint(const Constraint& other);
    Constraint(Constraint&& other) noexcept;
    Constraint& operator=(const Constraint& other);
    // Takes the source's terms over (the source keeps none); shares the
    // bounds.
    Constraint& operator=(Constraint&& other) noexcept;
    ~Constraint() override;

    // ---- shape and membership ----

    int rows() const;
    int cols() const;
    void collectVars(std::set<Var>& out) const;
    std::set<Var> varSet() const;
    // Parameter leaves of lo, hi and the left operand of every term.
    void collectParams(std::set<ValuePtr>& out) const;
    // The distinct storage blocks of the variables, in block order.
    std::vector<Memory> memories() const;
    // The coefficient value of the first term on x; the checked scalar 0 when
    // no term is on it.
    ValuePtr coefficientOf(const Var& x) const;
    // The coefficient of the whole-block variable of m, else of the variable
    // over [0, size).
    ValuePtr coefficientOfMemory(const Memory& m) const;

    // ---- predicates (none fails) ----

    // |lo - hi| <= 1e-30 at every element (a NaN makes it false).
    bool isEquality() const;
    // Some element has lo > hi + 1e-30.
    bool isInfeasible() const;
    // Every element of hi is +infinity (or NaN) / of lo -infinity (or NaN),
    // over the bound's own shape.
    bool hasNoUpperBound() const;
    bool hasNoLowerBound() const;
    // lo > -infinity and hi < +infinity at every element.
    bool hasFiniteBounds() const;
    bool hasUniformKind() const;
    // 1 x 1 with only coef * x / coef * L * x terms on one-row variables.
    bool isScalarPlain() const;
    // Scalar plain, both bounds exactly 0, at most two terms, each on a
    // valid 1 x 1 variable.
    bool isTwoVarZeroEquality() const;
    // With terms: unbounded on both sides at every element.  Without terms
    // the form is the value 0 (its constant lives in the bounds), so the
    // constraint holds when lo <= 1e-30 and hi >= -1e-30 at every element.
    bool isAlwaysSatisfied() const;
    bool isWellFormed() const;

    int sense() const;
    // Same shape, exactly equal bounds element by element, equal forms.
    bool operator==(const Constraint& other) const;
    bool operator!=(const Constraint& other) const { return !(*this == other); }

    // ---- value at a point ----

    // Per element (column-major): 0 inside [lo, hi], else the distance to the
    // nearer bound (a NaN value is kept as it is).  A block missing from the
    // maps raises std::out_of_range "invalid unordered_map<K, T> key".
    std::vector<double> violation(const ScalarValueMap& scalars, const VectorValueMap& vectors) const;

    // The form and its bounds on one line, e.g. "2*x <= 7", "x in [1, 2]".
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    Linear form;
    ValuePtr lo;
    ValuePtr hi;
    int coverState = 0;

private:
    // Bound value at element (r, c) by the element rule.
    static double boundAt(const Value& b, int r, int c);
};

// form == number and form >= number, on a copy of the form.
Constraint makeEqualityConstraint(const Linear& form, double number);
Constraint makeGreaterEqualConstraint(const Linear& form, double number);

}  // namespace kp
