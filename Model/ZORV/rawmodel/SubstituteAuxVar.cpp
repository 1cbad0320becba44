#include "Model/ZORV/rawmodel/SubstituteAuxVar.h"

#include "CAS/Linear.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

bool isUnitBareVariable(const Linear& form) {
    if (!(form.constant == 0.0) || form.terms.size() != 1) return false;
    const LinTerm& t = form.terms.front();
    return t.kind() == 1 && t.left == nullptr && t.right == nullptr && t.hasVar() && t.coef == 1.0;
}

void SubstituteAuxVar::operator()(Linear& form) const {
    if (isUnitBareVariable(form)) return;
    const int k = nextVarId_;
    // The raw model gets its own copy: if it fails, the caller's form and
    // the counter are as they were.
    Var v = model_.addAuxVar(Linear(form), k);
    nextVarId_ = k + 1;
    form = Linear(v);
}

void substituteAuxVar(Linear& form, RawModel& model, int& nextVarId) { SubstituteAuxVar(model, nextVarId)(form); }

}  // namespace kp
