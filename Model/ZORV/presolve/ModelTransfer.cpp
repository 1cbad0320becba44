/*
 * Runs a presolve step and carries solution values back onto the blocks the step replaced. A
 * step's run asks its check, through a per-model memo while a StepCheckScope is open, then applies
 * the rewrite and raises the model's change counter so that remembered answers go stale. The
 * computable-objective group does the same with its children in order and undoes the applied ones
 * in reverse. The scatter helpers copy values from new blocks to the old ones and then drop the
 * new blocks.
 */
#include "Model/ZORV/presolve/ModelTransfer.h"

#include <optional>
#include <stdexcept>

#include "CAS/storage/IndexRange.h"
#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/ComputableObjSteps.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "runtime/SolveStatus.h"

namespace kp {

ModelTransfer::~ModelTransfer() = default;

// A step that does not override this is applied on every run.
bool ModelTransfer::check(const Model&, const SolverParams&) { return true; }

KPSolution& ModelTransfer::postsolve(KPSolution& solution) { return solution; }

// Answers are stored under name() alone, so two instances of one step class share them. A check
// whose answer depended on the instance or on params would get a wrong answer back here.
bool ModelTransfer::checkOnce(const Model& model, const SolverParams& params) {
    const auto* raw = dynamic_cast<const RawModel*>(&model);
    if (raw == nullptr || !raw->checkMemo.active) return check(model, params);
    if (const bool* known = raw->checkMemo.find(name())) return *known;
    const bool result = check(model, params);
    raw->checkMemo.record(name(), result);
    return result;
}

// The flag is cleared before the check, so a step run again without work is not undone from its
// earlier run. It is set before apply, and the change is counted after it, whatever status apply
// returns.
int ModelTransfer::run(Model& model, SolverParams& params) {
    applied = false;
    reset();
    if (!checkOnce(model, params)) return 0;
    applied = true;
    const int r = apply(model, params);
    if (auto* raw = dynamic_cast<RawModel*>(&model)) ++raw->checkMemo.changes;
    return r;
}

// Answers are cleared on opening and on closing, so none pass from one scope to the next. Scopes
// on one model do not nest: closing the inner one also switches the memo off for the outer.
StepCheckScope::StepCheckScope(Model* model) : raw(dynamic_cast<RawModel*>(model)) {
    if (raw == nullptr) return;
    raw->checkMemo.active = true;
    raw->checkMemo.answers.clear();
}

StepCheckScope::~StepCheckScope() {
    if (raw == nullptr) return;
    raw->checkMemo.active = false;
    raw->checkMemo.answers.clear();
}

// ---- the computable-objective group ----

ComputableTrans::ComputableTrans()
    : ComputableTrans({makeSharedObjVarTrans(), makeComputableQuadObjTrans(), makeComputableScalarObjTrans(),
                       makeFillZeroObjTrans()}) {}

ComputableTrans::ComputableTrans(std::vector<ModelTransferPtr> children) { steps = std::move(children); }

bool ComputableTrans::check(const Model& model, const SolverParams& params) {
    // The children's checks only read the model: they can share one index
    // of its objective terms.
    const auto* raw = dynamic_cast<const RawModel*>(&model);
    // Empty for a model that is not raw. The scope ends when check returns, before apply can alter
    // the pieces.
    std::optional<UseIndexScope> shared;
    if (raw != nullptr) shared.emplace(raw->pieces);
    for (const ModelTransferPtr& child : steps)
        if (child->checkOnce(model, params)) return true;
    return false;
}

int ComputableTrans::apply(Model& model, SolverParams& params) {
    for (const ModelTransferPtr& child : steps) {
        // The child's own run asks its check once more, on the model as the
        // earlier children left it.
        if (!child->checkOnce(model, params)) continue;
        // The children that ran before a failing one keep their applied flag and their changes to
        // the model.
        if (const int r = child->run(model, params); r != 0) return r;
    }
    return 0;
}

// Needed because apply skips run() for a child without work, which would leave that child's flag
// from an earlier solve standing.
void ComputableTrans::reset() {
    for (const ModelTransferPtr& child : steps) {
        child->applied = false;
        child->reset();
    }
}

// Each child maps from the model it produced to the one it received, so the last rewrite has to be
// undone first.
KPSolution& ComputableTrans::postsolve(KPSolution& solution) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if ((*it)->applied) (*it)->postsolve(solution);
    return solution;
}

// ---- write-back ----

