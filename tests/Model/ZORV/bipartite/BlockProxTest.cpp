// Block proximal operators over a stand-in solver: every new block value is
// checked against the closed-form minimiser of the block's sub-problem
//     phi(w) + sum_k (rho_k / 2) || E_k w + r_k ||^2,   r_k = u - c + F w_other,
// recomputed here from dense copies of the coupling data.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BlockProxTestSupport.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/InexactProx.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/QP/CGSolver.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "matrices/ConsVec.h"
#include "matrices/DiagMatrix.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "runtime/Exception.h"
#include "runtime/SolverParams.h"

namespace {

using namespace blockproxtest;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// Returns a copy, not a view, so passing the temporary that other() or piece() returns is fine.
VectorXd toEigen(const Vec& v) { return Eigen::Map<const VectorXd>(v.data(), static_cast<int>(v.size())); }
Vec toVec(const VectorXd& v) { return {v.data(), v.data() + v.size()}; }

// One coupling of the piece's block 0 with the other side's block 0.
struct CouplingData {
    // E and Em must describe the same matrix: the expected values are computed from E, while the
    // operator sees nothing but Em. A mismatch would look like an error of the operator.
    MatrixXd E;
    trelm::MatrixPtr Em;  // the same E as the operator gets it
    MatrixXd F;           // 0 x 0: no other side
    VectorXd c;           // empty: zero right-hand side
    VectorXd u;
};

// Turns a vector into an n x 1 matrix, the form in which attach hands over a right-hand side.
trelm::MatrixPtr column(const VectorXd& v) { return denseMatrix(v); }

// A piece on block 0 of its side, the other side's block 0 holding `other`,
// one coupling per entry of `data`.
struct Scene {
    // Usual order in a test: construct, set rho and the piece's start value, add couplings, build
    // the operator on pieceVar(), attach, prepare, solve. The expected value is then formed from
    // residual() and the dense matrices in `data`.
    StandInManager manager;
    SolverParams params;
    std::vector<CouplingData> data;
    bool firstSide = true;

    // Puts the piece on x when firstSide is true and on z otherwise, with `other` as block 0 of
    // the opposite side. The same test body can then cover both sides.
    Scene(int pieceSize, const Vec& other, bool firstSide) : firstSide(firstSide) {
        if (firstSide) {
            manager.addXBlock(pieceSize);
            manager.addZBlock(static_cast<int32_t>(other.size()));
            manager.setZBlock(0, other);
        } else {
            manager.addZBlock(pieceSize);
            manager.addXBlock(static_cast<int32_t>(other.size()));
            manager.setXBlock(0, other);
        }
    }
    kp::Var pieceVar() const { return blockVar(firstSide ? manager.xMems[0] : manager.zMems[0]); }
    Vec other() const { return firstSide ? manager.zBlock(0) : manager.xBlock(0); }
    Vec piece() const { return firstSide ? manager.xBlock(0) : manager.zBlock(0); }
    void setPiece(const Vec& v) { firstSide ? manager.setXBlock(0, v) : manager.setZBlock(0, v); }

