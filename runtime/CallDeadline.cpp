/*
 * Keeps one deadline and one stage text per thread and turns a passed deadline into a
 * TimeLimitReached exception. CallDeadline and DeadlineStage objects save the previous state and
 * put it back, so they must end in reverse order of creation, on the thread that made them. The
 * clock behind the checks is shared by all threads.
 */
#include "runtime/CallDeadline.h"
#include "runtime/CallClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace kp {

namespace {

struct DeadlineState {
    bool armed = false;
    double start = 0.0;
    double end = std::numeric_limits<double>::infinity();
    // Calls of pollCallDeadline since the deadline was armed.
    unsigned polls = 0;
};

thread_local DeadlineState deadline;
// The text of the innermost DeadlineStage of this thread; null outside.
thread_local const char* stage = nullptr;

double steadyNow() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::atomic<CallClock> clock{&steadyNow};

double now() { return clock.load(std::memory_order_relaxed)(); }

}  // namespace

CallDeadline::CallDeadline(double limitSeconds)
    : previousStart_(deadline.start), previousEnd_(deadline.end), previousArmed_(deadline.armed) {
    const double t = now();
    // A limit of 0 or less is finite and puts the end at or before the present.
    const double end = std::isfinite(limitSeconds) ? t + limitSeconds : std::numeric_limits<double>::infinity();
    // Within an armed call the budget only shrinks, and the call keeps its start.
    if (deadline.armed) {
        // With the outer end at 100, asking for 90 seconds at time 40 keeps 100, while asking for
        // 10 moves the end to 50.
        deadline.end = std::min(deadline.end, end);
        return;
    }
    deadline.armed = true;
    deadline.polls = 0;
    deadline.start = t;
    deadline.end = end;
}

CallDeadline::~CallDeadline() {
    // The poll count is not restored; arming afresh resets it.
    deadline.armed = previousArmed_;
    deadline.start = previousStart_;
    deadline.end = previousEnd_;
}

// Tests armed first, so a thread without a deadline never reads the clock here.
bool callDeadlinePassed() { return deadline.armed && now() > deadline.end; }

double callSecondsLeft() {
    if (!deadline.armed) return std::numeric_limits<double>::infinity();
    return deadline.end - now();
}

double callSecondsElapsed() { return deadline.armed ? now() - deadline.start : 0.0; }

void checkCallDeadline(const char* where) {
    if (callDeadlinePassed()) throw TimeLimitReached(where);
}

void pollCallDeadline(const char* where) {
    if (!deadline.armed) return;
    // The count before the increment is tested, so polls 1, 65 and 129 read the clock; all polling
    // loops of the thread share the count.
    if (deadline.polls++ % kCallsBetweenPolls == 0) checkCallDeadline(where);
}

// Keeps the pointer, not a copy: the text must outlive the stage.
DeadlineStage::DeadlineStage(const char* where) : previous_(stage) { stage = where; }
DeadlineStage::~DeadlineStage() { stage = previous_; }

void pollDeadlineStage() {
    if (stage != nullptr) pollCallDeadline(stage);
}

void checkDeadlineStage() {
    if (stage != nullptr) checkCallDeadline(stage);
}

void checkCallDeadlineFor(double seconds, const char* where) {
    if (!deadline.armed) return;
    // With 5 seconds left, work predicted to take 8 raises before it starts.
    if (now() + seconds > deadline.end) throw TimeLimitReached(where);
}

void setCallClock(CallClock c) { clock.store(c != nullptr ? c : &steadyNow, std::memory_order_relaxed); }

}  // namespace kp
