// The same model solved twice in one process with the same options gives
// bitwise the same values, objective and iteration count, however busy the
// machine is: the threads of a factorisation or of BLAS follow the call's
// size and the core count, never the load of the moment (a threaded sum
// taken over another count of threads adds in another order).
//
// A caller's OPENBLAS_NUM_THREADS replaces the library's rule, and the test
// programs run with it set to one: ctest runs this suite once more without
// it (tests/CMakeLists.txt), where the rule itself is what is tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace repeated_solve_threads {

// Threads that keep every core busy until the object goes.
class BusyCores {
public:
    explicit BusyCores(unsigned count) {
        for (unsigned k = 0; k < count; ++k)
            threads_.emplace_back([this] {
                volatile double sink = 1.0;
                while (!stop_.load(std::memory_order_relaxed)) sink = sink * 1.0000001 + 1e-9;
            });
    }
    ~BusyCores() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Outcome {
    int32_t code = -1, status = -1, iterations = -1;
    double objective = 0.0;
    std::vector<double> x;
};

// min 1/2 sum((A x - b)^2) + 1/2 sum(x^2) with A dense m x n: the linear
// system of the solver has order n, large enough (n^3 / 3 above the
// threaded-call size of the BLAS rule) that its factorisation runs threaded.
Outcome solveDenseQP(int32_t m, int32_t n) {
    std::mt19937 gen(29);
    std::normal_distribution<double> g;
    std::vector<double> a(static_cast<std::size_t>(m) * n), b(static_cast<std::size_t>(m));
    for (double& v : a) v = g(gen);
    for (double& v : b) v = g(gen);
    SolveModel s;
    const int32_t x = s.var({n}, "x");
    const int32_t ax = s.matmul(s.dense({m, n}, a), ZORV_KIND_D, x, ZORV_KIND_V);
    const int32_t r = s.sub(ax, ZORV_KIND_E, s.dense({m}, b), ZORV_KIND_D);
    const int32_t fit = s.sum(s.binary(zorv_add_expr_pow, r, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D), ZORV_KIND_E);
    const int32_t ridge = s.sum(s.binary(zorv_add_expr_pow, x, ZORV_KIND_V, s.scalar(2.0), ZORV_KIND_D), ZORV_KIND_E);
    s.objective(s.mul(s.scalar(0.5), ZORV_KIND_D, s.add(fit, ZORV_KIND_E, ridge, ZORV_KIND_E), ZORV_KIND_E));
    EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 200), 0);
    const SolveModel::Result res = s.optimize();
    Outcome out;
    out.code = res.code;
    out.status = res.status;
    out.objective = res.objective;
    EXPECT_EQ(zorv_get_int_attr(s.m, "numiters", &out.iterations), 0);
    out.x.assign(static_cast<std::size_t>(n), 0.0);
    EXPECT_EQ(zorv_get_var_solution(s.m, x, out.x.data()), 0);
    return out;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Solves alternate between a quiet machine (as quiet as the test finds it)
// and one whose every core runs a spinning thread; each must repeat the
// first bit for bit.
TEST(RepeatedSolveThreads, SolvesBesideBusyThreadsRepeatTheQuietSolveBitForBit) {
    // n^3 / 3 = 7.3e8 operations, above blas::kThreadedFlops.
    const int32_t m = 400, n = 1300;
    const Outcome first = solveDenseQP(m, n);
    ASSERT_EQ(first.code, ZORV_OKAY);
    ASSERT_TRUE(first.status == 1 || first.status == 4) << first.status;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (int round = 0; round < 2; ++round) {
        const bool busy = round % 2 == 0;
        SCOPED_TRACE(busy ? "beside busy threads" : "on the quiet machine");
        Outcome again;
        {
            const BusyCores load(busy ? cores : 0);
            again = solveDenseQP(m, n);
        }
        ASSERT_EQ(again.code, ZORV_OKAY);
        EXPECT_EQ(again.status, first.status);
        EXPECT_EQ(again.iterations, first.iterations);
        EXPECT_TRUE(sameBits(again.objective, first.objective)) << again.objective << " against " << first.objective;
        std::size_t differing = 0, at = again.x.size();
        for (std::size_t i = 0; i < again.x.size(); ++i)
            if (!sameBits(again.x[i], first.x[i]) && differing++ == 0) at = i;
        EXPECT_EQ(differing, 0u) << "first at " << at << ": " << again.x[at] << " against " << first.x[at];
    }
}

}  // namespace repeated_solve_threads
