#include "Model/ZORV/presolve/MergeQPTrans.h"

#include <map>
#include <memory>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/QuadraticForm.h"

namespace kp {

namespace {

bool isSquarePiece(const ProximalFunctionPtr& p) {
    const auto* basic = dynamic_cast<const BasicPFun*>(p.get());
    return basic != nullptr && basic->kind == kSquareKind;
}

using SquareGroups = std::map<Memory, PieceList>;

SquareGroups squareGroups(const RawModel& m) {
    SquareGroups groups;
    for (const ProximalFunctionPtr& p : m.pieces)
        if (isSquarePiece(p)) groups[p->firstVar().memory()].push_back(p);
    return groups;
}

// The group's pieces as one quadratic function; their constants go to the
// model's objective constant, since the merged function has none.
ProximalFunctionPtr mergeGroup(RawModel& m, const PieceList& group) {
    std::vector<QuadPiece> parts;
    parts.reserve(group.size());
    for (const ProximalFunctionPtr& p : group) {
        QuadPiece piece{quadraticForm(*p), p->firstVar()};
        m.constant += piece.parts.constant;
        piece.parts.constant = 0.0;
        parts.push_back(std::move(piece));
    }
    return buildQuadPFun(parts);
}

}  // namespace

PieceList squarePiecesOn(const RawModel& model, const Memory& m) {
    PieceList out;
    for (const ProximalFunctionPtr& p : model.pieces)
        if (isSquarePiece(p) && p->firstVar().memory() == m) out.push_back(p);
    return out;
}

// One pass over the pieces counting per block; the same answer as asking
// squarePiecesOn for every block of the objective, without the quadratic
// cost on models of many blocks.
bool MergeQPTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    std::map<Memory, int> counts;
    for (const ProximalFunctionPtr& p : m.pieces)
        if (isSquarePiece(p) && ++counts[p->firstVar().memory()] >= 2) return true;
    return false;
}

int MergeQPTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    const SquareGroups groups = squareGroups(m);
    std::erase_if(m.pieces, isSquarePiece);
    for (const auto& [memory, group] : groups)
        m.pieces.push_back(group.size() == 1 ? group.front() : mergeGroup(m, group));
    return 0;
}

std::shared_ptr<ModelTransfer> makeMergeQPTrans() { return std::make_shared<MergeQPTrans>(); }

}  // namespace kp
