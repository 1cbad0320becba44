// The deadline of one optimize call: armed by its owner on this thread,
// restored when the owner goes, and a piece of work that cannot be
// interrupted is refused when its predicted cost exceeds the time left.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/CallDeadline.h"

namespace {

TEST(CallDeadline, WithoutADeadlineNothingExpires) {
    EXPECT_FALSE(kp::callDeadlinePassed());
    EXPECT_TRUE(std::isinf(kp::callSecondsLeft()));
    EXPECT_EQ(kp::callSecondsElapsed(), 0.0);
    EXPECT_NO_THROW(kp::checkCallDeadline("anywhere"));
    // Without a deadline the time left is infinite, so even a prediction of 1e12 seconds is
    // accepted.
    EXPECT_NO_THROW(kp::checkCallDeadlineFor(1e12, "anywhere"));
}

TEST(CallDeadline, ChecksRaiseOnceTheDeadlineHasPassedOrWouldBeOverrun) {
    struct Case {
        const char* what;
        double limit;
        double predicted;  // seconds of uninterruptible work
        bool passed, refused;
    };
    // Refusal is wider than expiry: with 3600 seconds left, 7200 predicted seconds are refused
    // although the deadline has not passed. Zero and negative limits have expired at once, while
    // infinite and NaN limits never refuse.
    const Case cases[] = {
        {"an hour left, a short piece", 3600.0, 1.0, false, false},
        {"an hour left, a piece of two hours", 3600.0, 7200.0, false, true},
        {"no time left", 0.0, 0.0, true, true},
        {"a negative limit", -5.0, 0.0, true, true},
        {"an infinite limit", std::numeric_limits<double>::infinity(), 1e12, false, false},
        {"a NaN limit", std::nan(""), 1e12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so each case starts with no deadline armed. The check
        // after the loop confirms that the last one was taken back too.
        const kp::CallDeadline deadline(c.limit);
        EXPECT_EQ(kp::callDeadlinePassed(), c.passed);
        if (c.passed) {
            try {
                kp::checkCallDeadline("in the test");
                ADD_FAILURE() << "no exception";
            } catch (const kp::TimeLimitReached& e) {
                EXPECT_EQ(std::string(e.what()), "The time limit was reached in the test");
            }
        } else {
            EXPECT_NO_THROW(kp::checkCallDeadline("in the test"));
        }
        if (c.refused) EXPECT_THROW(kp::checkCallDeadlineFor(c.predicted, "x"), kp::TimeLimitReached);
        else EXPECT_NO_THROW(kp::checkCallDeadlineFor(c.predicted, "x"));
    }
    EXPECT_FALSE(kp::callDeadlinePassed());
}

TEST(CallDeadline, AnInnerDeadlineOnlyShortensTheOuterOneAndGivesItBack) {
    const kp::CallDeadline outer(3600.0);
    {
        const kp::CallDeadline inner(0.0);
        EXPECT_TRUE(kp::callDeadlinePassed());
    }
    {
        const kp::CallDeadline later(1e9);
        // A limit of 1e9 seconds inside one of 3600 must not extend it, so the time left stays at
        // the outer value.
        EXPECT_LT(kp::callSecondsLeft(), 3601.0);
    }
    EXPECT_FALSE(kp::callDeadlinePassed());
    // The outer deadline applies again after both inner ones. The bound lies well below 3600 so
    // that a slow run does not fail.
    EXPECT_GT(kp::callSecondsLeft(), 3000.0);
    EXPECT_GE(kp::callSecondsElapsed(), 0.0);
}

}  // namespace
