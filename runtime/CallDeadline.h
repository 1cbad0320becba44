// The time budget of one optimize call.
//
// "solver_max_time_limit" bounds the whole call, not only the iterations:
// the road arms a CallDeadline when the call starts, and the stages before
// the iteration (the problem passes, the conversion into the raw model, the
// presolve steps, the solver's set-up) poll it at their loop boundaries.  A
// stage that finds it passed raises kp::TimeLimitReached, which the road
// turns into SOLVE_MAX_TIME.  A piece of work that cannot be interrupted (a
// matrix factorisation) is not started when its predicted cost exceeds the
// time left.  The iteration loop ends at the deadline with its own point.
//
// The deadline belongs to the thread that armed it: the caller's thread,
// which runs every stage.  Work on the worker pool does not poll.  Without
// an armed deadline every query answers "no limit".
#pragma once

#include <stdexcept>
#include <string>

namespace kp {

class TimeLimitReached : public std::runtime_error {
public:
    explicit TimeLimitReached(const std::string& where)
        : std::runtime_error("The time limit was reached " + where) {}
};

class CallDeadline {
public:
    // Arms the calling thread's deadline limitSeconds from now (no limit for
    // a NaN or an infinite one) until the object goes.  Inside an armed
    // deadline it only brings the end closer (never later) and keeps the
    // start; the enclosing deadline is restored when the object goes.
    explicit CallDeadline(double limitSeconds);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

private:
    double previousStart_;
    double previousEnd_;
    bool previousArmed_;
};

// True when this thread's deadline is armed and has passed.
bool callDeadlinePassed();
// Seconds until the deadline (infinity without one; negative once passed).
double callSecondsLeft();
// Seconds since the armed call started (0 without one).
double callSecondsElapsed();
// Raises TimeLimitReached ("The time limit was reached <where>") when the
// deadline has passed.
void checkCallDeadline(const char* where);
// The look for the inner loops of long passes, cheap enough for every
// iteration: the first call after the deadline is armed reads the clock,
// then every kCallsBetweenPolls-th call on this thread does; it raises as
// checkCallDeadline does.  Without an armed deadline it reads nothing.
inline constexpr unsigned kCallsBetweenPolls = 64;
void pollCallDeadline(const char* where);
// The stages before the iteration mark themselves with a DeadlineStage:
// while one lives on this thread, the long single operations below the
// stage (a large matrix product, which knows nothing of stages) look at the
// deadline through pollDeadlineStage() and end the call with the stage's
// text.  Outside every stage, after the iteration above all, such a look
// never raises: nothing may stop the write-back of a point.
class DeadlineStage {
public:
    explicit DeadlineStage(const char* where);
    ~DeadlineStage();
    DeadlineStage(const DeadlineStage&) = delete;
    DeadlineStage& operator=(const DeadlineStage&) = delete;

private:
    const char* previous_;
};
// Looks as pollCallDeadline does, inside a DeadlineStage only.
void pollDeadlineStage();
// Reads the clock at once, inside a DeadlineStage only, and raises with the
// stage's text when the deadline has passed: the look between the steps of
// one operation, and after an export that a poll inside it stopped (the
// export turns the raise into an error code).
void checkDeadlineStage();
// Raises TimeLimitReached when the deadline has passed or when work that
// cannot be interrupted, predicted to take `seconds`, would end after it.
void checkCallDeadlineFor(double seconds, const char* where);

}  // namespace kp