    // The manager's coupling number equals the index in `data` as long as couplings are added
    // through this method; attach relies on that. `kind` matters when penalties are set per
    // constraint, where kind 1 is expected to get 2 rho.
    void add(CouplingData d, int kind = 1) {
        const int32_t rows = static_cast<int32_t>(d.E.rows());
        const int32_t c = manager.addCoupling(rows, kind);
        // The dual is read out of d before the next line moves d away.
        manager.setDual(c, toVec(d.u));
        data.push_back(std::move(d));
    }
    void attach(kp::ZORVProx<double>& op) const {
        for (std::size_t k = 0; k < data.size(); ++k) {
            const CouplingData& d = data[k];
            kp::ProxCoupling pc;
            // The operator gets the structured form (scale, diagonal, permutation or dense), since
            // its structure decides between the element-wise path and a linear system.
            pc.ownCoef = d.Em;
            pc.ownBlock = 0;
            if (d.F.size() > 0) {
                pc.otherCoef = denseMatrix(d.F);
                pc.otherBlock = 0;
            }
            // An empty c becomes a constant zero vector with the coupling's row count, plus the
            // flag that marks it as zero.
            pc.rhsIsZero = d.c.size() == 0;
            pc.rhs = pc.rhsIsZero
                         ? trelm::MatrixPtr(std::make_shared<trelm::ConsVec>(0.0, static_cast<int>(d.E.rows())))
                         : column(d.c);
            pc.isX = firstSide ? 1 : 0;
            pc.constraint = static_cast<int32_t>(k);
            op.addCoupling(pc);
        }
    }
    // r_k of the plain form.
    VectorXd residual(std::size_t k) const {
        // Reads the other side's block at the time of the call. Tests call it before or after
        // solve with the same result, because solve writes the piece's side and the residual
        // depends on the opposite one.
        const CouplingData& d = data[k];
        VectorXd r = d.u;
        if (d.c.size() > 0) r -= d.c;
        if (d.F.size() > 0) r += d.F * toEigen(other());
        return r;
    }
};

// The minimiser over w of t |w| + 0.5 (w - v)^2 for t >= 0. Values within [-t, t] become 0 and
// others move towards 0 by t: (3, 1) gives 2, (-3, 1) gives -2 and (0.5, 1) gives 0.
double softThreshold(double v, double t) { return v > t ? v - t : (v < -t ? v + t : 0.0); }

// sum_i |w_i| over any number of variables, element-wise.
class TestAbsSum : public kp::BatchScalarProxFun {
  public:
    explicit TestAbsSum(std::vector<kp::Var> list) { vars = std::move(list); }
    std::shared_ptr<kp::ProximalFunction> clone() const override { return std::make_shared<TestAbsSum>(*this); }
    std::string name() const override { return "TestAbsSum"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    // Applies one common step t to the whole piece. The element count is captured by value, so the
    // returned function does not refer back to this object.
    kp::ProxOp proxOp() override {
        return [n = kp::varElementCount(*this)](double t, double* x) {
            for (int i = 0; i < n; ++i) x[i] = softThreshold(x[i], t);
        };
    }
    kp::ValueOp valueOp() override { return {}; }
    kp::ProxOpF proxOpF() override { return {}; }
    kp::ValueOpF valueOpF() override { return {}; }
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override { return os << "TestAbsSum"; }
    // The batch form takes a step per element, which the operator needs once E^T E has unequal
    // diagonal entries: with diagonal (1, 4, 9) and rho = 1 the steps are 1, 1/4 and 1/9.
    kp::BatchProxOp batchProxOp() override {
        return [n = kp::varElementCount(*this)](const double* t, double* x) {
            for (int i = 0; i < n; ++i) x[i] = softThreshold(x[i], t[i]);
        };
    }
    kp::BatchProxOpF batchProxOpF() override { return {}; }
    // The weight is fixed at 1, so a request to scale it changes nothing.
    void scaleWeight(kp::ValuePtr) override {}
};

MatrixXd scaled(double s, int n) { return s * MatrixXd::Identity(n, n); }

// The couplings of a case act together on the same block, and rho applies to them all alike.
struct ElementwiseCase {
    std::string name;
    bool firstSide;
    double rho;
    std::vector<CouplingData> couplings;
};

std::vector<ElementwiseCase> elementwiseCases() {
    const VectorXd u = (VectorXd(3) << 0.5, -0.2, 0.1).finished();
    const VectorXd c = (VectorXd(3) << 1.0, 1.0, -2.0).finished();
    // Must agree with the entries 1, 2, 3 given to the DiagMatrix of the two-coupling case below.
    const MatrixXd D = (VectorXd(3) << 1.0, 2.0, 3.0).finished().asDiagonal();
    MatrixXd P = MatrixXd::Zero(3, 3);  // rows 0, 1, 2 -> columns 2, 0, 1
    P(0, 2) = 1.0;
    P(1, 0) = -2.0;
    P(2, 1) = 0.5;
    // Entry i of the list holds the column and the value of row i, matching P above: row 1 has -2
    // in column 0.
    const auto perm = std::make_shared<trelm::RowPermutationMatrix>(
        3, 3, std::vector<trelm::RowEntry>{{2, 1.0}, {0, -2.0}, {1, 0.5}});
    std::vector<ElementwiseCase> cases;
    for (bool first : {true, false}) {
        const std::string side = first ? "x side: " : "z side: ";
        // Traced for element 0: r = 0.5 - 1 - 0.3 = -0.8, so the point is 2 * 0.8 / 4 = 0.4, the
        // threshold is 1 / 4 and the expected value is 0.15.
        cases.push_back(
            {side + "scaled identity",
             first,
             1.0,
             {{scaled(2.0, 3), std::make_shared<trelm::ScaleMatrix>(2.0, 3), -MatrixXd::Identity(3, 3), c, u}}});
        // A negative scale checks that the sign of E reaches the point, while the step depends on
        // its square, 0.25: the threshold is 1 / (3 * 0.25) = 4/3.
        cases.push_back({side + "no duals, no right-hand side",
                         first,
                         3.0,
                         {{scaled(-0.5, 3), std::make_shared<trelm::ScaleMatrix>(-0.5, 3), MatrixXd::Ones(3, 3),
                           VectorXd(), VectorXd::Zero(3)}}});
        // The diagonals add up to (1 + 1, 1 + 4, 1 + 9) = (2, 5, 10). With rho = 2 the thresholds
        // are 0.25, 0.1 and 0.05, so a single step for the block would not do.
        cases.push_back(
            {side + "two couplings",
             first,
             2.0,
             {{scaled(1.0, 3), std::make_shared<trelm::ScaleMatrix>(1.0, 3), -MatrixXd::Identity(3, 3), c, u},
              {D, std::make_shared<trelm::DiagMatrix>(std::vector<double>{1.0, 2.0, 3.0}), MatrixXd(), VectorXd(),
               -u}}});
        // E^T E is diagonal even though E is not: its entries are 4, 0.25 and 1 for columns 0, 1
        // and 2, and rho = 0.5 gives the thresholds 0.5, 8 and 2. Swapping rows and columns of E
        // would put these weights on the wrong elements.
        cases.push_back({side + "row permutation", first, 0.5, {{P, perm, 2.0 * MatrixXd::Identity(3, 3), c, u}}});
    }
    return cases;
}

// |w|_1 per element: with E^T E diagonal the sub-problem splits, and each
// element is a soft threshold of -(E^T r)_j / (E^T E)_jj at 1 / (rho (E^T E)_jj).
TEST(BlockProx, ElementwisePieceMeetsTheClosedFormOfItsSubProblem) {
    for (ElementwiseCase& tc : elementwiseCases()) {
        SCOPED_TRACE(tc.name);
        Scene scene(3, {0.3, 2.0, -1.0}, tc.firstSide);
        // rho is set before the operator is prepared, so whatever prepare derives from the penalty
        // uses the case's value.
        scene.manager.rho = tc.rho;
        for (auto& d : tc.couplings) scene.add(d);
        // An arbitrary start away from the solution. It must not influence the new block, but it
        // does enter the z side's step, new minus old.
        const Vec before = {9.0, -9.0, 4.0};
        scene.setPiece(before);
        auto f = std::make_shared<TestAbsSum>(std::vector<kp::Var>{scene.pieceVar()});
        kp::BiProxDouble op(scene.params, scene.manager, f, tc.firstSide);
        scene.attach(op);
        op.prepare();
        // Guards the premise of the test: a diagonal E^T E and an element-wise piece must be
        // handled without a factorisation.
        ASSERT_FALSE(op.usesLinearSystem());

        // The sub-problem's smooth part is rho times (0.5 w^T diag(den) w + num^T w) plus a
        // constant. Hence rho cancels in the point -num / den and remains in the threshold.
        VectorXd num = VectorXd::Zero(3), den = VectorXd::Zero(3);
        for (std::size_t k = 0; k < scene.data.size(); ++k) {
            num += scene.data[k].E.transpose() * scene.residual(k);
            den += (scene.data[k].E.transpose() * scene.data[k].E).diagonal();
        }
        ASSERT_TRUE(op.solve());
        const Vec w = scene.piece();
        for (int j = 0; j < 3; ++j) {
            const double expected = softThreshold(-num(j) / den(j), 1.0 / (tc.rho * den(j)));
            EXPECT_NEAR(w[static_cast<std::size_t>(j)], expected, 1e-12) << "element " << j;
            if (!tc.firstSide) {
                EXPECT_NEAR(scene.manager.dzBlock(0)[static_cast<std::size_t>(j)],
                            expected - before[static_cast<std::size_t>(j)], 1e-12);
            }
        }
        // The x update must leave the recorded z step alone, so dz is compared exactly, without a
        // tolerance.
        if (tc.firstSide) {
            EXPECT_EQ(scene.manager.dz, Vec(scene.manager.dz.size(), 0.0)) << "dz is the z side's";
        }
    }
}

// A piece that is not element-wise and records what its proximal
// operator is handed.
class RecordingPiece : public kp::ProximalFunction {
  public:
    struct Call {
        double step = 0.0;
        Vec point;
    };
    explicit RecordingPiece(const kp::Var& v) { vars.push_back(v); }
    std::shared_ptr<kp::ProximalFunction> clone() const override { return std::make_shared<RecordingPiece>(*this); }
    std::string name() const override { return "RecordingPiece"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    // Logs the step and a copy of the point and leaves x unchanged, so the map acts as the
    // identity. The lambda holds its own reference to the shared log, so calls made through the
    // returned function show up in f->calls.
    kp::ProxOp proxOp() override {
        return [calls = calls, n = kp::varElementCount(*this)](double t, double* x) {
            calls->push_back({t, Vec(x, x + n)});
        };
    }
    kp::ValueOp valueOp() override { return {}; }
    kp::ProxOpF proxOpF() override { return {}; }
    kp::ValueOpF valueOpF() override { return {}; }
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override { return os << "RecordingPiece"; }
    // Shared, not copied, by clone(): a clone made by the copy constructor writes to the same log,
    // so the test sees its calls as well.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
};

// With E = a I, zero duals and a zero right-hand side, r = F w_other: the
// operator hands the point -r / a and the step 1 / (rho a^2).
TEST(BlockProx, ScaledIdentityCouplingHandsTheProximalMapThePointAndStepOfTheScaledProblem) {
    struct Case {
        double a, rho;
    };
    // The steps come to 0.25, 1 and about 11.1. The second case has a negative scale, which flips
    // the point's sign but not the step's.
    for (const Case& c : {Case{2.0, 1.0}, Case{-0.5, 4.0}, Case{3.0, 0.01}}) {
        Scene scene(3, {1.0, -2.0, 0.5}, false);
        scene.manager.rho = c.rho;
        // F is not symmetric, so using its transpose would change the point. Here F w_other = (-3,
        // -2.5, 3.5), and a = 2 gives the point (1.5, 1.25, -1.75).
        const MatrixXd F = (MatrixXd(3, 3) << 1, 2, 0, 0, 1, -1, 3, 0, 1).finished();
        scene.add({scaled(c.a, 3), std::make_shared<trelm::ScaleMatrix>(c.a, 3), F, VectorXd(), VectorXd::Zero(3)});
        auto f = std::make_shared<RecordingPiece>(scene.pieceVar());
        kp::BiProxDouble op(scene.params, scene.manager, f, false);
        scene.attach(op);
        op.prepare();
        ASSERT_TRUE(op.solve());
        // One solve is one call of the map; the accesses below rely on the log being non-empty.
        ASSERT_EQ(f->calls->size(), 1u);
        const auto& call = f->calls->front();
        // The tolerance is scaled by the expected step, so the comparison is relative and equally
        // strict for a step of 0.25 and one of 11.1.
        EXPECT_NEAR(call.step, 1.0 / (c.rho * c.a * c.a), 1e-12 / (c.rho * c.a * c.a)) << c.a;
        const VectorXd r = F * toEigen(scene.other());
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(call.point[static_cast<std::size_t>(j)], -r(j) / c.a, 1e-12) << j;
        EXPECT_EQ(scene.piece(), call.point) << "the map's output (here its input) becomes the block";
    }
}

// A recording piece whose map comes from an inner iteration: it records
// the accuracy asked for before each call.
class InexactRecordingPiece : public RecordingPiece, public kp::InexactProx {
  public:
    using RecordingPiece::RecordingPiece;
    // Requests are appended just as calls are, so asked[i] belongs to calls[i] provided that a
    // request precedes each call of the map; the test checks that both counts are 3.
    void setProxAccuracy(double e) override { asked.push_back(e); }
    std::vector<double> asked;
};

// The first call is asked for a share of its point's length, each later one
// for the same share of how far its point moved since the call before.
TEST(BlockProx, AnInexactPieceIsAskedForAShareOfItsInputsChange) {
    Scene scene(3, {1.0, -2.0, 0.5}, false);
    scene.add({scaled(2.0, 3), std::make_shared<trelm::ScaleMatrix>(2.0, 3), MatrixXd::Identity(3, 3), VectorXd(),
               VectorXd::Zero(3)});
    auto f = std::make_shared<InexactRecordingPiece>(scene.pieceVar());
    kp::BiProxDouble op(scene.params, scene.manager, f, false);
    scene.attach(op);
    op.prepare();
    ASSERT_TRUE(op.solve());
    scene.manager.setXBlock(0, {1.0, -2.0, 4.5});  // the point moves by -4/2 in its last entry
    ASSERT_TRUE(op.solve());
    ASSERT_TRUE(op.solve());  // nothing moved: still a positive request
    ASSERT_EQ(f->asked.size(), 3u);
    ASSERT_EQ(f->calls->size(), 3u);
    const Vec& p0 = (*f->calls)[0].point;
    const double len = std::sqrt(p0[0] * p0[0] + p0[1] * p0[1] + p0[2] * p0[2]);
    // The share itself is not fixed here, just that both requests use the same one: the first
    // relative to the point's length, the second relative to the move of 2 in the last entry.
    EXPECT_NEAR(f->asked[0] / len, f->asked[1] / 2.0, 1e-12);
    EXPECT_GT(f->asked[0], 0.0);
    // The share must lie strictly between 0 and 1.
    EXPECT_LT(f->asked[0], len);
    // An unmoved point would make the plain share 0, an accuracy no iteration can be asked to
    // reach; the request must stay positive, yet be so tiny that it does not loosen the result.
    EXPECT_GT(f->asked[2], 0.0);
    EXPECT_LT(f->asked[2], 1e-100);
}

// w * ||v||_2 on the whole block: with E = a I the minimiser is the group
// shrinkage of v = -r / a by t w, t = 1 / (rho a^2).
TEST(BlockProx, NonSeparablePieceTakesItsProximalMapAtTheScaledPoint) {
    struct Case {
        double weight, a, rho;
    };
    // The weight 50 covers the case where the whole block collapses to zero: t w = 0.25 * 50 =
    // 12.5 exceeds the point's length of about 1.06. The negative scale in the second case tests
    // the sign of the point.
    for (const Case& c : {Case{0.7, 2.0, 1.0}, Case{0.1, -1.5, 4.0}, Case{50.0, 2.0, 1.0}}) {
        SCOPED_TRACE("weight " + std::to_string(c.weight) + " a " + std::to_string(c.a));
        Scene scene(3, {1.0, -2.0, 0.5}, true);
        scene.manager.rho = c.rho;
        scene.add({scaled(c.a, 3), std::make_shared<trelm::ScaleMatrix>(c.a, 3), MatrixXd::Identity(3, 3),
                   (VectorXd(3) << 0.2, 0.0, 1.0).finished(), (VectorXd(3) << 0.1, 0.3, -0.4).finished()});
        auto f = std::make_shared<kp::L2Norm>(c.weight, scene.pieceVar());
        // Makes the norm treat the block as a single group, which is what v.norm() in the expected
        // value assumes.
        f->axis = 2;
        kp::BiProxDouble op(scene.params, scene.manager, f, true);
        scene.attach(op);
        op.prepare();
        ASSERT_TRUE(op.solve());
        const VectorXd v = -scene.residual(0) / c.a;
        const double t = 1.0 / (c.rho * c.a * c.a);
        // For weight 0.7, a = 2 and rho = 1, r = (0.9, -1.7, -0.9) and v = (-0.45, 0.85, 0.45), so
        // the factor is 1 - 0.175 / 1.0618, about 0.835. The max keeps the factor from turning
        // negative and reversing v.
        const VectorXd expected = v * std::max(0.0, 1.0 - t * c.weight / v.norm());
        const Vec w = scene.piece();
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[static_cast<std::size_t>(j)], expected(j), 1e-12) << j;
    }
}

TEST(BlockProx, NonSeparablePieceRaisesWhenItsCouplingsWeighElementsUnequally) {
    Scene scene(3, {1.0, 1.0, 1.0}, true);
    // E^T E = diag(1, 4, 9) asks for three different steps, but the proximal map of a norm over
    // the whole block takes one. The mismatch is known from the data, so prepare raises and solve
    // is never reached.
    const MatrixXd D = (VectorXd(3) << 1.0, 2.0, 3.0).finished().asDiagonal();
    scene.add({D, std::make_shared<trelm::DiagMatrix>(std::vector<double>{1.0, 2.0, 3.0}), MatrixXd(), VectorXd(),
               VectorXd::Zero(3)});
    auto f = std::make_shared<kp::L2Norm>(1.0, scene.pieceVar());
    kp::BiProxDouble op(scene.params, scene.manager, f, true);
    scene.attach(op);
    EXPECT_THROW(op.prepare(), kp::ObjNotProximable);
}

TEST(BlockProx, CouplingResidualIsOverRelaxedOnlyOnTheSecondSideAfterIterationFive) {
    struct Case {
        bool firstSide, option;
        int iter;
        double alpha;
        bool relaxed;
    };
    // The first row meets all the conditions and the next three break one each: iteration 5, the x
    // side, the option switched off. With alpha = 1 both formulas agree, so that row holds either
    // way, and the last one shows that alpha below 1 is applied too.
    const Case cases[] = {
        {false, true, 6, 1.5, true},   {false, true, 5, 1.5, false}, {true, true, 6, 1.5, false},
        {false, false, 6, 1.5, false}, {false, true, 6, 1.0, false}, {false, true, 40, 0.5, true},
    };
    const MatrixXd F = (MatrixXd(2, 2) << 1.0, 2.0, -1.0, 0.5).finished();
    const VectorXd c = (VectorXd(2) << 3.0, -1.0).finished();
    const VectorXd u = (VectorXd(2) << 0.25, 0.75).finished();
    // The relaxed formula contains the piece's own old block, so it has to be nonzero for that
    // term to show.
    const Vec own = {2.0, -4.0};
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.firstSide ? "x side" : "z side") + " iter " + std::to_string(tc.iter) + " alpha " +
                     std::to_string(tc.alpha) + (tc.option ? "" : " option off"));
        Scene scene(2, {1.0, 3.0}, tc.firstSide);
        scene.params.using_over_relaxation = tc.option;
        scene.manager.iter = tc.iter;
        scene.manager.alpha = tc.alpha;
        scene.setPiece(own);
        scene.add({scaled(3.0, 2), std::make_shared<trelm::ScaleMatrix>(3.0, 2), F, c, u});
        // The piece just completes the operator; the residual does not depend on it.
        auto f = std::make_shared<kp::BasicPFun>(kp::kAbsKind, scene.pieceVar());
        kp::BiProxDouble op(scene.params, scene.manager, f, tc.firstSide);
        scene.attach(op);
        op.prepare();
        // The residual is written to a caller's buffer, which must hold one entry per row of the
        // coupling, here 2.
        Vec r(2);
        op.couplingResidual(op.couplingList()[0], r.data());
        const double a = tc.alpha;
        // Element 0 of the first case: u = 0.25, c = 3, F w_other = 7 and E w_own = 6, so the
        // relaxed value is 0.25 - 4.5 + 10.5 + 0.5 * 6 = 9.25 against 4.25 for the plain form.
        const VectorXd expected =
            tc.relaxed ? VectorXd(u - a * c + a * F * toEigen(scene.other()) + (a - 1) * 3.0 * toEigen(own))
                       : VectorXd(u - c + F * toEigen(scene.other()));
        EXPECT_NEAR(r[0], expected(0), 1e-14);
        EXPECT_NEAR(r[1], expected(1), 1e-14);
    }
}

