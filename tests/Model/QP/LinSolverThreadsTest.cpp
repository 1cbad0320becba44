// Linear-system solvers used from two worker-pool threads at once, as the
// block operators of one side may be: each solve must match the same solve
// made alone, and inside pool tasks OpenBLAS runs one thread per call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "LinSolveTestSupport.h"
#include "Model/ZORV/QP/BlasThreads.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "runtime/ThreadPool.h"

extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int num_threads);

namespace {

using namespace qptest;

// A block's work: a few solves with changing penalties; the last solution.
Vec runBlock(QP::LinSolver& solver, const Vec& residuals) {
    Vec x(static_cast<std::size_t>(solver.order()), 0.0);
    for (double rho : {1.0, 3.0, 3.0, 0.5})
        EXPECT_TRUE(solver.solveForPenalty({}, rho, residuals.data(), nullptr, x.data()));
    return x;
}

struct Block {
    System system;
    bool dense;
    std::shared_ptr<QP::LinSolver> make() const {
        const trelm::MatrixPtr P = matrixOfP(system);
        if (dense) return std::make_shared<QP::DenseDirectSolver>(P, system.q.data(), true, couplingsOf(system));
        return std::make_shared<QP::SparseDirectSolver>(P, system.q.data(), true, couplingsOf(system));
    }
};

void expectClose(const Vec& a, const Vec& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-10 * (1.0 + std::fabs(b[i])));
}

// Sets the OpenBLAS thread count for a while and puts the old one back.
class BlasThreadCount {
  public:
    BlasThreadCount() : saved_(openblas_get_num_threads()) {}
    ~BlasThreadCount() { openblas_set_num_threads(saved_); }
    void set(int n) { openblas_set_num_threads(n); }

  private:
    int saved_;
};

TEST(LinSolverThreads, TwoSolversOnTwoPoolThreadsAtOnceMatchTheirSolvesAlone) {
    const std::vector<Block> blocks = {{denseSpdSystem(160, 31), true},
                                       {denseSpdSystem(140, 32), true},
                                       {laplacianSystem(20, 33), false},
                                       {kktSpdSystem(200, 90, 34), false}};
    BlasThreadCount count;
    for (std::size_t pair = 0; pair < blocks.size(); pair += 2) {
        // The solves alone run with one BLAS thread (OpenBLAS's own worker
        // threads synchronise in ways a race detector cannot follow); the
        // pool part asks for four, which the tasks must bring down to one.
        count.set(1);
        std::vector<Vec> alone, together(2);
        std::vector<Vec> residuals;
        std::vector<std::shared_ptr<QP::LinSolver>> solvers;
        for (std::size_t k = pair; k < pair + 2; ++k) {
            residuals.push_back(randomVector(blocks[k].system.couplingRows(), 40 + static_cast<unsigned>(k)));
            alone.push_back(runBlock(*blocks[k].make(), residuals.back()));
            solvers.push_back(blocks[k].make());
        }
        count.set(4);
        threadpool::SimpleThreadPool pool;
        pool.enlargeThreadNum(2);
        std::latch start(2);
        std::atomic<int> oneThreadInside{0};
        for (int t = 0; t < 2; ++t)
            pool.schedule([&, t] {
                start.arrive_and_wait();
                {
                    QP::BlasCallScope scope;
                    if (openblas_get_num_threads() == 1) ++oneThreadInside;
                }
                together[t] = runBlock(*solvers[t], residuals[t]);
            });
        pool.spinWaitIdle();
        pool.shutdown();
        EXPECT_EQ(oneThreadInside.load(), 2);
        EXPECT_EQ(openblas_get_num_threads(), 4) << "the thread count is restored after the tasks";
        expectClose(together[0], alone[0]);
        expectClose(together[1], alone[1]);
    }
}

// Outside the pool the count follows the call's size, unless the caller set
// it through the environment (the test programs run with
// OPENBLAS_NUM_THREADS=1): then it stays as it was.
TEST(LinSolverThreads, OutsideThePoolTheScopeFollowsTheSizeOrTheCallersChoice) {
    EXPECT_FALSE(threadpool::isPoolWorkerThread());
    const int before = openblas_get_num_threads();
    {
        QP::BlasCallScope small(1e3);
        EXPECT_EQ(openblas_get_num_threads(), blas::callerChoseThreads() ? before : 1);
    }
    {
        QP::BlasCallScope large(1e12);
        if (blas::callerChoseThreads())
            EXPECT_EQ(openblas_get_num_threads(), before);
        else
            EXPECT_GE(openblas_get_num_threads(), 1);
    }
    EXPECT_EQ(blas::threadsFor(1e3), blas::callerChoseThreads() ? 0 : 1);
}

