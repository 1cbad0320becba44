// A stand-in for the bipartite-block solver as its block operators see it:
// the x, z, dz and dual vectors with block and row offsets, and a
// quadratic test piece with the hooks that tell the operators about it.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/bipartite/BlockProxDouble.h"
#include "Model/ZORV/bipartite/ValueManager.h"

namespace blockproxtest {

using Vec = std::vector<double>;

class StandInManager : public kp::ValueManager {
  public:
    // A block of `size` elements on a side; returns its number.
    int32_t addXBlock(int32_t size);
    int32_t addZBlock(int32_t size);
    // A coupling of `rows` dual rows; returns its number.
    int32_t addCoupling(int32_t rows, int32_t kind = 1);

    int32_t xBlockSize(int32_t i) const override { return xSizes[static_cast<std::size_t>(i)]; }
    int32_t zBlockSize(int32_t i) const override { return zSizes[static_cast<std::size_t>(i)]; }
    double* xBlockData(int32_t i) override { return x.data() + xOffsets[static_cast<std::size_t>(i)]; }
    const double* xBlockData(int32_t i) const override { return x.data() + xOffsets[static_cast<std::size_t>(i)]; }
    double* zBlockData(int32_t i) override { return z.data() + zOffsets[static_cast<std::size_t>(i)]; }
    const double* zBlockData(int32_t i) const override { return z.data() + zOffsets[static_cast<std::size_t>(i)]; }
    double* zStepData(int32_t i) override { return dz.data() + zOffsets[static_cast<std::size_t>(i)]; }
    const double* zStepData(int32_t i) const override { return dz.data() + zOffsets[static_cast<std::size_t>(i)]; }
    double* dualData(int32_t c) override { return y.data() + rowOffsets[static_cast<std::size_t>(c)]; }
    const double* dualData(int32_t c) const override { return y.data() + rowOffsets[static_cast<std::size_t>(c)]; }
    kp::Memory xMemory(int32_t i) const override;
    kp::Memory zMemory(int32_t i) const override;
    int32_t iteration() const override { return iter; }
    double penalty() const override { return rho; }
    double constraintPenalty(int32_t c) const override {
        return kinds[static_cast<std::size_t>(c)] == 1 ? 2 * rho : rho;
    }
    double relaxationAlpha() const override { return alpha; }

    // Views of block i's entries.
    Vec xBlock(int32_t i) const;
    Vec zBlock(int32_t i) const;
    Vec dzBlock(int32_t i) const;
    Vec dual(int32_t c) const;
    void setXBlock(int32_t i, const Vec& v);
    void setZBlock(int32_t i, const Vec& v);
    void setDual(int32_t c, const Vec& v);

    std::vector<int32_t> xSizes, zSizes, xOffsets, zOffsets, rowOffsets, rowCounts, kinds;
    std::vector<kp::Memory> xMems, zMems;
    Vec x, z, dz, y;
    int32_t iter = 10;
    double rho = 1.0;
    double alpha = 1.0;
};

// The whole memory of a block as one column variable.
kp::Var blockVar(const kp::Memory& m);

// f(w) = 0.5 w^T P w + q^T w over one variable; it has no proximal map of
// its own, like the library's quadratic pieces.
class TestQuadratic : public kp::ProximalFunction {
  public:
    TestQuadratic(Eigen::MatrixXd P, Eigen::VectorXd q, const kp::Var& v);
    std::shared_ptr<kp::ProximalFunction> clone() const override;
    std::string name() const override { return "TestQuadratic"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    kp::ProxOp proxOp() override { return {}; }
    kp::ValueOp valueOp() override;
    kp::ProxOpF proxOpF() override { return {}; }
    kp::ValueOpF valueOpF() override { return {}; }
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override;

    Eigen::MatrixXd P;
    Eigen::VectorXd q;
    bool sparseP = false;  // hand P out as compressed columns
};

// Hooks that know TestQuadratic (and nothing else) as quadratic.
kp::PieceQuadratics testQuadratics();

// A dense or compressed-column matrix of the given dense entries.
trelm::MatrixPtr denseMatrix(const Eigen::MatrixXd& A);
trelm::MatrixPtr cscMatrix(const Eigen::MatrixXd& A);

}  // namespace blockproxtest