// The quadratic systems of the linear-system path.
struct QuadraticSystem {
    // Describes 0.5 w^T P w + q^T w with one coupling matrix E. When scaledIdentityE is set the
    // solving test passes a ScaleMatrix of factor 2 instead of a dense one, so E must then be
    // exactly 2 I.
    std::string name;
    MatrixXd P;
    VectorXd q;
    bool sparseP;
    MatrixXd E;
    bool scaledIdentityE;
};

std::vector<QuadraticSystem> quadraticSystems() {
    std::vector<QuadraticSystem> s;
    {
        // B * B^T is symmetric and has no negative eigenvalues, as a convex quadratic needs. E has
        // rows with several entries, so E^T E is not diagonal.
        MatrixXd B = (MatrixXd(4, 4) << 2, 1, 0, 1, 1, 3, 1, 0, 0, 1, 4, 1, 1, 0, 1, 5).finished();
        MatrixXd E = (MatrixXd(2, 4) << 1, 2, 0, -1, 0, 1, 1, 1).finished();
        s.push_back({"dense P", B * B.transpose(), (VectorXd(4) << 1, -2, 0.5, 0).finished(), false, E, false});
    }
    {
        VectorXd d(10);
        for (int i = 0; i < 10; ++i) d(i) = 1.0 + 0.5 * i;
        // A single row with two entries: E^T E fills a 2 x 2 corner and leaves the other unknowns
        // coupled through the diagonal of P alone.
        MatrixXd E = MatrixXd::Zero(1, 10);
        E(0, 0) = 1.0;
        E(0, 1) = -2.0;
        s.push_back({"diagonal P, sparse coupling", d.asDiagonal(), VectorXd::LinSpaced(10, -1, 1), true, E, false});
    }
    {
        // Here E^T E is a multiple of the identity, but P has off-diagonal entries, so a linear
        // system is still needed. B itself is symmetric and serves as P.
        MatrixXd B = (MatrixXd(3, 3) << 1, 0.5, 0, 0.5, 2, 0.25, 0, 0.25, 1).finished();
        s.push_back({"quadratic with a scaled-identity coupling", B, VectorXd::Zero(3), false,
                     2.0 * MatrixXd::Identity(3, 3), true});
    }
    return s;
}

