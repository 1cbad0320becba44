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
//
// elementBounds is false after every constructor and travels with copies:
// the conversion into the raw model sets it on the one row that carries the
// simple bounds of many elements of a variable block, each of which stands
// for a bound row of its own (see RawModel::setVarBoundsFromAST).
#pragma once

#include <iosfwd>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/Linear.h"
#include "CAS/Memory.h"
#include "CAS/Value.h"
#include "CAS/storage/Var.h"
#include "CAS/storage/VarIndexMap.h"

namespace kp {

// The interval (lower, upper) a variable's value is known to lie in.
using VarIntervalMap = std::unordered_map<Var, std::pair<double, double>, VarHash>;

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
    // A form of the terms (constant 0) against the checked scalar of the
    // number: sense 0 equality (lo and hi one object), 1 upper bound, any
    // other a lower bound.  Normalised; the source vector is left empty.
    Constraint(std::vector<LinTerm>&& terms, int sense, double number);
    // lo <= form of the terms <= hi with the bound values shared.
    // Normalised; the source vector is left empty.
    Constraint(ValuePtr lo, std::vector<LinTerm>&& terms, ValuePtr hi);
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
    // Some element has lo above hi by more than a rounding
    // (RoundingTolerance.h).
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
    // constraint holds when lo <= 0 <= hi at every element up to a rounding
    // (RoundingTolerance.h).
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

    // ---- normalisation and rewrites (CAS/linear/ConstraintNormalize.cpp) ----
    //
    // Bound elements at or below -1e30 / at or above 1e30 count as absent
    // in normalize(); everything else tests against the infinities.  Bounds
    // are replaced, never changed in place.

    // Canonical form in place: simplified terms of one kind and one shape
    // (vectorised when an element-wise product has several columns, plain
    // products where the kinds differ), constant moved to the bounds,
    // uniform bounds made scalars.  A constraint unbounded on both sides
    // loses its terms.  An all-absent non-uniform lo becomes the scalar
    // -1e30, an all-absent non-uniform hi the scalar +infinity.
    void normalize();
    // Sense 0 (==) sets both bounds to v, 1 (<=) the upper, any other (>=)
    // the lower.
    void boundBySense(int s, ValuePtr v);
    // The constraint as one (rows * cols) x 1 column, elements in
    // column-major order; 1 x 1 bounds stay.
    void vectorize();
    // The constraint with matrix-product terms L * x only: element-wise and
    // inner products become plain products, x * R terms are transposed.  A
    // form that still mixes kinds is vectorised into plain products; the
    // result always holds the constraint.
    std::vector<Constraint> split() const;
    // Every term transposed, lo and hi transposed; normalised, coverState 0.
    Constraint transposed() const;
    // One 1 x 1 constraint per element in column-major order, each with its
    // constant moved to its bounds; a scalar plain constraint is copied.
    std::vector<Constraint> toScalarConstraints() const;
    // For 1 x 1 constraints: the fixed elements and the constant moved into
    // the finite bounds.  False when the result cannot hold: lo above hi,
    // or, with no term left, 0 outside [lo, hi], by more than a rounding at
    // the size of the sides and of what moved (RoundingTolerance.h); sides
    // crossed by a rounding meet at one point.
    bool moveConstantToBounds(const FixedValueMap& fixed);
    // For scalar plain constraints whose variables all have intervals: the
    // bounds narrowed to the range of the form.  False (bounds unchanged)
    // when no point can satisfy the constraint, by more than a rounding at
    // the size of the terms summed; otherwise true, and narrowed bounds
    // crossed by a rounding meet at one point.
    bool tightenByVarBounds(const VarIntervalMap& intervals);
    // Divided by the largest absolute coefficient of the form (unchanged
    // when that is 0).
    void normalizeByMaxCoefficient();
    // Multiplied by x: a negative x negates first (the bounds swap sides);
    // x == 1 leaves the constraint as it is.  A zero or non-finite x, which
    // would erase the constraint, raises std::invalid_argument.
    void scale(double x);
    // Multiplied by -1: lo becomes -hi and hi becomes -lo.
    void negate();
    // Row terms rewritten column by column into one column, the bounds laid
    // out to match (one-column bounds tiled, wider ones vectorised).  A form
    // the rewrite leaves with several columns keeps its bounds.
    void broadcastBounds();
    // A copy whose form has its coefficients on x's elements moved onto the
    // elements at the same positions of y; bounds shared.
    Constraint moveVarEntries(const Var& x, const Var& y) const;

    // The form and its bounds on one line, e.g. "2*x <= 7", "x in [1, 2]".
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    Linear form;
    ValuePtr lo;
    ValuePtr hi;
    int coverState = 0;
    bool elementBounds = false;

private:
    // Mixed term kinds brought to plain matrix products: first vectorised
    // when an element-wise product spans several columns (its diagonal
    // would not fit the variable), then every term rewritten.
    void toPlainProductKinds();
    // Bound value at element (r, c) by the element rule.
    static double boundAt(const Value& b, int r, int c);
};

// form == number and form >= number, on a copy of the form.
Constraint makeEqualityConstraint(const Linear& form, double number);
Constraint makeGreaterEqualConstraint(const Linear& form, double number);

}  // namespace kp
