// kp::TV2D: anisotropic total variation of one variable read as an M x N
// matrix (element (i, j) at i + M*j):
//   f(x) = w * (sum over rows of ||D row||_p + sum over columns of ||D col||_p)
// where D takes the differences of neighbouring entries.  For p = 1 this is
// the sum of all absolute horizontal and vertical differences.
//
// For p = 2 the value is this line-by-line sum of Euclidean norms, not the
// isotropic per-cell gradient length: it is the function the proximal
// operator minimises, so the value and the proximal point describe one
// function (the isotropic value of the tensor kernel tv2d differs).
//
// Proximal operators, lambda = t * w: p = 1 the primal-dual column/row
// solver (1000 iterations), other p the proximal Dykstra line solver over
// columns and rows.  Each operator owns its work vectors, so operators of
// one object may run at the same time; the float operators work in double
// and round back.  A solver failure leaves the point unchanged.
#pragma once

#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class TV2D : public ProximalFunction, public ProximalFunctionHelperMixin<TV2D> {
public:
    TV2D(double w, Var x);
    TV2D(double w, Var x, int order);
    TV2D(const TV2D& other) = default;
    ~TV2D() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    void normalizeVar() override;
    // "TV2D(x, p)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    int p = 1;
};

}  // namespace kp