TEST(BlockProx, QuadraticPieceSolvesItsPenalisedSystem) {
    for (const QuadraticSystem& sys : quadraticSystems())
        for (bool firstSide : {true, false})
            for (bool constraintWise : {false, true}) {
                SCOPED_TRACE(sys.name + (firstSide ? ", x side" : ", z side") +
                             (constraintWise ? ", per-constraint penalty" : ", one penalty"));
                const int n = static_cast<int>(sys.P.rows());
                const int m = static_cast<int>(sys.E.rows());
                Scene scene(n, {0.5, -1.0}, firstSide);
                scene.params.constr_penalty_is_constr_wise = constraintWise;
                scene.manager.rho = 0.8;
                // The other block has two elements, hence two columns. With w_other = (0.5, -1), F
                // adds -0.25 to each row of the residual.
                const MatrixXd F = MatrixXd::Constant(m, 2, 0.5);
                const trelm::MatrixPtr Em = sys.scaledIdentityE
                                                ? trelm::MatrixPtr(std::make_shared<trelm::ScaleMatrix>(2.0, n))
                                                : denseMatrix(sys.E);
                scene.add({sys.E, Em, F, VectorXd::Constant(m, 1.0), VectorXd::LinSpaced(m, 0.2, 0.4)}, 1);
                // The start value 7 is known exactly, so the z step must equal w - 7.
                const Vec before(static_cast<std::size_t>(n), 7.0);
                scene.setPiece(before);
                auto f = std::make_shared<TestQuadratic>(sys.P, sys.q, scene.pieceVar());
                f->sparseP = sys.sparseP;
                kp::BiProxDouble op(scene.params, scene.manager, f, firstSide, testQuadratics());
                scene.attach(op);
                op.prepare();
                // Without this check the comparison could pass by another path and say nothing
                // about the solver.
                ASSERT_TRUE(op.usesLinearSystem());
                ASSERT_TRUE(op.solve());

                // Per-constraint penalties double rho for a coupling of kind 1, giving 1.6 instead
                // of 0.8; ignoring the option would change both sides of the system.
                const double rhoK = constraintWise ? 2 * scene.manager.rho : scene.manager.rho;  // kind 1
                const MatrixXd H = sys.P + rhoK * sys.E.transpose() * sys.E;
                // Setting the gradient P w + q + rhoK E^T (E w + r) to zero gives this system,
                // solved by a dense Cholesky factorisation that is independent of the operator's
                // solvers.
                const VectorXd expected = H.llt().solve(-sys.q - rhoK * sys.E.transpose() * scene.residual(0));
                const Vec w = scene.piece();
                // The solvers shift the diagonal by a few 1e-6 (relative to rho).
                for (int j = 0; j < n; ++j)
                    EXPECT_NEAR(w[static_cast<std::size_t>(j)], expected(j), 1e-5 * (1.0 + std::fabs(expected(j))))
                        << j;
                // dz must match the block as actually stored, not the exact solution, so its
                // tolerance is far tighter than the one for w.
                if (!firstSide) {
                    const Vec dz = scene.manager.dzBlock(0);
                    for (int j = 0; j < n; ++j)
                        EXPECT_NEAR(dz[static_cast<std::size_t>(j)], w[static_cast<std::size_t>(j)] - 7.0, 1e-14);
                }
            }
}

