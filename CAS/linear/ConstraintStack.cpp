// Stacking of constraints and the equalities generated from the structure
// of a matrix variable.
#include "CAS/linear/ConstraintStack.h"

#include <utility>

#include "CAS/Linear.h"
#include "CAS/MultiArgOp.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/values/ValueArith.h"
#include "matrices/ZeroMat.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

// The form of c at the constraint's own shape: bounds wider than the form
// would otherwise put the stacked bound rows out of line with the form rows.
Linear formAtShape(const Constraint& c) {
    Linear f = c.form;
    if (f.rows() != c.rows() || f.cols() != c.cols()) f.addTerm(LinTerm(1.0, trelm::makeZeroMat(c.rows(), c.cols())));
    return f;
}

ValuePtr stackedBounds(const std::vector<Constraint>& constraints, bool upper) {
    std::vector<ValuePtr> parts;
    parts.reserve(constraints.size());
    for (const Constraint& c : constraints) parts.push_back(tileValue(c.rows(), c.cols(), upper ? c.hi : c.lo));
    return makeColBlock(parts);
}

Constraint elementEquality(Linear&& form) { return Constraint(std::move(form), 0, 0.0); }

}  // namespace

Constraint stackConstraints(const std::vector<Constraint>& constraints) {
    if (constraints.empty()) ZORV_RAISE(DimConsistentException, "CAS/ConstraintStack", 43, "a stack of no constraints");
    std::vector<Linear> forms;
    forms.reserve(constraints.size());
    for (const Constraint& c : constraints) forms.push_back(formAtShape(c));
    Constraint out(stackedBounds(constraints, false), Linear(forms), stackedBounds(constraints, true));
    out.normalize();
    return out;
}

Constraint stackConstraints(std::vector<Constraint>&& constraints) {
    if (constraints.empty()) ZORV_RAISE(DimConsistentException, "CAS/ConstraintStack", 43, "a stack of no constraints");
    // The bounds first: a constraint's shape is read from its form.
    const ValuePtr lo = stackedBounds(constraints, false), hi = stackedBounds(constraints, true);
    std::vector<Linear> forms;
    forms.reserve(constraints.size());
    for (Constraint& c : constraints) {
        if (c.form.rows() == c.rows() && c.form.cols() == c.cols()) forms.push_back(std::move(c.form));
        else forms.push_back(formAtShape(c));
    }
    Constraint out(lo, Linear(forms), hi);
    out.normalize();
    return out;
}

std::vector<Constraint> makeOffDiagonalZeroConstraints(const Var& x) {
    std::vector<Constraint> out;
    const int rows = x.rows(), cols = x.cols();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (i != j) out.push_back(elementEquality(Linear(x.getAt(i, j))));
    return out;
}

std::vector<Constraint> makeSymmetryConstraints(const Var& x) {
    std::vector<Constraint> out;
    const int n = x.rows();
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
            out.push_back(elementEquality(linearOfTerms(LinTerm(x.getAt(i, j)), LinTerm(-1.0, LinTerm(x.getAt(j, i))))));
    return out;
}

}  // namespace kp
