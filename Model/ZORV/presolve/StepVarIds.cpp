#include "Model/ZORV/presolve/StepVarIds.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

template <class Map>
void eraseAbove(Map& values, std::uint64_t maxId) {
    for (auto it = values.begin(); it != values.end();) {
        if (it->first.idPart() > maxId)
            it = values.erase(it);
        else
            ++it;
    }
}

}  // namespace

std::uint64_t largestVarId(const RawModel& model) {
    // One pass over the variables, without building the set of them: the
    // answer is the largest id, whatever the order.  A variable without a
    // view reads as the default block, which stands for "no storage" and
    // holds no real id.
    bool any = false;
    std::uint64_t best = 0;
    const auto see = [&](const Var& v) {
        if (v.isEmpty()) return;
        best = any ? std::max(best, v.memory().idPart()) : v.memory().idPart();
        any = true;
    };
    for (const ProximalFunctionPtr& p : model.pieces)
        for (const Var& v : p->vars) see(v);
    for (const Constraint& c : model.constraints)
        for (const LinTerm& t : c.form.terms)
            if (t.hasVar()) see(t.var);
    if (!any) throw std::invalid_argument("maxIDValue: empty set");
    return best;
}

void eraseValuesAbove(KPSolution& solution, std::uint64_t maxId) {
    eraseAbove(solution.scalarValues, maxId);
    eraseAbove(solution.vectorValues, maxId);
    eraseAbove(solution.auxValues, maxId);
}

}  // namespace kp
