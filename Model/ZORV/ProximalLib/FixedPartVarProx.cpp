#include "Model/ZORV/ProximalLib/FixedPartVarProx.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/ProximalLib/scalar/Kullback.h"

namespace kp {

namespace {

constexpr int kMaxPasses = 1000;
// How far the inner map may leave a fixed element for its result to count.
constexpr double kTolerance = 1e-8;
constexpr double kToleranceF = 1e-6;

IndexRangeList normalizedRanges(const Var& v) {
    IndexRangeList r = v.ranges();
    normalizeRanges(r);
    return r;
}

// Appends (position, value) for every element of v that an inner variable
// holds; offsets[k] is where inner variable k starts in the point.
void appendFixedPositions(const std::vector<Var>& innerVars, const std::vector<IndexRangeList>& innerRanges,
                          const std::vector<int>& offsets, const Var& v, double value,
                          std::vector<std::pair<int, double>>& out) {
    const IndexRangeList own = normalizedRanges(v);
    for (std::size_t k = 0; k < innerVars.size(); ++k) {
        if (innerVars[k].isEmpty() || !(innerVars[k].memory() == v.memory())) continue;
        for (const IndexRange& r : own)
            for (std::uint64_t i = r.begin; i < r.end; ++i) {
                const std::int32_t p = rangesPositionOf(innerRanges[k], i);
                if (p >= 0) out.emplace_back(offsets[k] + p, value);
            }
    }
}

// The operators' view of the layout: one value per fixed position (the
// larger of two, as it is the one written last).
struct FixedPlan {
    std::vector<int> freePos;
    std::vector<int> fixedPos;
    std::vector<double> fixedVal;
    // Coupled element-wise functions only: (fixed position, free index j)
    // for a fixed element whose step slot must carry the step of the free
    // element j it is coupled with.
    std::vector<std::pair<int, int>> borrowedSteps;
    int n = 0;
};

std::shared_ptr<FixedPlan> planOf(const FixedPartLayout& layout) {
    auto plan = std::make_shared<FixedPlan>();
    plan->freePos = layout.free;
    plan->n = layout.innerCount;
    for (const auto& [p, v] : layout.fixed) {
        if (!plan->fixedPos.empty() && plan->fixedPos.back() == p) {
            plan->fixedVal.back() = v;
            continue;
        }
        plan->fixedPos.push_back(p);
        plan->fixedVal.push_back(v);
    }
    return plan;
}

// An element-wise function of several variables (kp::Kullback) couples
// element i of each of them: they form one term, share one step and their
// proximal points depend on each other.  The term of every position of the
// function's point, or nothing when each element is a term of its own.  A
// fixed-part wrapper around such a function keeps the terms of its free
// positions, so a wrapper wrapped again still knows them.
std::vector<int> couplingTerms(const BatchScalarProxFun& f) {
    if (const auto* w = dynamic_cast<const FixedPartVarBatchProx*>(&f)) {
        const std::vector<int> innerTerms = couplingTerms(*w->inner);
        if (innerTerms.empty()) return {};
        std::vector<int> terms;
        for (const int p : w->layout.free) terms.push_back(innerTerms[static_cast<std::size_t>(p)]);
        return terms;
    }
    int used = 0;
    for (const Var& v : f.vars)
        if (!v.isEmpty() && v.rows() * v.cols() > 0) ++used;
    const int n = f.firstVar().isEmpty() ? 0 : f.firstVar().rows() * f.firstVar().cols();
    if (used < 2 || n <= 0) return {};
    std::vector<int> terms(static_cast<std::size_t>(varElementCount(f)));
    for (std::size_t p = 0; p < terms.size(); ++p) terms[p] = static_cast<int>(p) % n;
    return terms;
}

// The plan of a coupled element-wise function: a fixed element takes the
// step of the first free element of its term, so that a term whose leading
// element is fixed still sees the step of its free ones.
std::shared_ptr<const FixedPlan> coupledPlanOf(const FixedPartLayout& layout, const std::vector<int>& terms) {
    auto plan = planOf(layout);
    if (terms.size() != static_cast<std::size_t>(layout.innerCount)) return plan;
    std::unordered_map<int, int> firstFree;
    for (std::size_t j = 0; j < plan->freePos.size(); ++j)
        firstFree.emplace(terms[static_cast<std::size_t>(plan->freePos[j])], static_cast<int>(j));
    for (const int q : plan->fixedPos) {
        const auto it = firstFree.find(terms[static_cast<std::size_t>(q)]);
        if (it != firstFree.end()) plan->borrowedSteps.emplace_back(q, it->second);
    }
    return plan;
}

// One flag per position of the inner point: set where it is fixed.
std::vector<char> heldMask(const FixedPartLayout& layout) {
    std::vector<char> held(static_cast<std::size_t>(layout.innerCount), 0);
    for (const auto& pair : layout.fixed)
        if (pair.first >= 0 && pair.first < layout.innerCount) held[static_cast<std::size_t>(pair.first)] = 1;
    return held;
}

template <class T>
void putFree(const FixedPlan& p, const T* x, T* full) {
    for (std::size_t j = 0; j < p.freePos.size(); ++j) full[p.freePos[j]] = x[j];
}

template <class T>
void putFixed(const FixedPlan& p, T* full) {
    for (std::size_t k = 0; k < p.fixedPos.size(); ++k) full[p.fixedPos[k]] = static_cast<T>(p.fixedVal[k]);
}

template <class T>
void takeFree(const FixedPlan& p, const T* full, T* x) {
    for (std::size_t j = 0; j < p.freePos.size(); ++j) x[j] = full[p.freePos[j]];
}

// t * s, rounded to the element precision.
template <class T>
T scaledStep(T t, double s) {
    return static_cast<T>(static_cast<double>(t) * s);
}

template <class T>
std::function<T(const T*)> wrapValue(std::function<T(const T*)> inner, const FixedPartLayout& layout, double s) {
    if (!inner) return {};
    return [inner = std::move(inner), plan = planOf(layout), s,
            full = std::vector<T>(static_cast<std::size_t>(layout.innerCount))](const T* x) mutable {
        putFree(*plan, x, full.data());
        putFixed(*plan, full.data());
        return static_cast<T>(static_cast<double>(inner(full.data())) * s);
    };
}

// One inner call: right for a separable inner function, whose fixed
// elements do not reach its free ones.
template <class T>
std::function<void(T, T*)> wrapSeparableProx(std::function<void(T, T*)> inner, const FixedPartLayout& layout,
                                             double s) {
    if (!inner) return {};
    return [inner = std::move(inner), plan = planOf(layout), s,
            full = std::vector<T>(static_cast<std::size_t>(layout.innerCount))](T t, T* x) mutable {
        putFree(*plan, x, full.data());
        putFixed(*plan, full.data());
        inner(scaledStep(t, s), full.data());
        takeFree(*plan, full.data(), x);
    };
}

// Per-element steps into the full-length step buffer: each free element's
// own, and for a coupled function the borrowed ones of fixed elements.
template <class T>
void putSteps(const FixedPlan& p, const T* t, double s, T* steps) {
    for (std::size_t j = 0; j < p.freePos.size(); ++j) steps[p.freePos[j]] = scaledStep(t[j], s);
    for (const auto& [q, j] : p.borrowedSteps) steps[q] = scaledStep(t[j], s);
}

// The proximal map of a general inner function restricted to its free
// elements (see the header): the free inputs stay, the inputs of the fixed
// elements move until the inner map leaves those elements at their values.
// `apply` runs the inner map on the full point.
template <class T>
class RestrictedProx {
public:
    RestrictedProx(std::shared_ptr<const FixedPlan> plan, double tol)
        : plan_(std::move(plan)),
          tol_(tol),
          full_(static_cast<std::size_t>(plan_->n)),
          input_(plan_->fixedPos.size()) {}

