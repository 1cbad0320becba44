// kp::TV1D: total variation of one variable read as a signal x_0 ... x_{n-1}
// in column-major storage order (n = rows * cols of its view):
//   f(x) = w * (sum_{i=1}^{n-1} v_{i-1} |x_i - x_{i-1}|^p)^(1/p),
// with all v = 1 unless per-difference weights are given (the weighted
// form, printed with "_w(" after the name).
//
// The variant (weighted or not, the order p) is chosen when an operator is
// handed out.  Each operator owns its work vectors, so operators of one
// object may run at the same time on different threads, and an operator
// does not refer to the object that made it.  A proximal step t solves the
// TV problem with lambda = t * w (t widened to double first in the float
// operators, which work in double and round the result to float).
//
// Proximal routines: p = 1 the taut string (weighted: its weighted form),
// p = 2 the trust-region solver, other p projected gradient.  A weighted
// function with p != 1 has no proximal routine: its proximal factories hand
// out an empty function object (calling it throws std::bad_function_call);
// its value operators work.  A weight vector shorter than n - 1 counts the
// missing weights as 1, extra entries are ignored.  A routine that refuses
// (an order below 1) leaves the point unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class TV1D : public ProximalFunction, public ProximalFunctionHelperMixin<TV1D> {
public:
    TV1D(double w, std::vector<double> weights, Var x, int order);
    TV1D(double w, Var x);
    TV1D(double w, Var x, int order);
    TV1D(const TV1D& other) = default;
    ~TV1D() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    void normalizeVar() override;
    // "TV1D(x, p)" or, with weights, "TV1D_w(x, p)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    int p = 1;
    std::vector<double> diffWeights;  // empty: unweighted
    std::uint64_t elementCount = 0;   // rows * cols of the view, 0 without one
};

}  // namespace kp
