// The hyperplane operator against the KKT system of each row's weighted
// projection, solved here by Eigen, and its refusals of data it cannot
// enforce.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <string>

#include "BlockProxTestSupport.h"
#include "Model/ZORV/bipartite/BlockProxHyperPlane.h"
#include "matrices/ConsVec.h"
#include "matrices/DiagMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "runtime/Exception.h"
#include "runtime/SolverParams.h"

namespace {

using namespace blockproxtest;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// The operator reads only the piece's variables.
class VarsOnlyPiece : public kp::ProximalFunction {
  public:
    // Fills the inherited vars, the one part of this piece that holds data: the operator accessors
    // below return empty values and collectParams adds nothing.
    explicit VarsOnlyPiece(std::vector<kp::Var> list) { vars = std::move(list); }
    std::shared_ptr<kp::ProximalFunction> clone() const override { return std::make_shared<VarsOnlyPiece>(*this); }
    std::string name() const override { return "VarsOnlyPiece"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    kp::ProxOp proxOp() override { return {}; }
    kp::ValueOp valueOp() override { return {}; }
    kp::ProxOpF proxOpF() override { return {}; }
    kp::ValueOpF valueOpF() override { return {}; }
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override { return os << "VarsOnlyPiece"; }
};

// The return type makes Eigen copy the mapped data, so the result stays valid when v is a
// temporary, as it is in toEigen(other()).
VectorXd toEigen(const Vec& v) { return Eigen::Map<const VectorXd>(v.data(), static_cast<int>(v.size())); }

// Variables w_j: blocks 0 .. J-1 of the piece's side (R elements each); the
// other side's block 0 (R elements) holds `other`.  Coupling k acts on the
// piece's block own[k] with E[k] (diagonal, one entry per row).
struct Plane {
    // The vectors E, own, F, c and u run in parallel, with index k the coupling's number in the
    // manager as well. An empty F[k] or c[k] means that the term is absent; E[k] and u[k] have R
    // entries.
    StandInManager manager;
    SolverParams params;
    bool firstSide;
    int R, J;
    std::vector<VectorXd> E;  // diagonals
    std::vector<int> own;
    std::vector<MatrixXd> F;
    std::vector<VectorXd> c, u;

    // The piece's side gets J blocks and the opposite side gets one, whichever of x and z that is.
    // Both kinds of block have R elements, so `other` must have R entries too.
    Plane(int R, int J, bool firstSide, const Vec& other) : firstSide(firstSide), R(R), J(J) {
        for (int j = 0; j < J; ++j) firstSide ? manager.addXBlock(R) : manager.addZBlock(R);
        firstSide ? manager.addZBlock(R) : manager.addXBlock(R);
        firstSide ? manager.setZBlock(0, other) : manager.setXBlock(0, other);
    }
    // The variables are listed in block order, so position j in the piece, block j of its side and
    // coefficient j of the hyperplane all mean the same w_j.
    kp::ProximalFunctionPtr piece() const {
        std::vector<kp::Var> vars;
        for (int j = 0; j < J; ++j) vars.push_back(blockVar(firstSide ? manager.xMems[j] : manager.zMems[j]));
        return std::make_shared<VarsOnlyPiece>(vars);
    }
    // Registers a coupling with the manager and keeps its data for both attach, which feeds the
    // operator, and reference, which solves the same problem independently. Call it before attach,
    // which loops over the couplings stored so far.
    void couple(int block, VectorXd diagonal, MatrixXd f, VectorXd rhs, VectorXd dual) {
        const int32_t k = manager.addCoupling(R);
        // The dual is copied into the manager before the moves below, which leave the `dual`
        // argument unusable.
        manager.setDual(k, Vec(dual.data(), dual.data() + R));
        E.push_back(std::move(diagonal));
        own.push_back(block);
        F.push_back(std::move(f));
        c.push_back(std::move(rhs));
        u.push_back(std::move(dual));
    }
    // Must run before op.prepare(), since the tests prepare the operator with its complete list of
    // couplings.
    void attach(kp::ZORVProx<double>& op) const {
        for (std::size_t k = 0; k < E.size(); ++k) {
            kp::ProxCoupling pc;
            pc.ownCoef = std::make_shared<trelm::DiagMatrix>(std::vector<double>(E[k].data(), E[k].data() + R));
            pc.ownBlock = own[k];
            if (F[k].size() > 0) {
                pc.otherCoef = denseMatrix(F[k]);
                pc.otherBlock = 0;
            }
            // An absent right-hand side still needs a matrix of R rows, so a constant zero vector
            // stands in its place and the flag says that it may be treated as zero.
            pc.rhsIsZero = c[k].size() == 0;
            pc.rhs = pc.rhsIsZero ? trelm::MatrixPtr(std::make_shared<trelm::ConsVec>(0.0, R)) : denseMatrix(c[k]);
            pc.isX = firstSide ? 1 : 0;
            // This index finds the coupling's dual in the manager, which works because couple adds
            // to the manager and to E in the same order.
            pc.constraint = static_cast<int32_t>(k);
            op.addCoupling(pc);
        }
    }
    Vec other() const { return firstSide ? manager.zBlock(0) : manager.xBlock(0); }
    Vec block(int j) const { return firstSide ? manager.xBlock(j) : manager.zBlock(j); }