// Systems of order 500 or less are factorised densely whatever their
// pattern; larger ones by the form of smaller predicted fill (see the
// factory's own tests).
TEST(BlockProx, LinearSystemPathTakesTheDenseFactorForSmallSystems) {
    // The orders are 4, 10 and 3, and the second system has a sparse P and a sparse coupling, so
    // the choice has to follow from the order and not from the pattern.
    for (const QuadraticSystem& sys : quadraticSystems()) {
        SCOPED_TRACE(sys.name);
        Scene scene(static_cast<int>(sys.P.rows()), {0.0, 0.0}, true);
        scene.add({sys.E, denseMatrix(sys.E), MatrixXd(), VectorXd(), VectorXd::Zero(sys.E.rows())});
        auto f = std::make_shared<TestQuadratic>(sys.P, sys.q, scene.pieceVar());
        f->sparseP = sys.sparseP;
        kp::BiProxDouble op(scene.params, scene.manager, f, true, testQuadratics());
        scene.attach(op);
        op.prepare();
        // The solver is chosen during prepare, so it can be inspected without a solve.
        EXPECT_NE(std::dynamic_pointer_cast<QP::DenseDirectSolver>(op.linearSolver()), nullptr);
    }
}

TEST(BlockProx, FactoryMethodsGiveDirectConjugateGradientOrNoSolver) {
    struct Case {
        int method;
        int order;
        const char* expected;
    };
    // Method 0 is direct and picks the dense or the sparse form by itself, method 1 is conjugate
    // gradients and method 2 yields no solver. Orders 100 and 1000 lie on either side of the limit
    // of 500.
    for (const Case& c : {Case{0, 100, "dense"}, Case{0, 1000, "sparse"}, Case{1, 100, "cg"}, Case{2, 100, "none"}}) {
        const trelm::MatrixPtr P = std::make_shared<trelm::DiagMatrix>(std::vector<double>(c.order, 2.0));
        // A coupling on the last 70 % of the unknowns.
        MatrixXd E = MatrixXd::Zero(c.order, c.order);
        // For order 100 this fills the diagonal from 30 to 99. The combined matrix stays diagonal,
        // so at order 1000 the sparse factor has no fill and is the one expected.
        for (int i = c.order * 3 / 10; i < c.order; ++i) E(i, i) = 1.0;
        const auto solver = kp::ZORVProx<double>::makeLinSolver(c.method, P, nullptr, true, {cscMatrix(E)});
        // The casts give null for a null pointer, so "none" survives when the factory returns
        // nothing, and also for a solver of some fourth type.
        std::string kind = "none";
        if (std::dynamic_pointer_cast<QP::DenseDirectSolver>(solver)) kind = "dense";
        if (std::dynamic_pointer_cast<QP::SparseDirectSolver>(solver)) kind = "sparse";
        if (std::dynamic_pointer_cast<QP::CGSolver>(solver)) kind = "cg";
        EXPECT_EQ(kind, c.expected) << "method " << c.method << ", order " << c.order;
    }
}

