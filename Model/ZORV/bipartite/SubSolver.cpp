/*
 * Times a sub-problem's solve and keeps its status and duration on the object; a FunctionSolver's
 * solve forwards to a plain callback.
 */
#include "Model/ZORV/bipartite/SubSolver.h"

#include "Model/ZORV/SteadyClock.h"

namespace kp {

SubSolver::~SubSolver() = default;
bool SubSolver::isLinearSystem() const { return false; }
bool SubSolver::isIterative() const { return false; }

std::int32_t SubSolver::run() {
    const double t0 = steadySeconds();
    const std::int32_t status = solve();
    // If solve throws, both fields keep their earlier values.
    lastStatus = status;
    lastSeconds = steadySeconds() - t0;
    return status;
}

FunctionSolver::FunctionSolver(std::int32_t id, DecomposeSolver* owner, SubProblemFunction callback)
    : id(id), owner(owner), callback(callback) {}

std::int32_t FunctionSolver::solve() { return callback(owner, id); }

}  // namespace kp
