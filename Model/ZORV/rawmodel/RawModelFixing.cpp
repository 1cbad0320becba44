// Fixing variable elements to known values: the values are recorded in the
// model and substituted into the objective pieces and the constraints.
//
// On the objective side a piece that depends on fixed elements only is
// evaluated into the objective constant and removed; a basic scalar piece
// gives the terms of its fixed elements to the constant and keeps the
// others; a quadratic piece gets the fixed values substituted into its
// model; any other piece touching fixed elements is wrapped so that it
// sees its free elements only.  A fixed part whose value is +infinity or
// NaN lies outside the piece's domain: no point of the model is then
// feasible, and the model says so (status 2) rather than carrying an
// infinite constant into the solve.
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "CAS/storage/IndexRange.h"
#include "CAS/values/RoundingTolerance.h"
#include "Model/ZORV/ProximalLib/FixedPartVarProx.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

IndexRangeList normalizedRanges(const Var& v) {
    IndexRangeList r = v.ranges();
    normalizeRanges(r);
    return r;
}

int elementCount(const Var& v) { return v.isEmpty() ? 0 : v.rows() * v.cols(); }

// Every element of v is in the fixed set of its storage (vacuously so for a
// variable without elements).
bool liesInFixed(const Var& v, const FixedIndexSets& fixedElements) {
    if (elementCount(v) == 0) return true;
    const auto set = fixedElements.find(v.memory());
    if (set == fixedElements.end()) return false;
    for (const IndexRange& r : normalizedRanges(v))
        for (std::uint64_t i = r.begin; i < r.end; ++i)
            if (set->second.count(static_cast<int>(i)) == 0) return false;
    return true;
}

bool isFullyFixed(const ProximalFunction& f, const FixedIndexSets& fixedElements) {
    for (const Var& v : f.vars)
        if (!liesInFixed(v, fixedElements)) return false;
    return true;
}

// A value no feasible point can have: outside a domain, or undefined.
bool isInfeasibleValue(double v) { return std::isnan(v) || (std::isinf(v) && v > 0.0); }

// The value of a piece at the fixed values.  A basic piece with elements is
// valued term by term, which counts the offset of an identity piece that
// its value operator leaves out.
double valueAtFixedValues(ProximalFunction& f, const FixedValueMap& fixedValues) {
    const auto* basic = dynamic_cast<const BasicPFun*>(&f);
    if (basic != nullptr && elementCount(basic->firstVar()) > 0) return basic->valueAtFixed(fixedValues);
    const std::vector<double> x = RawModel::fixedValuesOf(fixedValues, f.vars);
    return f.valueOp()(x.data());
}

// Moves the pieces that fail `keep` to `out`, both in their former order.
void splitPieces(PieceList& pieces, PieceList& out, const std::function<bool(const ProximalFunction&)>& keep) {
    const PieceIter mid = partitionPieces(pieces.begin(), pieces.end(), keep);
    out.assign(std::make_move_iterator(mid), std::make_move_iterator(pieces.end()));
    pieces.erase(mid, pieces.end());
}

// A quadratic over free elements u and fixed elements f, built by
// substituting f into w (0.5 x'Qx + q'x): the quadratic term 0.5 u'Q_uu u,
// the linear term (q_u + 0.5 (Q_uf + Q_fu') f)'u and the constant
// 0.5 f'Q_ff f + q_f'f.
class QuadraticSubstitution {
public:
    explicit QuadraticSubstitution(const FixedPartLayout& layout)
        : n_(static_cast<std::size_t>(layout.innerCount)), newIndex_(n_, -1), fixedAt_(n_, 0.0), isFixed_(n_, 0) {
        // Sorted by value within a position: a position fixed twice counts
        // with the larger value, as in the fixed-part wrapper.
        for (const auto& [p, v] : layout.fixed) {
            if (p < 0 || static_cast<std::size_t>(p) >= n_) continue;
            fixedAt_[static_cast<std::size_t>(p)] = v;
            isFixed_[static_cast<std::size_t>(p)] = 1;
        }
        for (std::size_t j = 0; j < layout.free.size(); ++j)
            newIndex_[static_cast<std::size_t>(layout.free[j])] = static_cast<int>(j);
        linear_.assign(layout.free.size(), 0.0);
    }