// A negative definite P makes the Cholesky and the LDL^T factorisations
// fail: the operator reports it and leaves its block and dz as they were.
TEST(BlockProx, AFailedFactorisationLeavesTheBlockAndItsStepUntouched) {
    for (const QuadraticSystem& sys : quadraticSystems())
        for (bool firstSide : {true, false}) {
            SCOPED_TRACE(sys.name + (firstSide ? ", x side" : ", z side"));
            const int n = static_cast<int>(sys.P.rows());
            Scene scene(n, {1.0, 1.0}, firstSide);
            scene.add({sys.E, denseMatrix(sys.E), MatrixXd(), VectorXd(), VectorXd::Ones(sys.E.rows())});
            Vec before(static_cast<std::size_t>(n));
            // Distinct entries make an overwritten, shifted or reordered block visible in the
            // exact comparison below.
            for (int j = 0; j < n; ++j) before[static_cast<std::size_t>(j)] = 1.0 + j;
            scene.setPiece(before);
            // The marker -3 makes any write to dz show up, even one that just clears it.
            std::fill(scene.manager.dz.begin(), scene.manager.dz.end(), -3.0);
            const Vec dzBefore = scene.manager.dz;
            auto f = std::make_shared<TestQuadratic>(-10.0 * sys.P, sys.q, scene.pieceVar());
            f->sparseP = sys.sparseP;
            kp::BiProxDouble op(scene.params, scene.manager, f, firstSide, testQuadratics());
            scene.attach(op);
            // Preparation is expected to go through; the failure surfaces as the return value of
            // solve, not as an exception.
            op.prepare();
            testing::internal::CaptureStdout();  // the solvers' own messages
            const bool solved = op.solve();
            testing::internal::GetCapturedStdout();
            EXPECT_FALSE(solved);
            EXPECT_EQ(scene.piece(), before);
            EXPECT_EQ(scene.manager.dz, dzBefore);
        }
}

