/*
 * Gives wall-clock readings that take the system time once and then advance with the steady
 * counter. The first wallClockNow call fixes the base; later system clock changes therefore do not
 * show in the readings. elapsedSeconds counts from its own first call.
 */
#include "runtime/Clock.h"

#include <chrono>

namespace {

struct ClockBase {
    bool set = false;
    int64_t frequency = 0;
    int64_t counter = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

ClockBase gBase;
bool gElapsedStarted = false;
WallClockReading gElapsedStart;

}  // namespace

int64_t perfFrequency() { return 1000000000; }

int64_t perfCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int wallClockNow(int /*clockId*/, WallClockReading* out) {
    if (!gBase.set) {
        gBase.frequency = perfFrequency();
        gBase.counter = perfCounter();
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        gBase.seconds = ns / 1000000000;
        gBase.nanoseconds = ns % 1000000000;
        gBase.set = true;
    }
    const int64_t d = perfCounter() - gBase.counter;
    int64_t seconds = gBase.seconds + d / gBase.frequency;
    // Only the remainder below one second is multiplied, so the product stays under 1e18 and fits
    // 64 bits.
    int64_t nanoseconds = gBase.nanoseconds + (d % gBase.frequency) * 1000000000 / gBase.frequency;
    // Both parts are below 1e9, so one carry is enough: 700000000 + 600000000 becomes one second
    // and 300000000.
    if (nanoseconds > 999999999) {
        seconds += 1;
        nanoseconds -= 1000000000;
    }
    if (out != nullptr) {
        out->seconds = seconds;
        out->nanoseconds = static_cast<int32_t>(nanoseconds);
    }
    return 0;
}

double elapsedSeconds() {
    if (!gElapsedStarted) {
        wallClockNow(0, &gElapsedStart);
        gElapsedStarted = true;
        return 0.0;
    }
    WallClockReading now;
    wallClockNow(0, &now);
    // The nanosecond difference may be negative: from 5 s 900000000 to 7 s 100000000 gives -0.8 +
    // 2 = 1.2.
    return static_cast<double>(now.nanoseconds - gElapsedStart.nanoseconds) / 1e9 +
           static_cast<double>(now.seconds - gElapsedStart.seconds);
}
