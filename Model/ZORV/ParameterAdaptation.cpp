// Between iterations, without an optimize callback, kp::ZORV asks its
// "rho" and "alpha" strategies for new values.
#include <cmath>

#include "Model/ZORV/ZORV.h"

namespace kp {

namespace {

bool mayUpdate(bool enabled, std::int32_t count, std::int32_t bound, std::int32_t iter, std::int32_t lastUpdate,
               const SolverParams& p) {
    return enabled && count < bound && iter - lastUpdate > p.min_update_iter_sep && iter >= 20 &&
           iter >= p.iter_metric_history_store_length;
}

}  // namespace

// The first active strategy whose value differs from the current one wins;
// one proposing the current value falls through to the next.
bool ZORV::proposeFrom(const char* parameter, double current, double& value, std::string& by) {
    const auto found = strategies.find(parameter);
    if (found == strategies.end()) return false;
    for (const auto& strategy : found->second) {
        if (!strategy->isActive()) continue;
        const double v = strategy->newValue();
        value = v;
        if (std::isnan(v) || v != current) {
            by = strategy->name();
            return true;
        }
    }
    return false;
}

bool ZORV::proposeRho(double& value, std::string& by) { return proposeFrom("rho", rho, value, by); }
bool ZORV::proposeAlpha(double& value, std::string& by) { return proposeFrom("alpha", alpha, value, by); }

void ZORV::adaptParameters() {
    std::string by;
    if (mayUpdate(params.adjust_constr_penalty_para, rhoUpdateCount, params.constr_penalty_update_count_bound, iter,
                  lastRhoUpdateIter, params)) {
        double value = rho;
        if (proposeRho(value, by)) setRho(value);
    }
    if (mayUpdate(params.using_over_relaxation, alphaUpdateCount, params.Ax_relaxation_update_count_bound, iter,
                  lastAlphaUpdateIter, params)) {
        double value = alpha;
        if (proposeAlpha(value, by)) setAlpha(value);
    }
}

}  // namespace kp
