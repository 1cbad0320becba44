// kp::LogDet: f(X) = -w * log det X for a symmetric positive-definite X,
// +infinity when X is not positive semi-definite.  Only the lower triangle
// of X (diagonal included) is read.  Meant for w >= 0.
//
// Value: +infinity when the smallest eigenvalue is below -1e-10, and also
// when the Cholesky factorisation fails (a matrix whose smallest eigenvalue
// lies in [-1e-10, 0] is singular or nearly so, and its log-determinant is
// -infinity); otherwise -2 w sum log L_ii of the factor.
//
// Proximal operator, s = t * w: the upper triangle is first overwritten by
// the lower one; then every eigenvalue v becomes (v + sqrt(v^2 + 4 s)) / 2
// (logDetEigenvalueMap) over the same eigenvectors.  The single-precision
// twin runs entirely in single precision.
//
// The variable must be square: on any other shape the value is +infinity and
// the proximal operator throws std::invalid_argument without touching x.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class LogDet : public ProximalFunction, public ProximalFunctionHelperMixin<LogDet> {
public:
    LogDet(double w, Var x);
    LogDet(const LogDet& other) = default;
    ~LogDet() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "-log( det(<variable>) )".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
};

}  // namespace kp
