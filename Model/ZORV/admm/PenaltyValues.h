// The penalty values the iteration accepts.
//
// The penalty rho scales the linear systems and the multiplier updates: at
// 0 the systems of a linear objective are singular and the updates have no
// scale, and a negative or non-finite value breaks every step.  The
// iteration therefore never runs below the registry's lower bound of
// "constr_penalty" (1e-6): a smaller starting value ("initial_penalty_param_value",
// whose own range allows 0) or callback value is raised to it, and a
// callback value that is negative or not finite is ignored.  Each such
// change says so in one "[WARNING] " line on the standard error stream
// (unless the verbosity is above WARNING).
#pragma once

#include "runtime/SolverParams.h"

namespace kp {

class ZORV;

// The registry's lower bound of "constr_penalty".
double lowestPenalty();

// The penalty an iteration starts with: init_constr_penalty, raised to
// lowestPenalty() (with a warning) when below it or NaN.
double startingPenalty(const SolverParams& params);

// A penalty the optimize callback hands in: set through ZORV::setRho,
// raised to lowestPenalty() when below it; ignored when negative or not
// finite.
void takeCallbackPenalty(ZORV& solver, double value);

}  // namespace kp
