// A hook run right after the presolve steps of every solve, before the
// solver's own set-up, with the presolved model.
//
// A non-zero result ends the solve there with that status, as a failing
// presolve step would.  Nothing in the library sets one: the benchmarks of
// the road from zorv_optimize to the first iteration use it to stop where
// that road ends, and the tests to read the model the solver would get.
// Not thread-safe: set it while no solve runs.
#pragma once

#include <cstdint>

namespace kp {

class Model;

using PresolveEndHook = std::int32_t (*)(const Model& model);

// Null removes the hook.
void setPresolveEndHook(PresolveEndHook hook);
// The status the hook gives, 0 without a hook or a model.
std::int32_t runPresolveEndHook(const Model* model);

}  // namespace kp