    void addQuadratic(const trelm::Matrix& Q) {
        std::vector<int> colStarts, rowIdx;
        std::vector<double> vals;
        Q.toCSC(colStarts, rowIdx, vals, trelm::kGeneralTag);
        for (std::size_t c = 0; c + 1 < colStarts.size() && c < n_; ++c)
            for (int k = colStarts[c]; k < colStarts[c + 1]; ++k)
                addEntry(static_cast<std::size_t>(rowIdx[static_cast<std::size_t>(k)]), c,
                         vals[static_cast<std::size_t>(k)]);
    }

    // q as a 1 x n row, or a 1 x 1 value for every element.
    void addLinear(const trelm::Matrix& q) {
        const bool broadcast = q.rows == 1 && q.cols == 1;
        for (std::size_t p = 0; p < n_; ++p) {
            const double qp = broadcast ? q.at(0, 0) : q.at(0, static_cast<int>(p));
            if (isFixed_[p])
                offset_ += qp * fixedAt_[p];
            else
                linear_[static_cast<std::size_t>(newIndex_[p])] += qp;
        }
        hasLinear_ = true;
    }

    // The quadratic over the free parts, of weight w; w times the constant
    // goes to `constant`.
    ProximalFunctionPtr build(double w, std::vector<Var> freeParts, double& constant) {
        constant += w * offset_;
        const int m = static_cast<int>(linear_.size());
        ValuePtr Q = trelm::buildMatrixFromTriplets(rows_, cols_, values_, m, m);
        if (!hasLinear_) return std::make_shared<QuadPFun>(w, std::move(Q), std::move(freeParts));
        ValuePtr q = std::make_shared<trelm::DenseMat<double>>(1, m, std::move(linear_));
        return std::make_shared<QuadPFun>(w, std::move(Q), std::move(q), std::move(freeParts));
    }

private:
    void addEntry(std::size_t r, std::size_t c, double v) {
        if (r >= n_ || v == 0.0) return;
        if (isFixed_[r] && isFixed_[c]) {
            offset_ += 0.5 * v * fixedAt_[r] * fixedAt_[c];
        } else if (isFixed_[c]) {
            addLinearTerm(r, 0.5 * v * fixedAt_[c]);
        } else if (isFixed_[r]) {
            addLinearTerm(c, 0.5 * v * fixedAt_[r]);
        } else {
            rows_.push_back(newIndex_[r]);
            cols_.push_back(newIndex_[c]);
            values_.push_back(v);
        }
    }
    void addLinearTerm(std::size_t freePosition, double v) {
        linear_[static_cast<std::size_t>(newIndex_[freePosition])] += v;
        hasLinear_ = true;
    }

    std::size_t n_;
    std::vector<int> newIndex_;  // of a free position among the free ones
    std::vector<double> fixedAt_;
    std::vector<char> isFixed_;
    std::vector<int> rows_, cols_;
    std::vector<double> values_, linear_;
    double offset_ = 0.0;
    bool hasLinear_ = false;
};

// A quadratic piece with fixed elements stays a quadratic over its free
// ones, so the block operators keep solving it through its linear system:
// it has no proximal map that a fixed-part wrapper could call.
ProximalFunctionPtr substitutedQuadratic(const QuadPFun& f, const FixedElementList& list, double& constant) {
    FixedPartLayout layout;
    std::vector<Var> freeParts = addFixedParts(f.vars, list, layout);
    QuadraticSubstitution s(layout);
    if (f.Q) s.addQuadratic(*f.Q);
    if (f.q) s.addLinear(*f.q);
    return s.build(f.weight, std::move(freeParts), constant);
}

ProximalFunctionPtr wrapped(const ProximalFunctionPtr& piece, const FixedElementList& list, double& constant) {
    if (typeid(*piece) == typeid(QuadPFun))
        return substitutedQuadratic(static_cast<const QuadPFun&>(*piece), list, constant);
    if (typeid(*piece) == typeid(FixedPartVarProx)) {
        auto copy = std::static_pointer_cast<FixedPartVarProx>(piece->clone());
        copy->setupFixedPart(list);
        return copy;
    }
    if (isBatchScalar(*piece)) return std::make_shared<FixedPartVarBatchProx>(piece, list);
    return std::make_shared<FixedPartVarProx>(piece, list);
}

}  // namespace

