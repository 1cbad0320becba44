/*
 * Fills the process-wide metric registry from one static table, so that the optimize callback's
 * arrays can be built from it with a name, default, range and Chinese and English description per
 * metric.
 */
#include "Model/ZORV/admm/SolverMetrics.h"

#include "runtime/HyperParams.h"

namespace {
constinit bool gSolverMetricsRegistered = false;
}

void registerSolverMetrics() {
    if (gSolverMetricsRegistered) return;
    struct Row {
        const char* name;
        int32_t isInt;
        double defaultValue, lower, upper;
        const char* zh;
        const char* en;
    };
    // Rows are registered in the order they stand here. Both residuals default to 1e30, their own
    // upper bound, so a default residual looks far from converged, where 0 would look like a
    // finished solve.
    static const Row kRows[] = {
        {kp::kMetricTime, 0, 0.0, 0.0, 1e8, "求解时间(秒)", "Solving time(s)"},
        {kp::kMetricIterNum, 1, 0.0, 0.0, 1e6, "迭代次数", "Iteration number"},
        {kp::kMetricPrimalObj, 0, 0.0, -1e30, 1e30, "原始目标值", "Primal objective value"},
        {kp::kMetricAlmObj, 0, 0.0, -1e30, 1e30, "增强拉格朗日乘子函数值", "Argument lagrange multipliers value"},
        {kp::kMetricPrimalInf, 0, 1e30, 0.0, 1e30, "原始残差", "Primal residual"},
        {kp::kMetricDualInf, 0, 1e30, 0.0, 1e30, "对偶残差", "Dual residual"},
        {kp::kMetricRho, 0, 1.0, 1e-6, 1e6, "约束惩罚因子", "Constraint penalty multiplier"},
        {kp::kMetricAlpha, 0, 1.0, 0.1, 1.618, "过松弛因子", "Over-relaxation alpha"},
        {kp::kMetricMetric1, 0, 0.0, 0.0, 1e30, "一个solve 对偶指标 (|1/rho y - Bz|_inf)",
         "One metric for dual during solving (|1/rho y - Bz|_inf)"},
    };
    HyperParamRegistry& registry = metricRegistry();
    for (const Row& r : kRows)
        registry.add(HyperParamDesc{r.name, r.isInt, 0, r.defaultValue, r.lower, r.upper, r.zh, r.en});
    // Once raised, a further call returns before the loop and adds no row twice.
    gSolverMetricsRegistered = true;
}
