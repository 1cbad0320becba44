// The monotonic clock behind every duration of the solver core: steps,
// sub-problems, runs and the time limit are differences of two readings.
#pragma once

// Seconds on the monotonic clock since the first call in the process (the
// start instant is taken once, thread-safely, by that call).
double steadySeconds();
