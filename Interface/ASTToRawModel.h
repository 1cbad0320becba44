// From the problem on expression trees to the raw model the solver reads.
//
// buildRawModel fills a fresh kp::RawModel in five fixed steps, the
// RawModel::set*FromAST methods defined beside it:
//
//   1. the objective: its non-linear parts as proximal functions, its
//      linear and quadratic parts as one quadratic piece (or identity
//      pieces), its constant; all multiplied by -1 for a maximisation, so
//      the raw model always minimises;
//   2. the problem's constraints, one per 2-d window of each node, less
//      the rows of a single entry that become bounds of their elements
//      (Interface/SingletonRows.h);
//   3. the bounds of the variable elements in use: per storage, one row
//      carrying the bounds of all its elements that only bound (flagged
//      elementBounds; the presolve joins its bound piece as it joins the
//      pieces of element rows), and one one-element constraint for each
//      other element (fixed or nearly fixed ones, every element of a
//      one-element storage, or all elements of a storage that another
//      inequality constrains alone);
//   4. x(j,i) - x(i,j) == 0 below the diagonal of every symmetric variable;
//   5. x(i,j) == 0 off the diagonal of every diagonal variable.
//
// The step order fixes the order of the constraints before normalisation:
// the defining equalities of auxiliary variables made by the objective
// first, then 2 to 5.  The auxiliary variables of step 1 are numbered from
// the largest variable id of the problem plus one, so they never share an
// id with a variable of the model.
//
// Failures: std::invalid_argument "maxIDValue: empty set" when neither the
// objective nor a constraint uses a variable; kp::ObjNotScalarError
// (Interface/ASTToRawModel line 958) when a converted objective piece is
// missing; std::out_of_range "invalid map<K, T> key" for a symmetric or
// diagonal variable without storage; std::runtime_error (kConstraintRefused)
// when the raw model refuses a constraint, so that none is ever dropped.
// The conversion's own exceptions pass through.  On any failure the raw
// model is left empty.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "CAS/linear/Constraint.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

class ASTProblem;
struct VarBound;

// The text of the error raised when the raw model refuses a constraint.
extern const char* const kConstraintRefused;

// `out` becomes a new raw model filled by the five steps.
void buildRawModel(RawModel& out, ASTProblem& problem, bool isMinimize);

// 1 * x == value.
Constraint makeVarEqualsConstraint(const Var& x, double value);

// The constraint of element i of a bound record over the one-element
// variable x: x == lower, lower <= x <= upper, x >= lower or -x >= -upper,
// by which sides are finite.  Call only for a bounded element.
Constraint makeBoundConstraint(const Var& x, const VarBound& bounds, std::size_t i);

// The storages of the inequality constraints all of whose terms lie on one
// storage.  The presolve may stack such a constraint with a bound row of the
// same storage (its rows over the same variables): the elements of that
// storage keep rows of their own, which never share a constraint's
// variables.
std::set<Memory> blocksConstrainedAlone(const ConstraintList& constraints);

// The elements of a bound record (over a storage of n elements) that one
// row can carry together: bounded, used, and neither fixed nor within 1e-8
// of fixed.  Empty for a storage of one element.  Sorted.
std::vector<std::size_t> carriedElements(const VarBound& bounds, std::size_t n);

// lo <= x <= hi over the given elements of the storage (sorted): one row,
// x the elements as a column, a missing side +-infinity, a side equal on
// every element held as a scalar.  Flagged as elementBounds: it says what
// the element rows of makeBoundConstraint would say together.
Constraint makeElementBoundsConstraint(const Memory& storage, const VarBound& bounds,
                                       const std::vector<std::size_t>& elements);

// The largest storage id (key >> 10) among the problem's variables, plus 1;
// std::invalid_argument "maxIDValue: empty set" when there is none.
int firstAuxVarId(const ASTProblem& problem);

// Adds the constraint (the list), raising std::runtime_error
// (kConstraintRefused) when the model refuses it; requireAdded raises the
// same for a false result.
void addConstraintOrRaise(RawModel& model, const Constraint& c);
void addConstraintOrRaise(RawModel& model, Constraint&& c);
void requireAdded(bool added);

}  // namespace kp
