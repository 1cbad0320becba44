// The read-only metrics that the decomposition solver publishes, and their
// registration in the process-wide metric registry (runtime/HyperParams.h),
// from which the exported interface lists them.
#pragma once

namespace kp {

// Metric names; compared after upper-casing.
inline constexpr const char* kMetricTime = "TIME";
inline constexpr const char* kMetricIterNum = "ITER_NUM";
inline constexpr const char* kMetricPrimalObj = "PRIMAL_OBJ";
inline constexpr const char* kMetricAlmObj = "ALM_OBJ";
inline constexpr const char* kMetricPrimalInf = "PRIMAL_INF";
inline constexpr const char* kMetricDualInf = "DUAL_INF";
inline constexpr const char* kMetricRho = "RHO";
inline constexpr const char* kMetricAlpha = "ALPHA";
inline constexpr const char* kMetricMetric1 = "METRIC1";

}  // namespace kp

// Registers the nine metrics (TIME, ITER_NUM, PRIMAL_OBJ, ALM_OBJ,
// PRIMAL_INF, DUAL_INF, RHO, ALPHA, METRIC1, in this order) once per
// process; later calls do nothing.
void registerSolverMetrics();
