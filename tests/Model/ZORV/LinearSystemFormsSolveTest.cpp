// Whole solves of one model through every road of the linear systems: the
// dense Cholesky, the sparse normal matrix, the sparse quasi-definite form
// and conjugate gradients ("linear_system_solver" 2) reach the same optimum,
// checked against the model's own data and against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "BipartiteModels.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/QP/MakeLinSolver.h"
#include "Model/ZORV/SolveDriver.h"
#include "matrices/CSC.h"
#include "runtime/SolveStatus.h"

namespace {

using bgtest::addVar;

// min 0.5 mu |x|^2 + 0.5 |A x - b|^2 + lambda |x|_1 with a sparse A of three
// entries a row: x = v carries the l1 term, w = A x the data term.
struct ElasticNet {
    int m = 60, n = 40;
    double mu = 0.1, lambda = 0.3;
    std::vector<int> rows, cols;
    std::vector<double> values, b;
    kp::RawModel raw;
    kp::Var x;

    explicit ElasticNet(unsigned seed) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> col(0, n - 1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int r = 0; r < m; ++r) {
            for (int k = 0; k < 3; ++k) {
                rows.push_back(r);
                cols.push_back((col(gen) + 13 * k) % n);
                values.push_back(u(gen));
            }
            b.push_back(2.0 * u(gen));
        }
        auto A = std::make_shared<trelm::sparse::VecCSC<double>>();
        A->setFromTriplets(rows, cols, values);
        A->growRows(m);
        A->growCols(n);
        x = addVar(raw, "x", n, 0);
        const kp::Var w = addVar(raw, "w", m, 1);
        const kp::Var v = addVar(raw, "v", n, 1);
        raw.addObjective(bgtest::squarePiece(x, std::vector<double>(n, 0.0), std::vector<double>(n, mu)));
        raw.addObjective(bgtest::squarePiece(w, b));
        auto l1 = std::make_shared<kp::BasicPFun>(kp::kAbsKind, v);
        l1->setCoefValue(lambda);
        raw.addObjective(l1);
        kp::Linear form;
        form.addTerm(kp::LinTerm(1.0, A, x));
        form.addVarTerm(-1.0, w);
        raw.addConstraint(kp::Constraint(std::move(form), 0, 0.0));
        bgtest::addCopyEquality(raw, x, v);
    }

    // The objective recomputed from the data at a point x.
    double objectiveAt(const std::vector<double>& at) const {
        std::vector<double> Ax(static_cast<std::size_t>(m), 0.0);
        for (std::size_t k = 0; k < values.size(); ++k) Ax[rows[k]] += values[k] * at[cols[k]];
        double f = 0.0;
        for (int r = 0; r < m; ++r) f += 0.5 * (Ax[r] - b[r]) * (Ax[r] - b[r]);
        for (int j = 0; j < n; ++j) f += 0.5 * mu * at[j] * at[j] + lambda * std::fabs(at[j]);
        return f;
    }
};

struct Road {
    const char* name;
    int forcedForm;  // a QP::SystemForm, or -1 for the option's own road
    int option;      // "linear_system_solver"
};

TEST(LinearSystemForms, EveryRoadReachesTheSameOptimum) {
    const Road roads[] = {
        {"dense", static_cast<int>(QP::SystemForm::Dense), 1},
        {"sparse normal matrix", static_cast<int>(QP::SystemForm::SparseNormal), 1},
        {"sparse quasi-definite", static_cast<int>(QP::SystemForm::SparseKkt), 1},
        {"conjugate gradients", -1, 2},
        {"unknown solver acts as direct", -1, 0},
    };
    std::vector<double> objectives;
    std::vector<std::vector<double>> solutions;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ElasticNet model(7);
        SolverParams params = bgtest::quiet();
        params.abs_epsilon = params.rel_epsilon = 1e-11;
        params.linsys_solve_method = road.option;
        params.sub_solver_max_iter = 200;
        std::unique_ptr<QP::ForcedSystemForm> forced;
        if (road.forcedForm >= 0) forced = std::make_unique<QP::ForcedSystemForm>(QP::SystemForm(road.forcedForm));
        SolveInput input;
        input.rawModel = &model.raw;
        const kp::KPSolution s = kp::solveModel(input, params);
        ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
        const std::vector<double> x = s.vectorValues.at(model.x.memory());
        objectives.push_back(model.objectiveAt(x));
        solutions.push_back(x);
        EXPECT_NEAR(s.primalObjective, objectives.back(), 1e-7 * std::fabs(objectives.back()));
    }
    for (std::size_t k = 1; k < objectives.size(); ++k) {
        EXPECT_NEAR(objectives[k], objectives[0], 1e-8 * std::fabs(objectives[0])) << roads[k].name;
        for (std::size_t j = 0; j < solutions[0].size(); ++j)
            EXPECT_NEAR(solutions[k][j], solutions[0][j], 1e-6) << roads[k].name << " element " << j;
    }
}

}  // namespace
