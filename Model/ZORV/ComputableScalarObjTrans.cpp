/*
 * Puts a copy between a non-quadratic vector variable and the constraints that mix several of its
 * elements in one row, so that the constraints work on the copy and an added constraint ties it to
 * its source. The check method decides whether a model needs this, apply rewrites the model and
 * records the copies, and postsolve erases their values from the solution, so it relies on the
 * list left by apply on the same object.
 */
#include <memory>

#include "CAS/Constraint.h"
#include "Model/ZORV/ComputableObjSteps.h"
#include "Model/ZORV/PresolveSteps.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/RawModel.h"
#include "Model/ZORV/StepVarIds.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

// Each row of the coefficient reaches one element of x at most, so the
// solver can split the constraint element by element.
bool separatesElements(const Constraint& c, const Var& x) {
    return trelm::valueAtMostOneNonzeroPerRow(c.coefficientOf(x));
}

bool hasTermOn(const Constraint& c, const Var& x) {
    for (const LinTerm& t : c.form.terms)
        if (t.isOnVar(x)) return true;
    return false;
}

// The first constraint on the column x that mixes its elements in one row.
bool mixedSomewhere(const RawModel& m, const Var& x) {
    for (const Constraint& c : m.constraints)
        if (hasTermOn(c, x) && !separatesElements(c, x)) return true;
    return false;
}

}  // namespace

bool ComputableScalarObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    for (const Constraint& c : m.constraints) {
        if (c.form.hasOnlyScalarTerms()) continue;
        for (const Var& x : c.form.variables())
            if (!separatesElements(c, x) && !isQuadraticIn(m.pieces, x)) return true;
    }
    return false;
}

int ComputableScalarObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    copies.clear();
    // Numbering starts above the largest id in the model, so a copy cannot collide with an
    // existing variable.
    int nextIndex = static_cast<int>(largestVarId(m) + 1);
    CopyPairs pairs;
    for (const Var& v : m.allVars()) {
        if (!v.hasValidView() || v.isScalar() || isQuadraticIn(m.pieces, v)) continue;
        Var x = v;
        x.flattenToColumn();
        if (!mixedSomewhere(m, x)) continue;
        copies.push_back(x.makeCopyVar(nextIndex++));
        pairs.emplace_back(copies.back(), x);
    }
    // Runs after the loop because it rewrites m.constraints, which mixedSomewhere must still read
    // unchanged for the later variables.
    tieCopiesToSources(m, pairs);
    return 0;
}

KPSolution& ComputableScalarObjTrans::postsolve(KPSolution& solution) {
    dropCopyValues(solution, copies);
    return solution;
}

std::shared_ptr<ModelTransfer> makeComputableScalarObjTrans() {
    return std::make_shared<ComputableScalarObjTrans>();
}

}  // namespace kp