    // Row i: min sum_k 0.5 (e_k w_own(k) + r_k)^2 s.t. sum_j coef_j w_j = l.
    VectorXd reference(int i, const std::vector<double>& coef, double l) const {
        // The unknowns are w_0 .. w_{J-1} and one multiplier. The upper left J x J part is
        // diagonal, because within a row each coupling touches a single block; the last row and
        // column carry the constraint, and the corner stays zero.
        MatrixXd K = MatrixXd::Zero(J + 1, J + 1);
        VectorXd b = VectorXd::Zero(J + 1);
        for (std::size_t k = 0; k < E.size(); ++k) {
            // r_k = u - c + F w_other is built for the whole coupling although just entry i is
            // used, because F mixes the other side's elements.
            VectorXd r = u[k];
            if (c[k].size() > 0) r -= c[k];
            if (F[k].size() > 0) r += F[k] * toEigen(other());
            // Adding instead of assigning lets several couplings act on one block: entries 2 and 1
            // on block 0 give K(0, 0) = 4 + 1 = 5.
            K(own[k], own[k]) += E[k](i) * E[k](i);
            b(own[k]) -= E[k](i) * r(i);
        }
        // Stationarity reads K w + coef * lambda = b. The multiplier's sign is free, since it is
        // dropped from the result.
        for (int j = 0; j < J; ++j) K(j, J) = K(J, j) = coef[static_cast<std::size_t>(j)];
        b(J) = l;
        // The zero corner makes the matrix indefinite, which rules out Cholesky. Full pivoting
        // also copes with a zero diagonal entry for a block that no coupling reaches.
        return K.fullPivLu().solve(b).head(J);
    }
};

// One matrix serves as both lower and upper bound, so the set is an equality and passes the
// constructor's comparison of the two.
kp::HyperPlaneData planeData(std::vector<double> coef, trelm::MatrixPtr bound) {
    return {std::move(coef), bound, bound};
}

// With unit weights and zero residuals a row minimises 0.5 w0^2 + 0.5 w1^2 subject to w0 + w1 = l,
// so w0 = w1 = l / 2; the bound -4 gives -2 in both blocks.
TEST(HyperPlaneProx, SumOfTwoBlocksWithIdentityCouplingsSplitsTheBoundEvenly) {
    for (bool scalarBound : {false, true}) {
        SCOPED_TRACE(scalarBound ? "one bound for every row" : "a bound per row");
        Plane plane(3, 2, true, {0, 0, 0});
        plane.couple(0, VectorXd::Ones(3), MatrixXd(), VectorXd(), VectorXd::Zero(3));
        plane.couple(1, VectorXd::Ones(3), MatrixXd(), VectorXd(), VectorXd::Zero(3));
        // The scalar case passes a 1 x 1 bound for three rows, and the operator has to apply its
        // single value 5 to each of them, giving 2.5 throughout.
        const VectorXd l = scalarBound ? VectorXd::Constant(1, 5.0) : (VectorXd(3) << 2.0, -4.0, 6.0).finished();
        kp::HyperPlaneIndicatorProx op(plane.params, plane.manager, plane.piece(), true,
                                       planeData({1.0, 1.0}, denseMatrix(l)));
        plane.attach(op);
        op.prepare();
        ASSERT_TRUE(op.solve());
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                EXPECT_DOUBLE_EQ(plane.block(j)[static_cast<std::size_t>(i)], 0.5 * l(scalarBound ? 0 : i));
    }
}

TEST(HyperPlaneProx, WeightedProjectionMatchesTheKktSolutionOfEachRow) {
    const std::vector<double> coef = {1.0, -2.0};
    const VectorXd l = (VectorXd(3) << 1.0, 0.0, -3.0).finished();
    for (bool firstSide : {true, false}) {
        SCOPED_TRACE(firstSide ? "x side" : "z side");
        Plane plane(3, 2, firstSide, {0.5, -1.0, 2.0});
        const MatrixXd F = (MatrixXd(3, 3) << 1, 0, 2, 0, -1, 0, 0.5, 0.5, 0.5).finished();
        // Block 0 has two couplings, this one and the third, whose F has the opposite sign. Its
        // weights are 4 + 1, 4 + 1 and 4 + 16 over the three rows, so a projection with one common
        // weight would miss the reference.
        plane.couple(0, VectorXd::Constant(3, 2.0), F, (VectorXd(3) << 1, 1, 1).finished(),
                     (VectorXd(3) << 0.3, -0.1, 0.2).finished());
        plane.couple(1, (VectorXd(3) << 1.0, 3.0, 0.5).finished(), MatrixXd(), VectorXd(),
                     (VectorXd(3) << -1.0, 0.4, 2.0).finished());
        plane.couple(0, (VectorXd(3) << 1.0, -1.0, 4.0).finished(), -F, VectorXd(), VectorXd::Zero(3));
        // The old values are copied before solve overwrites the blocks; the z side's step is
        // checked against them.
        const Vec before0 = plane.block(0), before1 = plane.block(1);
        kp::HyperPlaneIndicatorProx op(plane.params, plane.manager, plane.piece(), firstSide,
                                       planeData(coef, denseMatrix(l)));
        plane.attach(op);
        op.prepare();
        ASSERT_TRUE(op.solve());
        // Row 0 by hand: the weights are 5 and 1, b = (-3.1, 1) and l = 1. Then lambda = -18.1 /
        // 21, w0 is about -0.4476 and w1 about -0.7238, and w0 - 2 w1 = 1 as required.
        for (int i = 0; i < 3; ++i) {
            const VectorXd w = plane.reference(i, coef, l(i));
            EXPECT_NEAR(plane.block(0)[static_cast<std::size_t>(i)], w(0), 1e-12) << "row " << i;
            EXPECT_NEAR(plane.block(1)[static_cast<std::size_t>(i)], w(1), 1e-12) << "row " << i;
            EXPECT_NEAR(plane.block(0)[static_cast<std::size_t>(i)] - 2.0 * plane.block(1)[static_cast<std::size_t>(i)],
                        l(i), 1e-12);
            // The step new minus old is checked for the z side alone, in dz.
            if (!firstSide) {
                EXPECT_NEAR(plane.manager.dzBlock(0)[static_cast<std::size_t>(i)],
                            w(0) - before0[static_cast<std::size_t>(i)], 1e-12);
                EXPECT_NEAR(plane.manager.dzBlock(1)[static_cast<std::size_t>(i)],
                            w(1) - before1[static_cast<std::size_t>(i)], 1e-12);
            }
        }
    }
}

// w1 is reached by no coupling: w0 keeps its unconstrained optimum -r and
// w1 takes the rest of the row, instead of a division by zero.
TEST(HyperPlaneProx, AnElementNoCouplingReachesTakesTheSlackOfItsRow) {
    Plane plane(2, 2, true, {0, 0});
    const VectorXd u = (VectorXd(2) << 0.25, -1.5).finished();
    plane.couple(0, VectorXd::Ones(2), MatrixXd(), VectorXd(), u);
    const VectorXd l = (VectorXd(2) << 3.0, 1.0).finished();
    kp::HyperPlaneIndicatorProx op(plane.params, plane.manager, plane.piece(), true,
                                   planeData({1.0, 2.0}, denseMatrix(l)));
    plane.attach(op);
    op.prepare();
    ASSERT_TRUE(op.solve());
    // Stationarity in w1 reads 2 lambda = 0, so the constraint does not pull on w0. Row 0 gives w0
    // = -0.25 and w1 = (3 + 0.25) / 2 = 1.625; row 1 gives 1.5 and -0.25.
    for (int i = 0; i < 2; ++i) {
        const double w0 = plane.block(0)[static_cast<std::size_t>(i)], w1 = plane.block(1)[static_cast<std::size_t>(i)];
        ASSERT_TRUE(std::isfinite(w0) && std::isfinite(w1));
        EXPECT_NEAR(w0, -u(i), 1e-9);
        EXPECT_NEAR(w0 + 2.0 * w1, l(i), 1e-9);
    }
}

TEST(HyperPlaneProx, DataItCannotEnforceIsRefused) {
    Plane plane(2, 2, true, {0, 0});
    const trelm::MatrixPtr l = denseMatrix((VectorXd(2) << 1.0, 2.0).finished());
    const trelm::MatrixPtr slab = denseMatrix((VectorXd(2) << 1.0, 2.5).finished());
    // The second entry is off by 5e-9, inside the tolerance of 1e-8, whereas `slab` is off by 0.5.
    const trelm::MatrixPtr nearly = denseMatrix((VectorXd(2) << 1.0, 2.0 + 5e-9).finished());
    // Builds an operator and drops it, so the exceptions expected below come from the constructor,
    // before any coupling is added or prepare is called.
    auto make = [&](kp::HyperPlaneData d) {
        return kp::HyperPlaneIndicatorProx(plane.params, plane.manager, plane.piece(), true, std::move(d));
    };
    EXPECT_THROW(make({{1.0, 1.0}, l, slab}), kp::ObjNotProximable) << "lower and upper bounds differ";
    EXPECT_THROW(make({{1.0, 1.0}, l, nullptr}), kp::ObjNotProximable) << "no upper bound";
    EXPECT_THROW(make({{0.0, 0.0}, l, l}), kp::ObjNotProximable) << "no coefficient";
    EXPECT_THROW(make({{1.0}, l, l}), kp::DimConsistentException) << "one coefficient for two variables";
    EXPECT_NO_THROW(make({{1.0, 1.0}, l, nearly})) << "bounds within 1e-8 count as equal";

    // The plane itself is valid here, so construction succeeds and the refusal has to come from
    // the coupling.
    kp::HyperPlaneIndicatorProx op(plane.params, plane.manager, plane.piece(), true, planeData({1.0, 1.0}, l));
    kp::ProxCoupling pc;
    // Row 0 multiplies both elements of the block, which ties rows 0 and 1 of the plane together;
    // the problem no longer splits into one small projection per row.
    pc.ownCoef = denseMatrix((MatrixXd(2, 2) << 1, 1, 0, 1).finished());
    pc.ownBlock = 0;
    pc.rhs = std::make_shared<trelm::ConsVec>(0.0, 2);
    pc.rhsIsZero = true;
    op.addCoupling(pc);
    EXPECT_THROW(op.prepare(), kp::ObjNotProximable) << "a coupling row with two entries";
}

}  // namespace
