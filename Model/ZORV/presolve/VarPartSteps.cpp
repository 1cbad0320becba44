/*
 * Shrinks partly used storage blocks to the elements in use, and puts infinite bounds on blocks
 * that have free parts. The shrinking step works block by block: it takes the complement of the
 * unused part, moves it to a smaller block and keeps the pair, from which postsolve writes the
 * values back.
 */
#include "Model/ZORV/presolve/VarPartSteps.h"

#include <limits>
#include <memory>
#include <set>
#include <string>

#include "CAS/linear/Constraint.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

RawModel& raw(Model& model) { return dynamic_cast<RawModel&>(model); }
const RawModel& raw(const Model& model) { return dynamic_cast<const RawModel&>(model); }

// The elements of the block that the unused part leaves over.
IndexRangeList usedRanges(const Var& unused) {
    // Works on a copy, so the normalisation leaves the ranges of the variable as they were.
    IndexRangeList skipped = unused.ranges();
    normalizeRanges(skipped);
    const std::uint64_t count = static_cast<std::uint64_t>(unused.memory().size);
    // For a block of 10 with elements 2 to 4 unused, this leaves 0 to 1 and 5 to 9, which is 7
    // elements.
    return subtractRanges(IndexRangeList{{0, count}}, skipped);
}

std::uint64_t totalLength(const IndexRangeList& ranges) {
    std::uint64_t n = 0;
    for (const IndexRange& r : ranges) n += r.length();
    return n;
}

}  // namespace

// ---- unused parts ----

bool RemoveUnUsedVarTrans::check(const Model& model, const SolverParams&) {
    return !raw(model).unusedVarParts().empty();
}

int RemoveUnUsedVarTrans::apply(Model& model, SolverParams&) {
    RawModel& m = raw(model);
    keptParts.clear();
    // Read once before the model changes and then counted up per new block, so names within one
    // run differ: starting at 4 they are sub_var4, sub_var5 and so on. Blocks skipped below use up
    // no number.
    std::int64_t n = m.numVariables();
    for (const Var& unused : m.unusedVarParts()) {
        pollPresolveDeadline();
        const IndexRangeList used = usedRanges(unused);
        const std::uint64_t count = totalLength(used);
        // A block nothing uses at all has no part to keep.
        if (count == 0) continue;
        const Var usedPart(unused.memory(), used, static_cast<int>(count), 1);
        const Memory target("sub_var" + std::to_string(n), static_cast<int>(count));
        ++n;
        // The new block comes first and the old part second, the order in which postsolve unpacks
        // them.
        keptParts.emplace_back(target, usedPart);
        // A nonzero status ends the loop at once, with the blocks handled before it already
        // rewritten.
        if (const int r = m.removeUnusedVarParts(usedPart, target); r != 0) return r;
    }
    return 0;
}

KPSolution& RemoveUnUsedVarTrans::postsolve(KPSolution& solution) {
    if (!isSolutionUsable(solution.status)) return solution;
    std::vector<ReplacementEntry> entries;
    entries.reserve(keptParts.size());
    for (const auto& [target, part] : keptParts) entries.push_back(ReplacementEntry{target, {part}});
    scatterReplacementValues(solution, entries);
    return solution;
}

// ---- free parts ----

bool AddBoundForFreeVarTrans::check(const Model& model, const SolverParams&) { return raw(model).hasFreeVarPart(); }

int AddBoundForFreeVarTrans::apply(Model& model, SolverParams&) {
    RawModel& m = raw(model);
    freeParts = m.freeVarParts();
    // Several free parts can lie in one block; the set reduces them to one constraint per block.
    std::set<Memory> blocks;
    for (const Var& v : freeParts) blocks.insert(v.memory());
    const double inf = std::numeric_limits<double>::infinity();
    // The bound spans the whole block, not just its free part, and with both ends infinite it
    // excludes no finite value.
    for (const Memory& block : blocks) m.addConstraint(Constraint(-inf, Var(block), inf));
    return 0;
}

std::shared_ptr<ModelTransfer> makeRemoveUnUsedVarTrans() { return std::make_shared<RemoveUnUsedVarTrans>(); }
std::shared_ptr<ModelTransfer> makeAddBoundForFreeVarTrans() { return std::make_shared<AddBoundForFreeVarTrans>(); }

}  // namespace kp
