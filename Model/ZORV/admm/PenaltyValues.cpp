/*
 * Checks a penalty from the parameters or from a callback against the registry's lower bound. Both
 * entry points ask lowestPenalty() for that bound and report a correction through warn(); the
 * first returns the value, the second passes it to setRho itself.
 */
#include "Model/ZORV/admm/PenaltyValues.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "Model/ZORV/admm/ZORV.h"
#include "runtime/HyperParams.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

constexpr int kWarningLevel = 4;

void warn(const SolverParams& params, const std::string& text) {
    if (params.verbose_level <= kWarningLevel) kp::logErr() << "[WARNING] " << text << std::endl;
}

}  // namespace

double lowestPenalty() {
    // Called before the scan, which reads the registry; 1e-6 serves if the entry is not found.
    defineHyperParams();
    for (const HyperParamDesc& d : hyperParamRegistry().doubleList)
        if (d.name == "constr_penalty") return d.lower;
    return 1e-6;
}

double startingPenalty(const SolverParams& params) {
    const double lowest = lowestPenalty();
    const double value = params.init_constr_penalty;
    // NaN fails this comparison and so takes the raising path.
    if (value >= lowest) return value;
    std::ostringstream what;
    what << "initial_penalty_param_value " << value << " is below the penalty's lower bound: " << lowest
         << " is used";
    warn(params, what.str());
    return lowest;
}

void takeCallbackPenalty(ZORV& solver, double value) {
    const double lowest = lowestPenalty();
    std::ostringstream what;
    what << "constr_penalty " << value << " from the callback ";
    // Tested before the bound, since -1 would otherwise be raised instead of ignored; 0 passes
    // here.
    if (!std::isfinite(value) || value < 0.0) {
        what << "is ignored: the penalty stays " << solver.rho;
        warn(solver.params, what.str());
        return;
    }
    if (value < lowest) {
        what << "is below its lower bound: " << lowest << " is used";
        warn(solver.params, what.str());
        value = lowest;
    }
    solver.setRho(value);
}

}  // namespace kp
