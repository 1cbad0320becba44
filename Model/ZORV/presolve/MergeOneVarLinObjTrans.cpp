#include "Model/ZORV/presolve/MergeOneVarLinObjTrans.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "CAS/storage/IndexRange.h"
#include "CAS/values/Simplify.h"
#include "CAS/values/ValueArith.h"
#include "Model/ZORV/presolve/AffinePieces.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/CSC.h"
#include "matrices/ToMatrix.h"
#include "matrices/ZeroMat.h"

namespace kp {

namespace {

using AffineGroups = std::map<Memory, std::vector<ProximalFunctionPtr>>;

// What the pieces of one block add up to: the stacked view's ranges (shared
// elements listed once per piece), the nonzero coefficients at their
// positions in that view, and the constant parts.
struct StackedPieces {
    IndexRangeList ranges;
    std::vector<int> rows;
    std::vector<double> values;
    double constant = 0.0;
};

// The coefficients of piece f on its variable, at positions offset + k of
// the stacked view: its form's coefficient on the variable is one row, which
// read as a column gives one entry per element.
void appendCoefficients(const BasicPFun& f, int offset, StackedPieces& out) {
    const Var x = f.firstVar();
    const Linear form = f.toLinear();
    out.constant += formConstant(form);
    const trelm::MatrixPtr column =
        trelm::evalAsMatrix(simplifyValue(valueTranspose(form.coefficientOf(x))), true);
    std::vector<int> starts, rows;
    std::vector<double> values;
    column->toCSC(starts, rows, values, trelm::kGeneralTag);
    if (starts.size() < 2) return;
    for (int k = starts[0]; k < starts[1]; ++k) {
        out.rows.push_back(offset + rows[static_cast<std::size_t>(k)]);
        out.values.push_back(values[static_cast<std::size_t>(k)]);
    }
}

StackedPieces stackPieces(std::vector<ProximalFunctionPtr> group) {
    // Stable, so pieces on equal variables keep their list order.
    std::stable_sort(group.begin(), group.end(), [](const ProximalFunctionPtr& a, const ProximalFunctionPtr& b) {
        return a->firstVar() < b->firstVar();
    });
    StackedPieces out;
    int offset = 0;
    for (const ProximalFunctionPtr& p : group) {
        const Var x = p->firstVar();
        const IndexRangeList r = x.ranges();
        out.ranges.insert(out.ranges.end(), r.begin(), r.end());
        appendCoefficients(*asAffinePiece(p), offset, out);
        offset += x.rows() * x.cols();
    }
    return out;
}

// One identity piece a'x over the stacked view; the group's constant parts
// go into `constant`.
ProximalFunctionPtr mergeGroup(const Memory& m, const std::vector<ProximalFunctionPtr>& group, double& constant) {
    StackedPieces s = stackPieces(group);
    constant += s.constant;
    Var stacked(m, std::move(s.ranges));
    stacked.normalizeView();
    const int n = stacked.rows();
    ValuePtr a;
    if (s.rows.empty())
        a = std::make_shared<trelm::ZeroMat>(stacked.rows(), stacked.cols());
    else
        a = std::make_shared<trelm::sparse::VecCSC<double>>(n, s.rows, s.values);
    return std::make_shared<BasicPFun>(kIdentityKind, std::move(a), stacked);
}

}  // namespace

bool MergeOneVarLinObjTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    std::set<Memory> seen;
    for (const ProximalFunctionPtr& p : m.pieces)
        if (asAffinePiece(p) != nullptr && !seen.insert(p->firstVar().memory()).second) return true;
    return false;
}

int MergeOneVarLinObjTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    AffineGroups groups;
    PieceList kept;
    kept.reserve(m.pieces.size());
    for (ProximalFunctionPtr& p : m.pieces) {
        pollPresolveDeadline();
        if (asAffinePiece(p) != nullptr)
            groups[p->firstVar().memory()].push_back(std::move(p));
        else
            kept.push_back(std::move(p));
    }
    for (const auto& [block, group] : groups) {
        if (group.size() == 1)
            kept.push_back(group.front());
        else
            kept.push_back(mergeGroup(block, group, m.constant));
    }
    m.pieces = std::move(kept);
    return 0;
}

std::shared_ptr<ModelTransfer> makeMergeOneVarLinObjTrans() { return std::make_shared<MergeOneVarLinObjTrans>(); }

}  // namespace kp
