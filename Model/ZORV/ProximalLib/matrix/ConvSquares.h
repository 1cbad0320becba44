// kp::ConvSquares: f(X) = w * sum((conv(X) - B)^2) for one variable X read
// as an M x N matrix (element (i, j) at i + M*j), conv a window of the full
// 2-D convolution of X with a constant kernel K and B a constant of the
// window's shape (stored the same way).
//
// The convolution is kept as an operator: products with it and with its
// adjoint (the correlation with K) go through the tensor kernels' window
// sums, direct for small kernels and by real FFT for large ones, so no
// matrix of the data term is ever formed.  The proximal map with step t
//
//     (I + 2 t w C^T C) x = v + 2 t w C^T B
//
// is solved by conjugate gradients started from the operator's previous
// answer.  The matrix is at least I, so the residual norm bounds the error
// of x: a call stops once it is below the accuracy last given by
// setProxAccuracy, and at the latest below 1e-12 of the right-hand side.
// Each operator owns its work vectors; the float operators work in double.
#pragma once

#include <memory>
#include <vector>

#include "Model/ZORV/ProximalLib/InexactProx.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

// The convolution window of an M x N matrix with a kr x kc kernel: rows
// [row0, row0 + rows) and columns [col0, col0 + cols) of the full
// convolution, kernel row-major.
struct ConvGeometry {
    int M = 0, N = 0;
    std::vector<double> kernel;  // kr x kc, row-major
    int kr = 0, kc = 0;
    int row0 = 0, rows = 0, col0 = 0, cols = 0;
};

class ConvSquares : public ProximalFunction, public ProximalFunctionHelperMixin<ConvSquares>, public InexactProx {
public:
    // target: rows x cols values, (i, j) at i + rows*j.
    ConvSquares(double w, Var x, ConvGeometry geometry, std::vector<double> target);
    ConvSquares(const ConvSquares& other);
    ~ConvSquares() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // "ConvSquares"
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    void normalizeVar() override;
    // "ConvSquares(x, kr x kc)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    void setProxAccuracy(double absoluteError) override;

    const ConvGeometry& geometry() const { return *shape; }

private:
    std::shared_ptr<const ConvGeometry> shape;
    std::shared_ptr<const std::vector<double>> target;
    std::shared_ptr<double> accuracy = std::make_shared<double>(0.0);
};

}  // namespace kp
