// kp::NuclearNorm: f(X) = w * sum of the singular values of the matrix
// variable X.  Its proximal operator soft-thresholds the singular values by
// s = t * w (softThresholdVector) over the same singular vectors.  Both
// precisions decompose in double; the single-precision twins round the step,
// the value and the result.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class NuclearNorm : public ProximalFunction, public ProximalFunctionHelperMixin<NuclearNorm> {
public:
    NuclearNorm(double w, Var x);
    NuclearNorm(const NuclearNorm& other) = default;
    ~NuclearNorm() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "NuclearNorm(<variable>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
};

}  // namespace kp
