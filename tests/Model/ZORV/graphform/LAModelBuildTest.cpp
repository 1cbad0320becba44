// The linear-algebra form of a raw model: its build, the model built from
// it, and the graph-form road around the solver.  The vector models are
// checked as round trips through the pre-solvers: the known point of a
// random model, laid out in columns, must keep its objective and its
// feasibility in the graph form, and come back onto the model's storages.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <sstream>

#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/graphform/GraphFormRoad.h"
#include "Model/ZORV/graphform/LAPresolvers.h"
#include "Model/ZORV/graphform/LinearAlgebraInput.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"
#include "tests/Model/ZORV/rawmodel/RandomRawModels.h"

using kp::BasicPFun;
using kp::Constraint;
using kp::Memory;
using kp::Var;
using rawmodel_test::Point;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Evaluates f at the single number v. The rebinding to a bare handle happens on a clone, so the
// model's own function keeps its variable. f must be a BasicPFun, because the result of the cast
// is used directly.
double valueAt(const kp::ProximalFunctionPtr& f, double v) {
    auto copy = std::dynamic_pointer_cast<BasicPFun>(f->clone());
    copy->setVars({Var(Memory(4u, std::uint64_t(0)))});
    copy->normalizeVar();
    return copy->valueOp()(&v) + copy->affineConstant();
}

// The size check does not stop the test, so the loop is bounded by both lengths: a mismatch is
// reported without reading past either vector.
double sumAt(const std::vector<kp::ProximalFunctionPtr>& fs, const std::vector<double>& v) {
    EXPECT_EQ(fs.size(), v.size());
    double s = 0.0;
    for (std::size_t i = 0; i < fs.size() && i < v.size(); ++i) s += valueAt(fs[i], v[i]);
    return s;
}

// A random vector model the graph form can take: its quadratic piece
// (which it cannot) dropped.
struct VectorModel : rawmodel_test::RandomRawModel {
    // The quadratic piece is the last one in the list, so pop_back removes it. input is filled
    // only afterwards, from the shortened list; a test that changes model.pieces later has to
    // build input again.
    explicit VectorModel(unsigned seed) : RandomRawModel(seed) {
        model.pieces.pop_back();
        input = SolveInput(&model);
    }
    SolveInput input;
};

// The point in the build's columns: each storage's elements from its first
// column on; each auxiliary column solved from its row aux - source = 0.
std::vector<double> columnsOf(const kp::LinearAlgebraInput& la, const SolveInput& in, const Point& p) {
    std::vector<double> x(la.f.size(), 0.0);
    // The point is keyed by the model's storages and columnOffset by solver ids, hence the step
    // through toSolverIndex. The point needs an entry for each storage in that index, since at
    // throws on a missing key.
    for (const auto& [model, solver] : in.toSolverIndex) {
        const std::vector<double>& v = p.at(model);
        std::copy(v.begin(), v.end(), x.begin() + la.columnOffset.at(solver.idPart()));
    }
    // A row gives its auxiliary value as (w - sum of the variable terms) / coefficient. For -x +
    // aux = 0 with x = 3, rest becomes 0 - (-1 * 3) = 3 and the auxiliary is 3 / 1 = 3. Only
    // variable columns are subtracted, so a row may hold just one auxiliary column.
    for (int i = 0; i < la.A->numRows(); ++i)
        for (int c = la.variableColumns; c < la.A->numCols(); ++c) {
            // A zero coefficient means that this row does not define the column, and dividing by
            // it would spoil a value already found.
            if (la.A->at(i, c) == 0.0) continue;
            double rest = la.w[i];
            for (int j = 0; j < la.variableColumns; ++j) rest -= la.A->at(i, j) * x[j];
            x[c] = rest / la.A->at(i, c);
        }
    return x;
}