namespace {

// Sizes of zero or less count as no elements, which keeps the cast from wrapping to a huge number.
std::size_t elementCount(const Memory& m) { return m.size > 0 ? static_cast<std::size_t>(m.size) : 0; }

// The vector value of a block, created as zeros when absent and grown to
// the block's element count when shorter.
std::vector<double>& blockValues(KPSolution& solution, const Memory& m) {
    std::vector<double>& values = solution.vectorValues[m];
    if (values.size() < elementCount(m)) values.resize(elementCount(m), 0.0);
    return values;
}

// One value has one target, so only the first source is written. If that source is element 3 of a
// block of 5 without values yet, the block becomes five zeros and then takes v at index 3.
void scatterScalarEntry(KPSolution& solution, const ReplacementEntry& entry) {
    const double v = solution.scalarValues[entry.replacement];
    solution.scalarValues.erase(entry.replacement);
    if (entry.sources.empty()) return;
    const Var& part = entry.sources.front();
    const Memory& m = part.memory();
    if (m.size == 1) {
        solution.scalarValues[m] = v;
        return;
    }
    std::vector<double>& values = blockValues(solution, m);
    const std::uint64_t at = part.firstIndex();
    if (at < values.size()) values[at] = v;
}

void scatterVectorEntry(KPSolution& solution, const ReplacementEntry& entry) {
    // Moved out before the erase, so the values outlive their entry; an absent block gives an
    // empty vector, padded below.
    std::vector<double> w = std::move(solution.vectorValues[entry.replacement]);
    solution.vectorValues.erase(entry.replacement);
    // Position in w where the current part starts. Parts of 2 x 1 and 1 x 3 elements read w[0..1]
    // and w[2..4], and k ends at 5.
    std::size_t k = 0;
    for (const Var& part : entry.sources) {
        const std::size_t count = static_cast<std::size_t>(part.rows()) * static_cast<std::size_t>(part.cols());
        // A short value vector counts its missing elements as 0.
        if (w.size() < k + count) w.resize(k + count, 0.0);
        const Memory& m = part.memory();
        if (m.size == 1) {
            solution.scalarValues[m] = w[k];
        } else {
            std::vector<double>& values = blockValues(solution, m);
            IndexRangeList ranges = part.ranges();
            normalizeRanges(ranges);
            // The scatter writes through a raw pointer, so the vector must first reach the end of
            // each range, even past the block's element count.
            for (const IndexRange& r : ranges)
                if (r.end > values.size()) values.resize(r.end, 0.0);
            scatterToRanges(values.data(), ranges, w.data() + k);
        }
        k += count;
    }
}

}  // namespace

// With an unusable status the solution stays as it is, replacement blocks included.
void scatterReplacementValues(KPSolution& solution, const std::vector<ReplacementEntry>& entries) {
    if (!isSolutionUsable(solution.status)) return;
    for (const ReplacementEntry& entry : entries) {
        if (entry.replacement.size == 1)
            scatterScalarEntry(solution, entry);
        else
            scatterVectorEntry(solution, entry);
    }
}

void scatterMergedValues(KPSolution& solution, const AuxVarMap& map) {
    if (!isSolutionUsable(solution.status)) return;
    const Memory& aux = map.auxiliary;
    if (aux.size == 1) {
        // Unlike the replacement write-back, a missing value throws here instead of counting as 0.
        const double v = solution.scalarValues.at(aux);
        // Each entry pairs the ranges in the block m (first) with the ranges in the auxiliary
        // block (second). With one auxiliary element, each block takes the same v at the start of
        // its first range.
        for (const auto& [m, ranges] : map.ranges) {
            if (m.size == 1) {
                solution.scalarValues[m] = v;
                continue;
            }
            std::vector<double>& values = blockValues(solution, m);
            if (!ranges.first.empty() && ranges.first.front().begin < values.size())
                values[ranges.first.front().begin] = v;
        }
        solution.scalarValues.erase(aux);
    } else {
        const std::vector<double>& w = solution.vectorValues.at(aux);
        for (const auto& [m, ranges] : map.ranges) {
            const auto& [dst, src] = ranges;
            if (m.size == 1) {
                // An empty source list has no element to read; kMissingIndex stands in and goes
                // through the bounds test below.
                const std::uint64_t at = src.empty() ? kMissingIndex : src.front().begin;
                if (at >= w.size()) throw std::out_of_range("scatterMergedValues: auxiliary values too short");
                solution.scalarValues[m] = w[at];
                continue;
            }
            std::vector<double>& values = blockValues(solution, m);
            // Both range lists are tested before the copy, which works on raw pointers. For a
            // block holding 4 values, a range from 2 to 5 throws. Blocks handled earlier in the
            // loop have already been written by then.
            for (const IndexRange& r : dst)
                if (r.end > values.size()) throw std::out_of_range("scatterMergedValues: range past the block");
            for (const IndexRange& r : src)
                if (r.end > w.size()) throw std::out_of_range("scatterMergedValues: auxiliary values too short");
            copyAcrossRanges(values.data(), dst, w.data(), src);
        }
    }
    // Comes after the loop because w refers to this very entry.
    solution.vectorValues.erase(aux);
}

}  // namespace kp
