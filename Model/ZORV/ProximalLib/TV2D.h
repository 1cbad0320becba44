// kp::TV2D: total variation of one variable read as an M x N matrix
// (element (i, j) at i + M*j), the function the tensor kernel tv2d computes:
//  - p = 1, anisotropic: w * the sum of all absolute differences of
//    neighbouring entries, down the columns and along the rows;
//  - p = 2, isotropic: w * the sum over the interior points i < M-1,
//    j < N-1 of sqrt((x(i+1, j) - x(i, j))^2 + (x(i, j+1) - x(i, j))^2),
//    0 when M < 2 or N < 2;
//  - any other p: w * (sum over rows of ||D row||_p + sum over columns of
//    ||D col||_p), D the differences of neighbouring entries.
//
// Proximal operators, lambda = t * w: p = 1 and p = 2 by the dual iteration
// of tv/TV2Dual.h, other p by the proximal Dykstra line solver over columns
// and rows.  The operators of p = 1 and 2 solve to the accuracy last given
// by setProxAccuracy, starting from the dual their previous call left (each
// handed-out operator keeps its own); without an accuracy they start cold
// and solve as accurately as the iteration certifies.  Each operator owns its work vectors, so operators
// of one object may run at the same time; the float operators work in
// double and round back.  A solver failure leaves the point unchanged.
#pragma once

#include <memory>
#include <vector>

#include "Model/ZORV/ProximalLib/InexactProx.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class TV2D : public ProximalFunction, public ProximalFunctionHelperMixin<TV2D>, public InexactProx {
public:
    TV2D(double w, Var x);
    TV2D(double w, Var x, int order);
    // The copy starts with the accuracy of the original but its own setting.
    TV2D(const TV2D& other);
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
    void setProxAccuracy(double absoluteError) override;

    int p = 1;

private:
    // Read by the handed-out operators at every call.
    std::shared_ptr<double> accuracy = std::make_shared<double>(0.0);
};

}  // namespace kp