int RawModel::fixVariables(const FixedVarValues& values) {
    for (const auto& [v, x] : values) {
        const auto known = fixedValues.find(v);
        if (known != fixedValues.end() && differBeyondRounding(known->second, x)) return SOLVE_INFEASIBLE;
        fixedValues[v] = x;
    }
    FixedValueMap valueMap;
    FixedIndexSets indexSets;
    for (const auto& [v, x] : values) {
        const int index = static_cast<int>(v.firstIndex());
        valueMap[v.memory()][index] = x;
        indexSets[v.memory()].insert(index);
    }
    if (const int status = substituteFixedInObjective(indexSets, valueMap); status != 0) return status;
    return substituteFixedValues(indexSets, valueMap);
}

int RawModel::substituteFixedInObjective(const FixedIndexSets& fixedElements, const FixedValueMap& fixedValues) {
    PieceList removed;
    splitPieces(pieces, removed, [&](const ProximalFunction& f) { return !isFullyFixed(f, fixedElements); });
    for (const ProximalFunctionPtr& f : removed) {
        const double v = valueAtFixedValues(*f, fixedValues);
        if (isInfeasibleValue(v)) return SOLVE_INFEASIBLE;
        constant += v;
    }

    PieceList touched;
    splitPieces(pieces, touched, [&](const ProximalFunction& f) {
        return dynamic_cast<const BasicPFun*>(&f) == nullptr || !f.usesAnyElementOf(fixedElements);
    });
    for (const ProximalFunctionPtr& f : touched) {
        const auto& basic = static_cast<const BasicPFun&>(*f);
        const double v = basic.valueAtFixed(fixedValues);
        if (isInfeasibleValue(v)) return SOLVE_INFEASIBLE;
        constant += v;
        auto rest = std::static_pointer_cast<BasicPFun>(basic.clone());
        if (!rest->dropFixedElements(fixedValues)) pieces.push_back(std::move(rest));
    }

    const double wrappedValue = wrapFixedParts(fixedValues);
    if (isInfeasibleValue(wrappedValue)) return SOLVE_INFEASIBLE;
    constant += wrappedValue;
    return 0;
}

double RawModel::wrapFixedParts(const FixedValueMap& fixedValues) {
    double sum = 0.0;
    for (ProximalFunctionPtr& piece : pieces) {
        pollPresolveDeadline();
        const FixedElementList list = fixedElementsOf(piece->vars, fixedValues);
        if (!list.empty()) piece = wrapped(piece, list, sum);
    }
    PieceList empty;
    splitPieces(pieces, empty, [](const ProximalFunction& f) { return f.varSize() != 0; });
    for (const ProximalFunctionPtr& f : empty) sum += f->valueOp()(nullptr);
    return sum;
}

std::vector<double> RawModel::fixedValuesOf(const FixedValueMap& fixedValues, const std::vector<Var>& vars) {
    std::vector<double> out;
    for (const Var& v : vars) {
        if (elementCount(v) == 0) continue;
        const auto table = fixedValues.find(v.memory());
        if (table == fixedValues.end()) throw std::out_of_range("invalid map<K, T> key");
        for (const IndexRange& r : normalizedRanges(v))
            for (std::uint64_t i = r.begin; i < r.end; ++i) {
                const auto value = table->second.find(static_cast<int>(i));
                if (value == table->second.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
                out.push_back(value->second);
            }
    }
    return out;
}

FixedElementList RawModel::fixedElementsOf(const std::vector<Var>& vars, const FixedValueMap& fixedValues) {
    FixedElementList out;
    for (const Var& v : vars) {
        if (elementCount(v) == 0) continue;
        const auto table = fixedValues.find(v.memory());
        if (table == fixedValues.end()) continue;
        const IndexRangeList ranges = normalizedRanges(v);
        for (const auto& [index, value] : table->second) {
            const auto i = static_cast<std::uint64_t>(index);
            if (rangesContain(ranges, i)) out.emplace_back(Var(v.memory(), IndexRangeList{{i, i + 1}}), value);
        }
    }
    return out;
}

}  // namespace kp
