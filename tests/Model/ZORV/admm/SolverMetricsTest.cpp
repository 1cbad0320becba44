/*
 * Checks the table of solver metrics entry by entry: registration fills a shared registry that
 * keeps integer and floating-point metrics in separate lists, and the test reads both back. Names,
 * indices, defaults, ranges and texts are all compared with literal values, so a change to any of
 * them has to be made here too.
 */
#include "Model/ZORV/admm/SolverMetrics.h"

#include <gtest/gtest.h>

#include "runtime/HyperParams.h"

namespace {

TEST(SolverMetrics, NineMetricsRegisteredOnce) {
    registerSolverMetrics();
    // The second call must add nothing; the counts below would double otherwise.
    registerSolverMetrics();
    const HyperParamRegistry& r = metricRegistry();
    ASSERT_EQ(r.intCount(), 1u);
    ASSERT_EQ(r.doubleCount(), 8u);
    EXPECT_EQ(r.intAt(0).name, "ITER_NUM");
    EXPECT_EQ(r.intAt(0).index, 1);
    EXPECT_EQ(r.intAt(0).upper, 1e6);
    EXPECT_EQ(r.intAt(0).zhText, "迭代次数");

    struct Row { const char* name; int index; double def, lo, hi; const char* en; };
    const Row rows[] = {
        {"TIME", 0, 0, 0, 1e8, "Solving time(s)"},
        {"PRIMAL_OBJ", 2, 0, -1e30, 1e30, "Primal objective value"},
        {"ALM_OBJ", 3, 0, -1e30, 1e30, "Argument lagrange multipliers value"},
        {"PRIMAL_INF", 4, 1e30, 0, 1e30, "Primal residual"},
        {"DUAL_INF", 5, 1e30, 0, 1e30, "Dual residual"},
        {"RHO", 6, 1.0, 1e-6, 1e6, "Constraint penalty multiplier"},
        {"ALPHA", 7, 1.0, 0.1, 1.618, "Over-relaxation alpha"},
        {"METRIC1", 8, 0, 0, 1e30, "One metric for dual during solving (|1/rho y - Bz|_inf)"},
    };
    // The position in the list is not the metric's index: the two lists share one numbering, and
    // index 1 belongs to the integer ITER_NUM, so position 1 here holds index 2.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const HyperParamDesc& d = r.doubleAt(i);
        EXPECT_EQ(d.name, rows[i].name);
        EXPECT_EQ(d.isInt, 0);
        EXPECT_EQ(d.index, rows[i].index) << d.name;
        EXPECT_EQ(d.defaultValue, rows[i].def) << d.name;
        EXPECT_EQ(d.lower, rows[i].lo) << d.name;
        EXPECT_EQ(d.upper, rows[i].hi) << d.name;
        EXPECT_EQ(d.enText, rows[i].en);
        EXPECT_FALSE(d.zhText.empty());
    }
    EXPECT_EQ(r.doubleAt(5).zhText, "约束惩罚因子");
    EXPECT_EQ(r.doubleAt(6).zhText, "过松弛因子");
    EXPECT_EQ(r.doubleAt(7).zhText, "一个solve 对偶指标 (|1/rho y - Bz|_inf)");
}

}  // namespace
