#include "Interface/ASTToRawModel.h"

#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/CModelSnapshot.h"
#include "CAS/AST/ConversionProblem.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/ENodeManager.h"
#include "CAS/AST/ENodeToLinear.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/ConstraintStack.h"
#include "CAS/LinTerm.h"
#include "CAS/SliceIndices.h"
#include "Interface/LinearQuadPieces.h"
#include "Interface/ObjectiveConversion.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"

namespace kp {

const char* const kConstraintRefused = "the raw model refused a constraint of the problem";

namespace {

constexpr const char* kSource = "Interface/ASTToRawModel";

// The snapshot behind the problem's manager; a problem without one has no
// snapshot variables to look at.
const CModelSnapshot* snapshotOf(const ASTProblem& problem) {
    return problem.manager != nullptr ? problem.manager->snapshot : nullptr;
}

const Memory& storageOf(const CModelSnapshot& snapshot, int index) {
    const auto it = snapshot.varMemories.find(index);
    if (it == snapshot.varMemories.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

using StructureMaker = std::vector<Constraint> (*)(const Var&);

// The constraints `make` gives for every n x n matrix of every snapshot
// variable of the attribute kind.
void addStructureConstraints(RawModel& model, const ASTProblem& problem, int attributeKind, StructureMaker make) {
    const CModelSnapshot* snapshot = snapshotOf(problem);
    if (snapshot == nullptr) return;
    for (const auto& [index, entry] : snapshot->vars) {
        // A scalar or a vector has no off-diagonal elements to tie.
        if (entry.attributeKind != attributeKind || entry.dims.size() < 2) continue;
        for (const SliceRange& window : matrixSlicesOf(entry.dims)) {
            IndexRangeList ranges = sliceToRanges(entry.dims, window);
            const int n = entry.dims.back();
            const Var x(storageOf(*snapshot, index), std::move(ranges), n, n);
            requireAdded(model.addConstraints(make(x)));
        }
    }
}

}  // namespace

void requireAdded(bool added) {
    if (!added) throw std::runtime_error(kConstraintRefused);
}

void addConstraintOrRaise(RawModel& model, const Constraint& c) { requireAdded(model.addConstraint(c)); }
void addConstraintOrRaise(RawModel& model, Constraint&& c) { requireAdded(model.addConstraint(std::move(c))); }

Constraint makeVarEqualsConstraint(const Var& x, double value) {
    std::vector<LinTerm> terms;
    terms.emplace_back(1.0, x);
    return makeEqualityConstraint(Linear(std::move(terms)), value);
}

Constraint makeBoundConstraint(const Var& x, const VarBound& bounds, std::size_t i) {
    const bool lower = bounds.hasLower(i), upper = bounds.hasUpper(i);
    const double lo = bounds.lowerAt(i), hi = bounds.upperAt(i);
    if (lower && upper) {
        if (lo == hi) return makeVarEqualsConstraint(x, lo);
        return Constraint(lo, Linear(x), hi);
    }
    if (lower) return makeGreaterEqualConstraint(Linear(x), lo);
    return makeGreaterEqualConstraint(Linear(-1.0, Linear(x)), -hi);
}

int firstAuxVarId(const ASTProblem& problem) {
    std::set<Memory> blocks;
    for (const Var& v : problem.collectVars()) blocks.insert(v.memory());
    return static_cast<int>(maxIDValue(blocks)) + 1;
}

void buildRawModel(RawModel& out, ASTProblem& problem, bool isMinimize) {
    out = RawModel();
    try {
        out.setObjectiveFromAST(problem, isMinimize);
        checkCallDeadline("while converting the objective");
        out.setConstraintsFromAST(problem);
        out.setVarBoundsFromAST(problem);
        out.setSymmetricVarsFromAST(problem);
        out.setDiagonalVarsFromAST(problem);
    } catch (...) {
        out = RawModel();
        throw;
    }
}

void RawModel::setObjectiveFromAST(ASTProblem& problem, bool isMinimize) {
    int nextVarId = firstAuxVarId(problem);
    ProductAccumulator acc;
    if (problem.objective == nullptr) return;
    const double sign = isMinimize ? 1.0 : -1.0;
    const ConversionProblemScope scope(problem);
    ConversionResult converted = convertObjective(sign, problem.objective, *this, acc, nextVarId);
    ConversionResult quadratic = buildQuadraticPieces(1.0, acc);
    std::vector<std::shared_ptr<ProximalFunction>> functions = std::move(converted.functions);
    for (auto& f : quadratic.functions) functions.push_back(std::move(f));
    for (auto& f : functions) {
        if (f == nullptr) ZORV_RAISE(ObjNotScalarError, kSource, 958);
        addObjective(std::move(f));
    }
    constant = converted.constant + quadratic.constant;
}

void RawModel::setConstraintsFromAST(ASTProblem& problem) {
    for (const ENode* node : problem.constraints) {
        checkCallDeadline("while converting the constraints");
        // A constraint on no element restricts nothing.
        if (!node->children.empty() && selectsNoElement(node->children[0])) continue;
        for (const SliceRange& window : matrixSlicesOf(node->shape))
            addConstraintOrRaise(*this, node->toConstraint(window));
    }
}

void RawModel::setVarBoundsFromAST(ASTProblem& problem) {
    for (const auto& [storage, bounds] : problem.varBounds) {
        const std::size_t n = static_cast<std::size_t>(storage.size);
        for (std::size_t i = 0; i < n; ++i) {
            if (!bounds.isBounded(i) || i >= bounds.used.size() || !bounds.used[i]) continue;
            const Var x(storage, IndexRangeList{IndexRange{i, i + 1}});
            addConstraintOrRaise(*this, makeBoundConstraint(x, bounds, i));
        }
    }
}

void RawModel::setSymmetricVarsFromAST(ASTProblem& problem) {
    addStructureConstraints(*this, problem, kAttrSymmetric, makeSymmetryConstraints);
}

void RawModel::setDiagonalVarsFromAST(ASTProblem& problem) {
    addStructureConstraints(*this, problem, kAttrDiag, makeOffDiagonalZeroConstraints);
}

}  // namespace kp