    template <class Apply>
    void run(T* x, Apply&& apply) {
        std::copy(plan_->fixedVal.begin(), plan_->fixedVal.end(), input_.begin());
        for (int pass = 1; pass <= kMaxPasses; ++pass) {
            putFree(*plan_, x, full_.data());
            for (std::size_t k = 0; k < input_.size(); ++k) full_[plan_->fixedPos[k]] = static_cast<T>(input_[k]);
            apply(full_.data());
            if (deviation() <= tol_ || !moveFixedInputs()) break;
        }
        takeFree(*plan_, full_.data(), x);
    }

private:
    double deviation() const {
        double sum = 0.0;
        for (std::size_t k = 0; k < input_.size(); ++k) {
            const double d = static_cast<double>(full_[plan_->fixedPos[k]]) - plan_->fixedVal[k];
            sum += d * d;
        }
        return std::sqrt(sum);
    }

    // False when an input stops being finite: nothing better is to come.
    bool moveFixedInputs() {
        for (std::size_t k = 0; k < input_.size(); ++k) {
            input_[k] += plan_->fixedVal[k] - static_cast<double>(full_[plan_->fixedPos[k]]);
            if (!std::isfinite(static_cast<T>(input_[k]))) return false;
        }
        return true;
    }

    std::shared_ptr<const FixedPlan> plan_;
    double tol_;
    std::vector<T> full_;
    std::vector<double> input_;  // current inputs of the fixed elements
};

template <class T>
std::function<void(T, T*)> wrapRestrictedProx(std::function<void(T, T*)> inner,
                                              std::shared_ptr<const FixedPlan> plan, double s, double tol) {
    if (!inner) return {};
    return [inner = std::move(inner), op = RestrictedProx<T>(std::move(plan), tol), s](T t, T* x) mutable {
        const T step = scaledStep(t, s);
        op.run(x, [&](T* full) { inner(step, full); });
    };
}

// The element-wise map of the batch wrapper.  A separable inner function
// needs one inner call, as its fixed elements do not reach its free ones; a
// coupled one iterates like the general map, with the per-element steps.
template <class T>
std::function<void(const T*, T*)> wrapBatchProx(std::function<void(const T*, T*)> inner,
                                                 std::shared_ptr<const FixedPlan> plan, double s, double tol,
                                                 bool coupled) {
    if (!inner) return {};
    const auto n = static_cast<std::size_t>(plan->n);
    if (!coupled)
        return [inner = std::move(inner), plan, s, full = std::vector<T>(n),
                steps = std::vector<T>(n, T(1))](const T* t, T* x) mutable {
            putFree(*plan, x, full.data());
            putFixed(*plan, full.data());
            putSteps(*plan, t, s, steps.data());
            inner(steps.data(), full.data());
            takeFree(*plan, full.data(), x);
        };
    return [inner = std::move(inner), plan, s, op = RestrictedProx<T>(plan, tol),
            steps = std::vector<T>(n, T(1))](const T* t, T* x) mutable {
        putSteps(*plan, t, s, steps.data());
        op.run(x, [&](T* full) { inner(steps.data(), full); });
    };
}

std::ostream& printWrapped(std::ostream& os, const std::string& name, const std::vector<Var>& vars,
                           const DumpOptions* mode) {
    os << name << "(";
    if (!vars.empty()) vars.front().dump(os, mode);
    for (std::size_t k = 1; k < vars.size(); ++k) {
        os << ", ";
        if (vars[k].hasValidView()) vars[k].dump(os, mode);
    }
    return os << ")";
}

}  // namespace

// ---- layout ----

std::vector<Var> addFixedParts(const std::vector<Var>& innerVars, const FixedVarList& list, FixedPartLayout& layout) {
    std::vector<IndexRangeList> ranges;
    std::vector<int> offsets;
    int offset = 0;
    for (const Var& v : innerVars) {
        ranges.push_back(normalizedRanges(v));
        offsets.push_back(offset);
        offset += v.rows() * v.cols();
    }
    layout.innerCount = offset;
    for (const auto& [v, value] : list) appendFixedPositions(innerVars, ranges, offsets, v, value, layout.fixed);
    std::sort(layout.fixed.begin(), layout.fixed.end());

    std::vector<char> isFixed(static_cast<std::size_t>(offset), 0);
    for (const auto& pair : layout.fixed)
        if (pair.first < offset) isFixed[static_cast<std::size_t>(pair.first)] = 1;
    layout.free.clear();
    std::vector<Var> freeParts;
    for (std::size_t k = 0; k < innerVars.size(); ++k) {
        std::vector<std::int32_t> freeIndices;
        int p = offsets[k];
        const int end = offsets[k] + innerVars[k].rows() * innerVars[k].cols();
        for (const IndexRange& r : ranges[k])
            for (std::uint64_t i = r.begin; i < r.end && p < end; ++i, ++p) {
                if (isFixed[static_cast<std::size_t>(p)]) continue;
                layout.free.push_back(p);
                freeIndices.push_back(static_cast<std::int32_t>(i));
            }
        if (!freeIndices.empty()) freeParts.emplace_back(innerVars[k].memory(), rangesFromIndices(freeIndices));
    }
    return freeParts;
}

// ---- general wrapper ----

FixedPartVarProx::FixedPartVarProx(ProximalFunctionPtr f, const FixedVarList& list) : inner(std::move(f)) {
    if (!inner) throw std::invalid_argument("FixedPartVarProx: no function to wrap");
    setupFixedPart(list);
}

FixedPartVarProx::~FixedPartVarProx() = default;

void FixedPartVarProx::setupFixedPart(const FixedVarList& list) { vars = addFixedParts(inner->vars, list, layout); }

std::shared_ptr<ProximalFunction> FixedPartVarProx::clone() const { return std::make_shared<FixedPartVarProx>(*this); }
std::string FixedPartVarProx::name() const { return inner->name(); }
void FixedPartVarProx::collectParams(std::set<ValuePtr>& params) const { inner->collectParams(params); }

ProxOp FixedPartVarProx::proxOp() {
    return wrapRestrictedProx<double>(inner->proxOp(), planOf(layout), factor, kTolerance);
}
ProxOpF FixedPartVarProx::proxOpF() {
    return wrapRestrictedProx<float>(inner->proxOpF(), planOf(layout), factor, kToleranceF);
}
ValueOp FixedPartVarProx::valueOp() { return wrapValue<double>(inner->valueOp(), layout, factor); }
ValueOpF FixedPartVarProx::valueOpF() { return wrapValue<float>(inner->valueOpF(), layout, factor); }

std::ostream& FixedPartVarProx::print(std::ostream& os, const DumpOptions* mode) const {
    return printWrapped(os, name(), vars, mode);
}

// ---- element-wise wrapper ----

FixedPartVarBatchProx::FixedPartVarBatchProx(const ProximalFunctionPtr& f, const FixedVarList& list) {
    if (!f) throw std::invalid_argument("FixedPartVarBatchProx: no function to wrap");
    inner = std::dynamic_pointer_cast<BatchScalarProxFun>(f->clone());
    if (!inner) throw std::invalid_argument("FixedPartVarBatchProx: " + f->name() + " is not element-wise");
    setupFixedPart(list);
}

FixedPartVarBatchProx::~FixedPartVarBatchProx() = default;

void FixedPartVarBatchProx::setupFixedPart(const FixedVarList& list) {
    vars = addFixedParts(inner->vars, list, layout);
}

std::shared_ptr<ProximalFunction> FixedPartVarBatchProx::clone() const {
    return std::make_shared<FixedPartVarBatchProx>(*this);
}
std::string FixedPartVarBatchProx::name() const { return inner->name(); }
void FixedPartVarBatchProx::collectParams(std::set<ValuePtr>& params) const { inner->collectParams(params); }

// A coupled inner function needs a map that holds its fixed elements: the
// relative entropy has one (exact for any step, as the iteration is not
// when the solver hands out a very large one); for any other the iterating
// map, since one inner call would move the fixed elements of a term and
// with them its free ones.
ProxOp FixedPartVarBatchProx::proxOp() {
    if (auto* k = dynamic_cast<Kullback*>(inner.get()))
        return wrapSeparableProx<double>(k->proxOpHolding(heldMask(layout)), layout, weight);
    if (!couplingTerms(*inner).empty())
        return wrapRestrictedProx<double>(inner->proxOp(), planOf(layout), weight, kTolerance);
    return wrapSeparableProx<double>(inner->proxOp(), layout, weight);
}
ProxOpF FixedPartVarBatchProx::proxOpF() {
    if (auto* k = dynamic_cast<Kullback*>(inner.get()))
        return wrapSeparableProx<float>(k->proxOpFHolding(heldMask(layout)), layout, weight);
    if (!couplingTerms(*inner).empty())
        return wrapRestrictedProx<float>(inner->proxOpF(), planOf(layout), weight, kToleranceF);
    return wrapSeparableProx<float>(inner->proxOpF(), layout, weight);
}
ValueOp FixedPartVarBatchProx::valueOp() { return wrapValue<double>(inner->valueOp(), layout, weight); }
ValueOpF FixedPartVarBatchProx::valueOpF() { return wrapValue<float>(inner->valueOpF(), layout, weight); }
BatchProxOp FixedPartVarBatchProx::batchProxOp() {
    const std::vector<int> terms = couplingTerms(*inner);
    if (auto* k = dynamic_cast<Kullback*>(inner.get()))
        return wrapBatchProx<double>(k->batchProxOpHolding(heldMask(layout)), coupledPlanOf(layout, terms), weight,
                                     kTolerance, false);
    return wrapBatchProx<double>(inner->batchProxOp(), coupledPlanOf(layout, terms), weight, kTolerance,
                                 !terms.empty());
}
BatchProxOpF FixedPartVarBatchProx::batchProxOpF() {
    const std::vector<int> terms = couplingTerms(*inner);
    if (auto* k = dynamic_cast<Kullback*>(inner.get()))
        return wrapBatchProx<float>(k->batchProxOpFHolding(heldMask(layout)), coupledPlanOf(layout, terms), weight,
                                    kToleranceF, false);
    return wrapBatchProx<float>(inner->batchProxOpF(), coupledPlanOf(layout, terms), weight, kToleranceF,
                                !terms.empty());
}

void FixedPartVarBatchProx::scaleWeight(ValuePtr s) {
    if (!inner || !s) return;
    inner = std::static_pointer_cast<BatchScalarProxFun>(inner->clone());
    if (s->rows == 1 && s->cols == 1 && s->constant) inner->weight *= s->at(0, 0);
    else inner->scaleWeight(std::move(s));
}

std::ostream& FixedPartVarBatchProx::print(std::ostream& os, const DumpOptions* mode) const {
    return printWrapped(os, name(), vars, mode);
}

}  // namespace kp
