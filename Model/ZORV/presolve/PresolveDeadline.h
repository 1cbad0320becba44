// The deadline looks of the presolve steps and of the solver's set-up.
//
// The steps' loops over rows, pieces and variables call
// pollPresolveDeadline() once an iteration, the set-up's loops
// pollSetupDeadline(); both read the call's clock only every few calls
// (runtime/CallDeadline.h) and, once the deadline has passed, raise the
// time-limit stop that ends the call with SOLVE_MAX_TIME and no values.
#pragma once

#include "runtime/CallDeadline.h"

namespace kp {

inline void pollPresolveDeadline() { pollCallDeadline("during the presolve steps"); }
inline void pollSetupDeadline() { pollCallDeadline("while setting up the solver"); }

}  // namespace kp
