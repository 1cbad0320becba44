// kp::FixedPartVarProx and kp::FixedPartVarBatchProx: a function some of
// whose elements presolve has fixed to known values, seen as a function of
// its free elements only.
//
// The inner function's point is the concatenation of its variables'
// elements (list order, each variable in the order of its view's ranges);
// a position indexes that point.  The wrapper's own variables are the free
// parts: per inner variable with a free element, a column over the free
// elements' storage indices.  Every operator fills the free values into a
// full-length point, puts the fixed values in, and calls the inner
// function's matching operator.
//
// Proximal map of the general wrapper (step t, scale s = factor): the inner
// map is applied with step t * s to the free inputs and the fixed values.
// When it leaves the fixed elements where they are (within 1e-8, 1e-6 in
// single precision) its free part is the answer; that is the common case
// and costs one call.  Otherwise the inputs of the fixed elements are moved
// by the deviation they showed and the inner map is applied again, free
// inputs unchanged (a Douglas-Rachford iteration for the inner function
// plus the constraint that holds the fixed elements, which converges for a
// convex inner function), at most 1000 times; the free part of the last
// inner result is returned, so the result is always a point the inner map
// produced.
//
// The element-wise wrapper's inner function is separable across its terms.
// With one variable a term is one element, fixed elements do not influence
// free ones, and both proximal maps are one inner call.  With several
// variables (kp::Kullback: term i is x_i with y_i) the elements of a term
// are coupled: both maps then iterate like the general one, and a fixed
// element's step slot gets the step of the first free element of its term.
// Its scale is its own weight, which also multiplies the per-element steps.
//
// Operators copy the layout, the scale and the inner operator when they are
// made and own their work vectors: they do not see later changes of the
// wrapper, and two operators of one wrapper may run on two threads at once
// (each as safely as two operators of the inner function).  One operator
// object must not be called from two threads at once.  An empty inner
// operator gives an empty operator.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

// Every element of each variable fixed to the value paired with it.
using FixedVarList = std::vector<std::pair<Var, double>>;

// Which positions of the inner point are fixed (and to what), and which are
// free.
struct FixedPartLayout {
    // Sorted by (position, value); a position fixed twice keeps both pairs,
    // and the larger value is the one that counts.
    std::vector<std::pair<int, double>> fixed;
    // Free positions in point order.
    std::vector<int> free;
    // Element count of the inner point.
    int innerCount = 0;
};

// Adds the pairs of `list` to `layout` for the inner variables `innerVars`
// (elements the inner function does not use are skipped), recomputes the
// free positions, and returns the free parts as the wrapper's variables.
std::vector<Var> addFixedParts(const std::vector<Var>& innerVars, const FixedVarList& list,
                               FixedPartLayout& layout);

class FixedPartVarProx : public ProximalFunction, public ProximalFunctionHelperMixin<FixedPartVarProx> {
public:
    // A null function raises std::invalid_argument.
    FixedPartVarProx(ProximalFunctionPtr f, const FixedVarList& list);
    FixedPartVarProx(const FixedPartVarProx& other) = default;
    ~FixedPartVarProx() override;

    // Shares the inner function.
    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // the inner function's
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "<inner name>(x, y)" over the free parts.
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    // Fixes further elements; the pairs already held stay.
    void setupFixedPart(const FixedVarList& list);

    ProximalFunctionPtr inner;
    FixedPartLayout layout;
    double factor = 1.0;  // multiplies the value and the step
};

class FixedPartVarBatchProx : public BatchScalarProxFun, public ProximalFunctionHelperMixin<FixedPartVarBatchProx> {
public:
    // Wraps a clone of f; f must be element-wise (a kp::BatchScalarProxFun),
    // else, or when null, std::invalid_argument.
    FixedPartVarBatchProx(const ProximalFunctionPtr& f, const FixedVarList& list);
    FixedPartVarBatchProx(const FixedPartVarBatchProx& other) = default;
    ~FixedPartVarBatchProx() override;

    // Shares the inner function.
    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // the inner function's
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    BatchProxOp batchProxOp() override;
    BatchProxOpF batchProxOpF() override;
    // A 1 x 1 constant factor multiplies the inner function's weight, any
    // other value goes to its scaleWeight; a null factor does nothing.  The
    // inner function is cloned first, so copies of this wrapper that share
    // it keep their scaling.
    void scaleWeight(ValuePtr s) override;

    // Fixes further elements; the pairs already held stay.
    void setupFixedPart(const FixedVarList& list);

    std::shared_ptr<BatchScalarProxFun> inner;
    FixedPartLayout layout;
};

}  // namespace kp
