// What the copy-making children of the computable-objective group share:
// moving the constraints onto the copies and forgetting the copies' values
// after the solve.
#include "Model/ZORV/ComputableObjSteps.h"

#include <algorithm>

#include "CAS/Constraint.h"
#include "CAS/IndexRange.h"
#include "Model/ZORV/KPSolution.h"

namespace kp {

namespace {

bool touchesBlock(const Constraint& c, const Memory& m, const IndexRangeList& whole) {
    return std::any_of(c.form.terms.begin(), c.form.terms.end(),
                       [&](const LinTerm& t) { return t.overlapsRanges(m, whole); });
}

bool hasTermOn(const Constraint& c, const Var& x) {
    return std::any_of(c.form.terms.begin(), c.form.terms.end(), [&](const LinTerm& t) { return t.isOnVar(x); });
}

// A source over all of its block hands the whole block over, whatever
// slice of it a term views; a partial source only where it appears as is.
void substituteOne(ConstraintList& constraints, const Var& copy, const Var& source) {
    const Memory& block = source.memory();
    if (source.view != nullptr && source.view->isWhole()) {
        const IndexRangeList whole{{0, static_cast<std::uint64_t>(block.size)}};
        for (Constraint& c : constraints)
            if (touchesBlock(c, block, whole)) c.form.rebindMemory(block, copy.memory());
        return;
    }
    for (Constraint& c : constraints)
        if (hasTermOn(c, source)) c.form.replaceVar(source, copy);
}

}  // namespace

void substituteCopies(ConstraintList& constraints, const CopyPairs& pairs) {
    for (const auto& [copy, source] : pairs) substituteOne(constraints, copy, source);
}

void tieCopiesToSources(RawModel& model, const CopyPairs& pairs) {
    substituteCopies(model.constraints, pairs);
    for (const auto& [copy, source] : pairs) model.constraints.emplace_back(copy, source);
}

void dropCopyValues(KPSolution& solution, const std::vector<Var>& copies) {
    for (const Var& y : copies) solution.vectorValues.erase(y.memory());
}

}  // namespace kp
