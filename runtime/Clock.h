// The wall clock and the elapsed-seconds counter of the solver's timing.
//
// The wall clock shows the calendar time of its first use advanced by a
// monotonic high-resolution counter, so it never steps with later changes
// of the system time.
#pragma once

#include <cstdint>

struct WallClockReading {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;  // 0 .. 999,999,999
};

// Fills the reading and returns 0; the clock id is not used.
int wallClockNow(int clockId, WallClockReading* out);

// Seconds since the first call in the process (which returns 0.0).
double elapsedSeconds();

// The counter behind the wall clock: ticks per second and the current tick.
int64_t perfFrequency();
int64_t perfCounter();
