/*
 * Measures time from a start instant held in a function-local static, so the first call gives
 * about zero.
 */
#include "Model/ZORV/SteadyClock.h"

#include <chrono>

double steadySeconds() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}