TEST(BlockProx, OnlyAffineOrQuadraticPiecesMayTakeTheLinearSystemPath) {
    // E^T E has off-diagonal entries, such as 1 between elements 0 and 1, so no element-wise or
    // single-step map applies and the linear system is the one path left.
    const MatrixXd E = (MatrixXd(2, 3) << 1, 1, 0, 0, 1, 1).finished();  // rows with two entries
    struct Case {
        std::string name;
        bool quadraticPiece;
        bool withHooks;
        bool noP;
    };
    // The three cases fail for different reasons: the piece is not quadratic, no hook exists to
    // recognise it, or the hook answers with a model that lacks P.
    for (const Case& c : {Case{"a norm", false, true, false}, Case{"a quadratic nobody recognises", true, false, false},
                          Case{"a quadratic model without P", true, true, true}}) {
        SCOPED_TRACE(c.name);
        Scene scene(3, {0.0}, true);
        scene.add({E, denseMatrix(E), MatrixXd(), VectorXd(), VectorXd::Zero(2)});
        kp::ProximalFunctionPtr f;
        if (c.quadraticPiece)
            f = std::make_shared<TestQuadratic>(MatrixXd::Identity(3, 3), VectorXd::Zero(3), scene.pieceVar());
        else
            f = std::make_shared<kp::L2Norm>(1.0, scene.pieceVar());
        kp::PieceQuadratics hooks = c.withHooks ? testQuadratics() : kp::PieceQuadratics{};
        // Replaces just the hook that supplies the form, so the piece is still recognised as
        // before but comes back with an empty model.
        if (c.noP) hooks.quadraticForm = [](const kp::ProximalFunction&) { return kp::PieceQuadraticModel{}; };
        kp::BiProxDouble op(scene.params, scene.manager, f, true, hooks);
        scene.attach(op);
        EXPECT_THROW(op.prepare(), kp::ObjNotProximable);
        // A failed preparation must not leave the operator marked as ready to solve.
        EXPECT_FALSE(op.isPrepared());
    }
}