// The count of a large call is one thread per core whether the machine is
// quiet or every core runs another thread: a count that followed the load
// would make a threaded sum add in another order from one solve to the
// next.  (OpenMP's count: the BLAS one is the caller's under the test
// programs' OPENBLAS_NUM_THREADS.)
TEST(LinSolverThreads, TheCountOfALargeCallDoesNotFollowTheLoad) {
    if (blas::callerChoseOpenMpThreads()) GTEST_SKIP() << "OMP_NUM_THREADS is set";
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int quiet = blas::openMpThreadsFor(1e12);
    int busy = -1;
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> spinning;
        for (int k = 0; k < cores; ++k)
            spinning.emplace_back([&stop] {
                while (!stop.load(std::memory_order_relaxed)) {
                }
            });
        busy = blas::openMpThreadsFor(1e12);
        stop = true;
        for (std::thread& t : spinning) t.join();
    }
    EXPECT_EQ(quiet, cores);
    EXPECT_EQ(busy, cores);
    if (!blas::callerChoseThreads()) {
        EXPECT_EQ(blas::threadsFor(1e12), cores);
    }
}

// The OpenMP settings of the calling thread (the runtime CHOLMOD brought
// into the process), read through the runtime's own calls.
struct OpenMpSettings {
    int levels = -1, threads = -1, dynamic = -1;
    bool operator==(const OpenMpSettings&) const = default;
};
OpenMpSettings openMpSettings() {
    using Get = int (*)();
    const auto levels = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    const auto threads = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
    const auto dynamic = reinterpret_cast<Get>(dlsym(RTLD_DEFAULT, "omp_get_dynamic"));
    if (levels == nullptr || threads == nullptr || dynamic == nullptr) return {};
    return {levels(), threads(), dynamic()};
}

// The thread rule decides OpenMP's threads per call as it does BLAS's: a
// small call or one inside a pool task runs its OpenMP regions on the
// calling thread alone (no active level allowed, so no team that could
// spin-wait on a busy machine); a large one outside the pool allows the
// rule's count, one thread per core, as a fixed team (no dynamic
// adjustment, which would size it by the machine's load).  What was set
// before comes back when the scope ends.  A caller's OMP_NUM_THREADS is left
// alone.
TEST(LinSolverThreads, TheScopeDecidesTheOpenMpThreadsOfTheCallAndRestoresThem) {
    const OpenMpSettings before = openMpSettings();
    if (before.levels < 0) GTEST_SKIP() << "no OpenMP runtime in the process";
    struct Case {
        const char* name;
        double flops;
        bool inPool;
    };
    const Case cases[] = {{"a small call", 1e3, false}, {"a large call", 1e12, false}, {"a large pool task", 1e12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenMpSettings inside, after;
        int teams = -1;
        auto run = [&] {
            {
                QP::BlasCallScope scope(c.flops);
                teams = scope.openMpThreads();
                inside = openMpSettings();
            }
            after = openMpSettings();
        };
        OpenMpSettings start = before;
        if (c.inPool) {
            threadpool::SimpleThreadPool pool;
            pool.enlargeThreadNum(1);
            pool.schedule([&] {
                start = openMpSettings();
                run();
            });
            pool.spinWaitIdle();
            pool.shutdown();
        } else {
            run();
        }
        EXPECT_EQ(after, start);
        if (blas::callerChoseOpenMpThreads()) {
            EXPECT_EQ(teams, 0);
            EXPECT_EQ(inside, start);
            continue;
        }
        if (c.inPool || c.flops < blas::kThreadedFlops) { EXPECT_EQ(teams, 1); }
        if (teams == 1) {
            EXPECT_EQ(inside.levels, 0);
        } else {
            EXPECT_GT(teams, 1);
            EXPECT_EQ(inside.threads, teams);
            EXPECT_EQ(inside.dynamic, 0);
            EXPECT_EQ(inside.levels, std::max(start.levels, 1));
        }
    }
}

// CHOLMOD's factorisation asks its OpenMP regions for a fixed team whatever
// OMP_NUM_THREADS says, and the team spins between its many small regions:
// the factorisation holds them on the calling thread (no active level),
// also inside a BlasScope that gave OpenMP more threads, and what was set
// before comes back when the scope ends.  A caller's OMP_NUM_THREADS above
// one is left alone.
TEST(LinSolverThreads, FactorisationRegionsRunOnTheCallingThreadAndTheSettingsComeBack) {
    const OpenMpSettings before = openMpSettings();
    if (before.levels < 0) GTEST_SKIP() << "no OpenMP runtime in the process";
    const bool leftAlone = blas::callerChoseOpenMpThreads() && before.threads > 1;
    for (const double flops : {0.0, 1e12}) {
        SCOPED_TRACE(flops);
        OpenMpSettings inBlas;
        {
            QP::BlasCallScope scope(flops);
            inBlas = openMpSettings();
            {
                const blas::OpenMpOnCallingThread serial;
                EXPECT_EQ(serial.engaged(), !leftAlone);
                const OpenMpSettings inside = openMpSettings();
                EXPECT_EQ(inside.levels, leftAlone ? inBlas.levels : 0);
                EXPECT_EQ(inside.threads, inBlas.threads);
            }
            EXPECT_EQ(openMpSettings(), inBlas);
        }
        EXPECT_EQ(openMpSettings(), before);
    }
}

}  // namespace