// Keeps the three pre-solvers together between presolve and post-solve. Each one remembers in its
// own fields which strategy it took (kind, for instance), so a solution has to go back through the
// same Chain object that transformed the model.
struct Chain {
    kp::ToXSidePreSolver toX;
    kp::ToScalarPreSolver toScalar;
    kp::EliminateConsPreSolver eliminate;
    int apply(kp::ZORVObjLAModel& m) {
        SolverParams params;
        // The first non-zero status ends the chain and is returned, which leaves the later steps
        // without a run.
        for (kp::ModelTransfer* step : std::initializer_list<kp::ModelTransfer*>{&toX, &toScalar, &eliminate})
            if (const int r = step->run(m, params); r != 0) return r;
        return 0;
    }
    // Undoes the steps in the reverse of the order in apply, because each post-solve expects the
    // solution in the variables its own step produced.
    void postsolve(kp::KPSolution& s) {
        eliminate.postsolve(s);
        toScalar.postsolve(s);
        toX.postsolve(s);
    }
};

// Objective of the graph form at column point x; y = A x.
double graphObjective(const kp::ZORVObjLAModel& g, const std::vector<double>& x, std::vector<double>& y) {
    // y is cleared first because multiplyAdd adds onto what is there. The caller gets y back as
    // the row values that belong to x.
    y.assign(std::size_t(g.A.numRows()), 0.0);
    g.A.multiplyAdd(1.0, x.data(), y.data());
    return sumAt(g.f, y) + sumAt(g.g, x);
}

}  // namespace

// The first piece stays on the storage's own column 0; the second moves to column 1, and the
// single equality row -x + aux = 0 keeps both columns equal.
TEST(LinearAlgebraBuild, AStorageWithTwoPiecesGetsAnAuxiliaryColumnTiedToIt) {
    const Memory x("x", 1);
    kp::RawModel raw;
    raw.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, Var(x)));
    raw.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, Var(x)));
    const SolveInput in(&raw);
    const kp::LinearAlgebraInput la = kp::buildLinearAlgebraInput(in);
    ASSERT_EQ(la.f.size(), 2u);
    EXPECT_EQ(la.f[1]->firstVar().memory(), Memory(4u, std::uint64_t(1)));
    ASSERT_EQ(la.A->numRows(), 1);
    ASSERT_EQ(la.A->numCols(), 2);
    EXPECT_EQ(la.A->at(0, 0), -1.0);
    EXPECT_EQ(la.A->at(0, 1), 1.0);
    EXPECT_EQ(la.w, std::vector<double>{0.0});
    // Both columns get the same v, as the row demands, so their sum must be the original
    // objective: at v = -2 that is 2 + 2 = 4, at v = 3 it is 3 + 4.5 = 7.5.
    for (double v : {-2.0, 0.5, 3.0}) EXPECT_DOUBLE_EQ(valueAt(la.f[0], v) + valueAt(la.f[1], v), std::fabs(v) + 0.5 * v * v);  // the square kind is v^2 / 2
}

// Equal bounds make an equality row in A and w, while the other three constraints become rows of C
// with l and u, in the order they were added.
TEST(LinearAlgebraBuild, EachKindOfBoundLandsInItsRowFamily) {
    const Memory x("x", 1), y("y", 1);
    kp::RawModel raw;
    raw.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, Var(x)));
    raw.constraints = {Constraint(3.0, Var(x), kInf), Constraint(-kInf, Var(x), 3.0), Constraint(1.0, Var(x), 2.0),
                       Constraint(4.0, Var(y), 4.0)};
    const SolveInput in(&raw);
    const kp::LinearAlgebraInput la = kp::buildLinearAlgebraInput(in);
    // A missing lower bound is stored as -1e30, but a missing upper bound stays +infinity, so code
    // reading l and u has to accept both forms.
    EXPECT_EQ(la.l, (std::vector<double>{3.0, -1e30, 1.0}));
    EXPECT_EQ(la.u, (std::vector<double>{kInf, 3.0, 2.0}));
    EXPECT_EQ(la.w, std::vector<double>{4.0});
    // The columns are looked up and not assumed to be 0 and 1, since their order follows the
    // solver's indexing.
    const int cx = la.columnOffset.at(in.toSolverIndex.at(x).idPart());
    const int cy = la.columnOffset.at(in.toSolverIndex.at(y).idPart());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(la.C->at(r, cx), 1.0);
    EXPECT_EQ(la.A->at(0, cy), 1.0);
    // y has no piece: its column holds the zero function.
    ASSERT_EQ(la.f.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<BasicPFun>(la.f[cy])->kind, kp::kZeroKind);

    const kp::ZORVObjLAModel m(la);
    EXPECT_EQ(m.numVariables(), 2);
    // One equality row and three bounded rows.
    EXPECT_EQ(m.numConstraints(), 4);
    EXPECT_TRUE(m.Q.isDiagonal());
    EXPECT_EQ(m.Q.numRows(), 2);
}

