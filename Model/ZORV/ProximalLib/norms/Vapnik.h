// kp::Vapnik: the epsilon-insensitive loss f(X) = w * sum_k max(0, n_k - eps)
// over the 2-norms n_k of the matrix variable X by axis (l2NormsByAxis:
// 0 columns, 1 rows, 2 Frobenius, anything else the spectral norm).
// Defaults: eps = 1e-10, axis -1 (spectral).
//
// Proximal operator, s = t * w, d = n - eps for a group of norm n (the
// largest singular value for the spectral axis): s < d lowers the group's
// norm by s (the spectral form lowers the largest singular values to the
// common level tau at which they lose s in total, as kp::L2Norm does);
// s >= d > 0 brings the group down to eps, and in the spectral form every
// singular value to min(sigma, max(eps, tau)): to eps when the values above
// eps exceed it by at most s in total, else to the level tau, which is then
// above eps; otherwise the group is left as it is.  No axis is rejected: the proximal operator treats
// every axis other than -1, 0 and 1 as one whole-matrix group.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Vapnik : public ProximalFunction, public ProximalFunctionHelperMixin<Vapnik> {
public:
    Vapnik(double w, Var x);
    Vapnik(double w, Var x, double eps);
    Vapnik(double w, Var x, double eps, int axis);
    Vapnik(const Vapnik& other) = default;
    ~Vapnik() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Vapnik(<variable>, <axis>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double eps = 1e-10;
    std::int32_t axis = -1;
};

}  // namespace kp