TEST(BlockProx, ACouplingOfAnotherBlockIsRefusedAtPreparation) {
    // Two x blocks of equal size, so the sizes fit and the wrong block number is the one thing
    // that can reveal the mistake.
    StandInManager manager;
    manager.addXBlock(2);
    manager.addXBlock(2);
    manager.addCoupling(2);
    SolverParams params;
    auto f = std::make_shared<kp::BasicPFun>(kp::kAbsKind, blockVar(manager.xMems[0]));
    kp::BiProxDouble op(params, manager, f, true);
    kp::ProxCoupling pc;
    pc.ownCoef = std::make_shared<trelm::ScaleMatrix>(1.0, 2);
    pc.ownBlock = 1;  // not the piece's block
    pc.rhs = std::make_shared<trelm::ConsVec>(0.0, 2);
    pc.rhsIsZero = true;
    // Adding the coupling is accepted; an exception thrown here would fail the test, since the
    // check belongs to prepare.
    op.addCoupling(pc);
    EXPECT_THROW(op.prepare(), kp::OpMisMatchException);
}

TEST(BlockProx, PieceOverTwoBlocksAddressesEachThroughItsOwnOffset) {
    // |w|_1 over blocks 1 (2 elements) and 2 (3 elements) of x; block 0
    // belongs to someone else and must stay as it is.
    StandInManager manager;
    // Sizes 4, 2 and 3 put blocks 1 and 2 at offsets 4 and 6 of x. Because the sizes differ, an
    // offset counted from the piece's start or from a wrong block would hit other elements.
    manager.addXBlock(4);
    manager.addXBlock(2);
    manager.addXBlock(3);
    manager.addZBlock(1);
    manager.setXBlock(0, {5, 5, 5, 5});
    manager.setZBlock(0, {2.0});
    SolverParams params;
    const int32_t c0 = manager.addCoupling(2);
    const int32_t c1 = manager.addCoupling(3);
    manager.setDual(c0, {1.0, -3.0});
    manager.setDual(c1, {0.2, 4.0, -0.7});
    // The piece lists blocks 1 and 2 in order and does not start at block 0, so its first variable
    // is not the first of x.
    auto f = std::make_shared<TestAbsSum>(std::vector<kp::Var>{blockVar(manager.xMems[1]), blockVar(manager.xMems[2])});
    kp::BiProxDouble op(params, manager, f, true);
    EXPECT_EQ(op.firstBlockNumber(), 1u);
    EXPECT_EQ(op.blockCount(), 2);
    kp::ProxCoupling a;
    a.ownCoef = std::make_shared<trelm::ScaleMatrix>(1.0, 2);
    // ownBlock is the block's number on its side, not its position in the piece: the piece's first
    // block is 1 here, in line with firstBlockNumber().
    a.ownBlock = 1;
    a.rhs = std::make_shared<trelm::ConsVec>(0.0, 2);
    a.rhsIsZero = true;
    a.constraint = c0;
    kp::ProxCoupling b;
    b.ownCoef = std::make_shared<trelm::ScaleMatrix>(2.0, 3);
    b.ownBlock = 2;
    // A nonzero right-hand side, so rhsIsZero is not set; the residual becomes u - 1.
    b.rhs = std::make_shared<trelm::ConsVec>(1.0, 3);
    b.constraint = c1;
    op.addCoupling(a);
    op.addCoupling(b);
    op.prepare();
    ASSERT_TRUE(op.solve());
    // The neighbouring block must be bitwise unchanged.
    EXPECT_EQ(manager.xBlock(0), (Vec{5, 5, 5, 5}));
    const Vec x1 = manager.xBlock(1), x2 = manager.xBlock(2);
    // With rho = 1 the thresholds are 1 for the unit scale and 1 / 2^2 = 0.25 for the scale 2.
    // Block 1 comes out as (0, 2).
    const Vec u0 = {1.0, -3.0}, u1 = {0.2, 4.0, -0.7};
    for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(x1[static_cast<std::size_t>(j)], softThreshold(-u0[static_cast<std::size_t>(j)], 1.0), 1e-12);
    for (int j = 0; j < 3; ++j) {
        // The residuals are -0.8, 3 and -1.7, the points 0.4, -1.5 and 0.85, and the expected
        // values 0.15, -1.25 and 0.6.
        const double r = u1[static_cast<std::size_t>(j)] - 1.0;
        EXPECT_NEAR(x2[static_cast<std::size_t>(j)], softThreshold(-r / 2.0, 0.25), 1e-12);
    }
}

}  // namespace
