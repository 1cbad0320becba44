// Two block operators of one side solving their linear systems at once on
// two worker-pool threads, as the solver runs them with
// iter_sub_solve_method 1: each result must equal the one it gives alone.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <latch>
#include <memory>
#include <random>

#include "BlockProxTestSupport.h"
#include "matrices/ConsVec.h"
#include "runtime/SolverParams.h"
#include "runtime/ThreadPool.h"

namespace {

using namespace blockproxtest;
using Eigen::MatrixXd;

MatrixXd randomMatrix(int rows, int cols, std::mt19937& gen) {
    std::normal_distribution<double> normal;
    MatrixXd A(rows, cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) A(i, j) = normal(gen);
    return A;
}

// Piece k: a dense quadratic on x block k, coupled by a dense E_k to the
// shared z block 0 through coupling k.
struct TwoBlocks {
    StandInManager manager;
    SolverParams params;
    std::vector<std::unique_ptr<kp::BiProxDouble>> ops;

    TwoBlocks() {
        std::mt19937 gen(5);
        const int sizes[2] = {120, 90};
        const int zSize = 40;
        // Every vector is sized before the operators take their addresses.
        manager.addZBlock(zSize);
        for (int k = 0; k < 2; ++k) {
            manager.addXBlock(sizes[k]);
            manager.addCoupling(sizes[k] / 2);
        }
        const MatrixXd zValues = randomMatrix(zSize, 1, gen);
        manager.setZBlock(0, Vec(zValues.data(), zValues.data() + zSize));
        for (int k = 0; k < 2; ++k) {
            const int n = sizes[k];
            const int rows = n / 2;
            const MatrixXd u = randomMatrix(rows, 1, gen);
            manager.setDual(k, Vec(u.data(), u.data() + rows));
            const MatrixXd B = randomMatrix(n, n, gen);
            const MatrixXd q = randomMatrix(n, 1, gen);
            auto f = std::make_shared<TestQuadratic>(B * B.transpose() + MatrixXd::Identity(n, n), q.col(0),
                                                     blockVar(manager.xMems[static_cast<std::size_t>(k)]));
            auto op = std::make_unique<kp::BiProxDouble>(params, manager, f, true, testQuadratics());
            kp::ProxCoupling pc;
            pc.ownCoef = denseMatrix(randomMatrix(rows, n, gen));
            pc.ownBlock = k;
            pc.otherCoef = denseMatrix(randomMatrix(rows, zSize, gen));
            pc.otherBlock = 0;
            pc.rhs = std::make_shared<trelm::ConsVec>(0.5, rows);
            pc.isX = 1;
            pc.constraint = k;
            op->addCoupling(pc);
            op->prepare();
            ops.push_back(std::move(op));
        }
    }

    // A few solves with changing penalties, as iterations would make them.
    bool run(int k) {
        bool ok = true;
        for (double rho : {1.0, 2.5, 2.5, 0.4}) {
            manager.rho = rho;
            ok = ops[static_cast<std::size_t>(k)]->solve() && ok;
        }
        return ok;
    }
};

TEST(BlockProxThreadSafety, TwoLinearSystemBlocksOnTwoPoolThreadsMatchTheirSolvesAlone) {
    TwoBlocks alone;
    ASSERT_TRUE(alone.run(0));
    ASSERT_TRUE(alone.run(1));

    TwoBlocks together;
    for (double rho : {1.0, 2.5, 2.5, 0.4}) {
        together.manager.rho = rho;  // set before the tasks start; both read it
        threadpool::SimpleThreadPool pool;
        pool.enlargeThreadNum(2);
        std::latch start(2);
        bool ok[2] = {false, false};
        for (int t = 0; t < 2; ++t)
            pool.schedule([&, t] {
                start.arrive_and_wait();
                ok[t] = together.ops[static_cast<std::size_t>(t)]->solve();
            });
        pool.spinWaitIdle();
        pool.shutdown();
        EXPECT_TRUE(ok[0]);
        EXPECT_TRUE(ok[1]);
    }
    for (int k = 0; k < 2; ++k) {
        const Vec a = alone.manager.xBlock(k), b = together.manager.xBlock(k);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_TRUE(std::any_of(a.begin(), a.end(), [](double v) { return v != 0.0; })) << "block " << k << " solved";
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(b[i], a[i], 1e-10 * (1.0 + std::fabs(a[i]))) << k << " " << i;
    }
}

}  // namespace
