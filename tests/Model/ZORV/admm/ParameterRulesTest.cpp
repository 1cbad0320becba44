// The solver's use of its parameter strategies: ordering, switching off by
// option, and the spacing of rho updates between iterations.
#include <gtest/gtest.h>

#include "runtime/Option.h"
#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// A rule with a fixed answer: its condition is constantly true, so whether it takes effect depends
// on its priority and on how its proposal compares with the current value. It keeps a raw pointer
// to the solver and reads it at each proposal, so the solver must outlive it.
class StubStrategy : public kp::ParameterStrategy {
public:
    StubStrategy(kp::ZORV* s, std::int32_t priority, std::string name, std::function<double(const kp::ZORV&)> f)
        : ParameterStrategy(s, priority), owner(s), label(std::move(name)), propose(std::move(f)) {}
    std::string name() const override { return label; }
    bool isActive() const override { return condition(); }
    double newValue() const override { return proposedValue(); }
    bool condition() const override { return true; }
    double proposedValue() const override { return propose(*owner); }
    kp::ZORV* owner;
    std::string label;
    std::function<double(const kp::ZORV&)> propose;
};

std::unique_ptr<kp::ParameterStrategy> stub(kp::ZORV* s, int priority, const char* name,
                                            std::function<double(const kp::ZORV&)> f) {
    return std::make_unique<StubStrategy>(s, priority, name, std::move(f));
}

std::vector<std::string> names(const StandInSolver& s, const char* parameter) {
    std::vector<std::string> out;
    for (const auto& st : s.strategies.at(parameter)) out.push_back(st->name());
    return out;
}

// Two priorities are added alternately, so the expected order b, d, a, c can come only from a sort
// that is stable: 100 goes before 10, and within each priority the earlier addition stays first.
TEST(SolverParameterRules, ListsKeepDescendingPriorityAndInsertionOrderForTies) {
    StandInSolver s;
    const auto same = [](const kp::ZORV& z) { return z.rho; };
    s.addStrategy("rho", stub(&s, 10, "a", same));
    s.addStrategy("rho", stub(&s, 100, "b", same));
    s.addStrategy("rho", stub(&s, 10, "c", same));
    s.addStrategy("rho", stub(&s, 100, "d", same));
    EXPECT_EQ(names(s, "rho"), (std::vector<std::string>{"b", "d", "a", "c"}));
}

// KeptRule has no option at all and EnabledRule has a true one. Both stay, so an absent option
// counts as enabled and only a false value removes a rule.
TEST(SolverParameterRules, AStrategySwitchedOffByItsOptionIsDroppedBeforeTheFirstIteration) {
    StandInSolver s;
    const auto same = [](const kp::ZORV& z) { return z.rho; };
    s.addStrategy("rho", stub(&s, 10, "KeptRule", same));
    s.addStrategy("rho", stub(&s, 5, "DroppedRule", same));
    s.addStrategy("rho", stub(&s, 1, "EnabledRule", same));
    SolverParams p = quietParams(10);
    op::BoolOption off("ParameterStrategy", "DroppedRule", "DroppedRule", op::OptionHelp());
    off.value = false;
    op::BoolOption on("ParameterStrategy", "EnabledRule", "EnabledRule", op::OptionHelp());
    on.value = true;
    p.options.bools.push_back(off);
    p.options.bools.push_back(on);
    // No step is taken in this test, so the removal has to happen inside configure.
    ASSERT_EQ(s.configure(nullptr, p), 0);
    EXPECT_EQ(names(s, "rho"), (std::vector<std::string>{"KeptRule", "EnabledRule"}));
}

// A change needs more than 300 iterations since the last one, counted from 0 at the start: 301,
// then 301 + 301 = 602, then 903. The next would be 1204, past the loop's end, which leaves three
// doublings and rho = 1 * 2 * 2 * 2 = 8.
TEST(SolverParameterRules, RhoChangesOnlyAfterThreeHundredIterationsAndThenAtThatSpacing) {
    StandInSolver s;
    // The first proposes the current value and falls through to the second.
    s.addStrategy("rho", stub(&s, 50, "Same", [](const kp::ZORV& z) { return z.rho; }));
    s.addStrategy("rho", stub(&s, 10, "Double", [](const kp::ZORV& z) { return 2.0 * z.rho; }));
    SolverParams p = quietParams(1000);
    p.adjust_constr_penalty_para = true;
    ASSERT_EQ(s.configure(nullptr, p), 0);
    std::vector<std::int32_t> changedAt;
    for (int k = 0; k < 1000; ++k) {
        const double before = s.rho;
        ASSERT_EQ(s.step(), 1);
        // The step has already advanced the counter when rho is compared, so the change belongs to
        // iteration iter - 1.
        if (s.rho != before) changedAt.push_back(s.iter - 1);
    }
    EXPECT_EQ(changedAt, (std::vector<std::int32_t>{301, 602, 903}));
    EXPECT_EQ(s.rho, 8.0);
    EXPECT_EQ(s.rhoUpdateCount, 3);
    EXPECT_EQ(s.penaltyChanges.front(), std::make_pair(1.0, 2.0));
}

// At the usual spacing 700 iterations have room for changes at 301 and 602. The bound of 1 stops
// the second, and with the switch off even the first does not happen.
TEST(SolverParameterRules, NoUpdateWithoutTheSwitchOrBeyondTheCountBound) {
    for (const bool bounded : {false, true}) {
        StandInSolver s;
        s.addStrategy("rho", stub(&s, 10, "Double", [](const kp::ZORV& z) { return 2.0 * z.rho; }));
        SolverParams p = quietParams(700);
        p.adjust_constr_penalty_para = bounded;
        p.constr_penalty_update_count_bound = 1;
        ASSERT_EQ(s.configure(nullptr, p), 0);
        for (int k = 0; k < 700; ++k) s.step();
        EXPECT_EQ(s.rhoUpdateCount, bounded ? 1 : 0);
    }
}

}  // namespace
