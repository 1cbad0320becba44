#include "Interface/ASTToRawModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/converters/ConversionProblem.h"
#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/ConstraintStack.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/storage/SliceIndices.h"
#include "Interface/LinearQuadPieces.h"
#include "Interface/ObjectiveConversion.h"
#include "Interface/ProximalTrans.h"
#include "Interface/SingletonRows.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"

namespace kp {

const char* const kConstraintRefused = "the raw model refused a constraint of the problem";

namespace {

constexpr const char* kSource = "Interface/ASTToRawModel";

// Bounds this close fix an element as far as the presolve is concerned.
constexpr double kNearlyFixed = 1e-8;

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

std::set<Memory> blocksConstrainedAlone(const ConstraintList& constraints) {
    std::set<Memory> alone;
    for (const Constraint& c : constraints) {
        if (c.form.terms.empty() || c.isEquality()) continue;
        const Memory& first = c.form.terms.front().var.memory();
        const bool oneBlock = std::all_of(c.form.terms.begin(), c.form.terms.end(),
                                          [&](const LinTerm& t) { return t.var.memory() == first; });
        if (oneBlock) alone.insert(first);
    }
    return alone;
}

std::vector<std::size_t> carriedElements(const VarBound& bounds, std::size_t n) {
    std::vector<std::size_t> out;
    // A one-element block's row is its element's row already.
    if (n < 2) return out;
    for (std::size_t i = 0; i < n; ++i) {
        if (!bounds.isBounded(i) || i >= bounds.used.size() || !bounds.used[i]) continue;
        // Fixed and nearly fixed elements keep rows of their own: the first
        // is an equality, the second a bound the propagation pins.
        if (bounds.hasLower(i) && bounds.hasUpper(i) &&
            std::fabs(bounds.upperAt(i) - bounds.lowerAt(i)) <= kNearlyFixed)
            continue;
        out.push_back(i);
    }
    return out;
}

Constraint makeElementBoundsConstraint(const Memory& storage, const VarBound& bounds,
                                       const std::vector<std::size_t>& elements) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> lo(elements.size()), hi(elements.size());
    std::vector<std::int32_t> storageIndices(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const std::size_t i = elements[k];
        const bool lower = bounds.hasLower(i), upper = bounds.hasUpper(i);
        lo[k] = lower ? bounds.lowerAt(i) : -inf;
        hi[k] = upper ? bounds.upperAt(i) : inf;
        // A one-sided element row with a zero bound holds the checked zero
        // (+0) on its form x or -x, which the bound piece reads as +0 below
        // and -0 above; the row here keeps those signs.
        if (lower && !upper && lo[k] == 0.0) lo[k] = 0.0;
        if (upper && !lower && hi[k] == 0.0) hi[k] = -0.0;
        storageIndices[k] = static_cast<std::int32_t>(i);
    }
    // Uniform sides are held as the scalars the element rows would have.
    auto side = [](std::vector<double>&& v) {
        const bool uniform = std::all_of(v.begin(), v.end(), [&](double e) {
            return e == v.front() && std::signbit(e) == std::signbit(v.front());
        });
        return uniform ? makeCheckedScalarValue(v.front()) : makeOneColMatrixValue(std::move(v));
    };
    const Var x(storage, rangesFromIndices(storageIndices));
    Constraint c(side(std::move(lo)), Linear(x), side(std::move(hi)));
    c.elementBounds = true;
    return c;
}

int firstAuxVarId(const ASTProblem& problem) {
    std::set<Memory> blocks;
    for (const Var& v : problem.collectVars()) blocks.insert(v.memory());
    return static_cast<int>(maxIDValue(blocks)) + 1;
}

void buildRawModel(RawModel& out, ASTProblem& problem, bool isMinimize) {
    out = RawModel();
    try {
        {
            // The conversion reads every constant it reaches; the long reads
            // below it (a large dense constant) look at the deadline inside.
            const DeadlineStage stage("while converting the objective");
            out.setObjectiveFromAST(problem, isMinimize);
        }
        checkCallDeadline("while converting the objective");
        {
            const DeadlineStage stage("while converting the constraints");
            out.setConstraintsFromAST(problem);
        }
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
        if (f == nullptr) raiseFailedConversion(kSource, 958);
        addObjective(std::move(f));
    }
    constant = converted.constant + quadratic.constant;
}

void RawModel::setConstraintsFromAST(ASTProblem& problem) {
    for (const ENode* node : problem.constraints) {
        checkCallDeadline("while converting the constraints");
        // A constraint on no element restricts nothing.
        if (!node->children.empty() && selectsNoElement(node->children[0])) continue;
        for (const SliceRange& window : matrixSlicesOf(node->shape)) {
            Constraint c = node->toConstraint(window);
            // Its rows of a single entry become bounds of their elements,
            // which the bounds step below writes.
            if (liftSingletonRows(problem, c)) addConstraintOrRaise(*this, std::move(c));
        }
    }
}

void RawModel::setVarBoundsFromAST(ASTProblem& problem) {
    const std::set<Memory> alone = blocksConstrainedAlone(constraints);
    for (const auto& [storage, bounds] : problem.varBounds) {
        const std::size_t n = static_cast<std::size_t>(storage.size);
        auto& [lower, upper] = declaredBounds[storage];
        for (std::size_t i = 0; i < bounds.count(); ++i) {
            lower.push_back(bounds.lower[i] > -kInfiniteBound ? bounds.lower[i] : -std::numeric_limits<double>::infinity());
            upper.push_back(bounds.upper[i] < kInfiniteBound ? bounds.upper[i] : std::numeric_limits<double>::infinity());
        }
        std::vector<std::size_t> carried;
        if (alone.count(storage) == 0) carried = carriedElements(bounds, n);
        if (carried.size() >= 2) addConstraintOrRaise(*this, makeElementBoundsConstraint(storage, bounds, carried));
        else carried.clear();
        std::size_t next = 0;  // into carried, which is sorted
        for (std::size_t i = 0; i < n; ++i) {
            if (!bounds.isBounded(i) || i >= bounds.used.size() || !bounds.used[i]) continue;
            if (next < carried.size() && carried[next] == i) {
                ++next;
                continue;
            }
            const Var x(storage, IndexRangeList{IndexRange{i, i + 1}});
            addConstraintOrRaise(*this, makeBoundConstraint(x, bounds, i));
        }
    }
    // The bounds stated by constraints on slices, which stay rows, are
    // declared bounds as well.
    for (const auto& [storage, bounds] : problem.statedBounds) {
        auto& [lower, upper] = declaredBounds[storage];
        lower.resize(bounds.count(), -std::numeric_limits<double>::infinity());
        upper.resize(bounds.count(), std::numeric_limits<double>::infinity());
        for (std::size_t i = 0; i < bounds.count(); ++i) {
            if (bounds.lower[i] > -kInfiniteBound) lower[i] = std::max(lower[i], bounds.lower[i]);
            if (bounds.upper[i] < kInfiniteBound) upper[i] = std::min(upper[i], bounds.upper[i]);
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