TEST(LinearAlgebraBuild, AVectorModelIsReadWholeAndKeepsObjectiveAndFeasibilityInGraphForm) {
    for (unsigned seed : {3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        VectorModel vm(seed);
        const kp::LinearAlgebraInput la = kp::buildLinearAlgebraInput(vm.input);
        EXPECT_EQ(la.variableColumns, 9);  // three storages of three elements
        kp::ZORVObjLAModel g(la);
        Chain chain;
        ASSERT_EQ(chain.apply(g), 0);
        // Kind 5 means that the function arguments themselves became the columns and there is no z
        // side; kind 6 then leaves those x columns as they are.
        EXPECT_EQ(chain.toScalar.kind, 5);
        EXPECT_EQ(chain.eliminate.kind, 6);

        // The graph form does not carry the model's constant, so it is added wherever the two
        // objectives are compared.
        const double offset = vm.model.constant;
        std::vector<double> y;
        const std::vector<double> x = columnsOf(la, vm.input, vm.known);
        EXPECT_NEAR(graphObjective(g, x, y) + offset, rawmodel_test::objectiveAt(vm.model, vm.known), 1e-9);

        // Moving one element at a time: the graph form rejects exactly the
        // points the model violates, and agrees on the objective elsewhere.
        for (const auto& [m, values] : vm.known)
            for (std::size_t e = 0; e < values.size(); ++e) {
                // The auxiliary columns are solved again for the moved point. Otherwise their rows
                // would reject it even where the raw model is still feasible.
                Point p = vm.known;
                p[m][e] += 0.7;
                const bool feasible = rawmodel_test::violationAt(vm.model, p) < 1e-9;
                const double reduced = graphObjective(g, columnsOf(la, vm.input, p), y);
                // A rejecting row or column function contributes at least 1e29, far above these
                // objectives, so the size of the sum alone tells feasible from infeasible.
                EXPECT_EQ(reduced < 1e29, feasible) << m.name() << "[" << e << "]";
                if (feasible) { EXPECT_NEAR(reduced + offset, rawmodel_test::objectiveAt(vm.model, p), 1e-9); }
            }

        kp::KPSolution s;
        s.xValues = x;
        // y now belongs to the last moved point, which does no harm: without a z side the
        // post-solve empties yValues and takes nothing from it.
        s.yValues = y;
        chain.postsolve(s);
        EXPECT_TRUE(s.yValues.empty());
        kp::KPSolution out;
        // la supplies the column offsets, so it must be the build that x was laid out with.
        // Auxiliary columns have no storage of their own to return to, and the values must match
        // the known point exactly.
        kp::writeGraphFormValues(vm.input, la, s.xValues, out);
        EXPECT_EQ(rawmodel_test::pointOf(out), vm.known);
    }
}

TEST(LinearAlgebraBuild, APieceWithoutGraphFormIsRefusedWithItsReason) {
    rawmodel_test::RandomRawModel rm(6);  // its last piece is quadratic
    const SolveInput in(&rm.model);
    EXPECT_THROW(kp::buildLinearAlgebraInput(in), kp::GraphFormUnsupported);
    // The preparation turns the exception into a status and a message naming the piece's type, and
    // hands out no problem.
    const kp::GraphFormPreparation prep = kp::prepareGraphForm(in);
    EXPECT_EQ(prep.status, kp::SOLVE_PRE_FAILURE);
    EXPECT_NE(prep.message.find("QuadPFun"), std::string::npos) << prep.message;
    EXPECT_EQ(prep.problem, nullptr);

    // ran proves that the solver callback is not reached once the preparation has failed. Output
    // is captured because the reason must also be printed.
    bool ran = false;
    SolverParams params;
    testing::internal::CaptureStdout();
    const kp::KPSolution s = kp::solveGraphForm(in, params, [&](kp::ZORVObjLAModel&, SolverParams&) {
        ran = true;
        return kp::KPSolution();
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ran);
    EXPECT_EQ(s.status, kp::SOLVE_PRE_FAILURE);
    EXPECT_TRUE(s.scalarValues.empty() && s.vectorValues.empty());
    EXPECT_NE(printed.find(prep.message), std::string::npos) << printed;
}

// The same refusal seen from solveModel: with solve_method 1 the quadratic piece ends the run with
// no iterations and no values.
TEST(LinearAlgebraBuild, SolveMethodOneEndsAModelWithoutGraphFormBeforeAnySolve) {
    rawmodel_test::RandomRawModel rm(8);
    SolveInput in(&rm.model);
    SolverParams params;
    params.solve_method = 1;
    params.verbose_level = 3;
    testing::internal::CaptureStdout();
    const kp::KPSolution s = kp::solveModel(in, params);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.status, kp::SOLVE_PRE_FAILURE);
    EXPECT_EQ(s.iterations, 0);
    EXPECT_TRUE(s.scalarValues.empty() && s.vectorValues.empty());
    EXPECT_NE(printed.find("QuadPFun"), std::string::npos) << printed;

    // An input made from no model ends with the same status.
    SolveInput none;
    EXPECT_EQ(kp::solveModel(none, params).status, kp::SOLVE_PRE_FAILURE);
}

TEST(LinearAlgebraBuild, TheRoadHandsBackTheRunsValuesOnTheModelsStorages) {
    VectorModel vm(7);
    // A non-convex piece caps the starting penalty.
    vm.model.pieces.push_back(rawmodel_test::basicPiece(kp::kSquareKind, Var(vm.y), nullptr, nullptr, nullptr, -0.5));
    // The constructor built input before this piece was added, so it is made again here.
    vm.input = SolveInput(&vm.model);
    SolverParams params;
    params.init_constr_penalty = 5.0;
    params.verbose_level = 3;
    // A stand-in for the solver: presolves, "finds" the known point, post-solves.
    const kp::KPSolution s = kp::solveGraphForm(vm.input, params, [&](kp::ZORVObjLAModel& g, SolverParams& p) {
        EXPECT_EQ(p.init_constr_penalty, 1.0);
        // The road passes only the model g, so the layout is built a second time from the same
        // input; both builds must number the columns alike.
        const kp::LinearAlgebraInput la = kp::buildLinearAlgebraInput(vm.input);
        Chain chain;
        EXPECT_EQ(chain.apply(g), 0);
        kp::KPSolution run;
        run.xValues = columnsOf(la, vm.input, vm.known);
        run.yValues.resize(std::size_t(g.A.numRows()));
        chain.postsolve(run);
        run.status = kp::SOLVE_MAX_ITER;
        run.iterations = 17;
        run.primalObjective = 2.5;
        return run;
    });
    EXPECT_EQ(s.status, kp::SOLVE_MAX_ITER);
    EXPECT_EQ(s.iterations, 17);
    // The status and the iteration count pass through unchanged, while the model's constant is
    // added to the run's 2.5.
    EXPECT_DOUBLE_EQ(s.primalObjective, 2.5 + vm.model.constant);
    EXPECT_EQ(rawmodel_test::pointOf(s), vm.known);
    EXPECT_EQ(s.vectorValues.size(), 3u);
}

// Even without data the dump prints all nine headings, each followed by an empty pair of brackets,
// so the expected text fixes their order.
TEST(LinearAlgebraModel, ADefaultModelDumpsEmptyGridsAndVectorsInOrder) {
    std::ostringstream os;
    kp::ZORVObjLAModel().dump(os, nullptr);
    EXPECT_EQ(os.str(), "A:\n[]\nB:\n[]\nw:\n[]\nl:\n[]\nC:\n[]\nD:\n[]\nu:\n[]\nQ:\n[]\nP:\n[]\n");
    const kp::ZORVObjLAModel m;
    EXPECT_EQ(m.numVariables(), 0);
    EXPECT_EQ(m.numConstraints(), 0);
    EXPECT_FALSE(m.keepForReport());
    EXPECT_EQ(m.isMaximize(), 0);
}
