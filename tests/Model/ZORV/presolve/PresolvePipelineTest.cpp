// The presolve step protocol, the computable-objective group and the
// pipeline walk of the solver base: which steps run, in which order they
// are undone, and how a failing step ends the presolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using kp::ModelTransfer;
using kp::ModelTransferPtr;

// What the recording steps saw, in call order: "<event>:<name>".
using Log = std::vector<std::string>;

// A test step with a fixed name, a scripted check and status, which logs
// every check, apply and postsolve.
class RecordingStep : public ModelTransfer {
public:
    // Keeps the address of the log, so the log must outlive the step. By default the step has work
    // and succeeds, which leaves tests to spell out only the deviating cases.
    RecordingStep(std::string stepName, Log& log, bool hasWork = true, int status = 0)
        : stepName(std::move(stepName)), log(&log), hasWork(hasWork), status(status) {}
    const char* name() const override { return stepName.c_str(); }
    // The answer is fixed and does not change once the step has applied. If a check is missing
    // from the log, the caller did not ask; the step itself never suppresses an event.
    bool check(const kp::Model&, const SolverParams&) override {
        log->push_back("check:" + stepName);
        return hasWork;
    }
    // Logs before returning the status, so a failing step still appears among the apply events.
    // The model is left as it is; the solver learns of a change only from the step having applied.
    int apply(kp::Model&, SolverParams&) override {
        log->push_back("apply:" + stepName);
        return status;
    }
    kp::KPSolution& postsolve(kp::KPSolution& s) override {
        log->push_back("post:" + stepName);
        return s;
    }

private:
    std::string stepName;
    Log* log;
    bool hasWork;
    int status;
};

// Builds the step as a base pointer, the form that both the solver and a group's child list take.
// Tests that need a member of the step itself create a RecordingStep directly.
ModelTransferPtr step(const std::string& name, Log& log, bool hasWork = true, int status = 0) {
    return std::make_shared<RecordingStep>(name, log, hasWork, status);
}

// Picks the step names of one event kind and keeps their order. rfind with position 0 can match
// only at the start, which makes it a prefix test; for the event "post", the entry "post:g1.b"
// passes and substr(5) leaves "g1.b".
Log eventsOf(const Log& log, const std::string& event) {
    Log out;
    for (const std::string& e : log)
        if (e.rfind(event + ":", 0) == 0) out.push_back(e.substr(event.size() + 1));
    return out;
}

// A group contributes its own name and not those of its children. The names are copied into
// strings because the steps may be gone once the temporary pipeline is destroyed at the end of the
// loop.
std::vector<std::string> pipelineNames() {
    std::vector<std::string> names;
    for (const ModelTransferPtr& s : kp::makeBipartitePipeline()) names.push_back(s->name());
    return names;
}

// Runs the solver base over the given steps on an empty raw model, then
// finishes the solve with `finalStatus`.
struct PipelineRun {
    kp::RawModel model;
    zorvtest::StandInSolver solver;
    std::int32_t presolveStatus = 0;

    // Runs everything in the constructor, so a test only reads the log and the status afterwards.
    // The final status is set after configure and before finalize, since finalize decides by it
    // whether the steps are post-solved. After a failed presolve finalize is not called at all.
    PipelineRun(const std::vector<ModelTransferPtr>& steps, SolverParams params, std::int32_t finalStatus) {
        for (const ModelTransferPtr& s : steps) solver.addTransform(s);
        presolveStatus = solver.configure(&model, params);
        solver.status = finalStatus;
        if (presolveStatus == 0) solver.finalize();
    }
};

}  // namespace

TEST(PresolvePipelineTest, HoldsTheTwentyEightStepsInTheirOrder) {
    // Names repeat because several kinds run more than once: ComputableTrans has four entries and
    // RemoveUnUsedVarTrans three. The whole list is compared, so a swap of two entries fails just
    // as a missing one does.
    const std::vector<std::string> expected = {
        "SimplifyTrans",         "RemoveUnUsedVarTrans",   "MergeMultiConstrTrans", "AddBoundForFreeVarTrans",
        "ComputableTrans",       "PropagateTrans",         "EliminateIeqTrans",     "PropagateTrans",
        "EliminateIeqTrans",     "RemoveUnUsedVarTrans",   "MergeVarBoundTrans",    "ComputableTrans",
        "MergeOneVarLinObjTrans", "MergeQPTrans",          "ToAvaTrans",            "MergeLinObjTrans",
        "RemoveUnUsedVarTrans",  "MergeVarBoundTrans",     "UnitVarObjTrans",       "MergeOneConstrTrans",
        "ToAxTrans",             "MergeMultiConstrTrans",  "ConstrUnSatCheck",      "ComputableTrans",
        "ContinuousVarIdTrans",  "BipartiteTrans",         "ComputableTrans",       "RemoveObjShiftTrans"};
    EXPECT_EQ(pipelineNames(), expected);
}

TEST(PresolvePipelineTest, GivesEveryEntryItsOwnObjectAndEachGroupItsOwnChildren) {
    const std::vector<ModelTransferPtr> pipeline = kp::makeBipartitePipeline();
    // Raw pointers are enough here, since the pipeline vector owns the steps, and through them the
    // children, for the whole test.
    std::vector<const ModelTransfer*> seen;
    for (const ModelTransferPtr& s : pipeline) {
        // Each object carries its own applied flag. If two entries shared one object, the later
        // run would change the flag that the earlier entry needs at post-solve.
        for (const ModelTransfer* other : seen) EXPECT_NE(s.get(), other);
        seen.push_back(s.get());
        auto* group = dynamic_cast<const kp::ComputableTrans*>(s.get());
        // Ties the virtual query to the real type: a step that calls itself a group without being
        // a ComputableTrans fails, and so does the reverse.
        EXPECT_EQ(s->isGroup(), group != nullptr) << s->name();
        if (group == nullptr) continue;
        const std::vector<std::string> childNames = {"SharedObjVarTrans", "ComputableQuadObjTrans",
                                                     "ComputableScalarObjTrans", "FillZeroObjTrans"};
        // Fatal on failure, because the loop below indexes the children by the expected count.
        ASSERT_EQ(group->children().size(), childNames.size());
        for (std::size_t i = 0; i < childNames.size(); ++i) {
            EXPECT_EQ(group->children()[i]->name(), childNames[i]);
            // Children are compared with top-level steps and with the children of earlier groups
            // alike, because all of them go into the same list.
            for (const ModelTransfer* other : seen) EXPECT_NE(group->children()[i].get(), other);
            seen.push_back(group->children()[i].get());
        }
    }
}

TEST(PresolvePipelineTest, AnswersFalseToTheFourFlagQueries) {
    for (const ModelTransferPtr& s : kp::makeBipartitePipeline()) {
        // Joined with ||, so a single true answer fails; the message names the step but not the
        // query that answered.
        EXPECT_FALSE(s->isLinear() || s->isQuadratic() || s->isConvex() || s->isExact()) << s->name();
    }
}

// Stand-ins named like the pipeline's entries show which entries the
// solver runs under a given option set.
struct SwitchCase {
    const char* option;  // public option name flipped from its default; null for none
    std::size_t expectedRuns;
};

TEST(PresolvePipelineTest, RunsTwentySevenStepsByDefaultAndAllWithMergeLinObjEnabled) {
    const SwitchCase cases[] = {
        {nullptr, 27},
        {"merge_linobj_enable", 28},
        {"rescale_by_constr_kind_enable", 27},
        {"merge_zero_obj_var_enable", 27},
    };
    for (const SwitchCase& c : cases) {
        SolverParams params = zorvtest::quietParams(10);
        if (c.option != nullptr) {
            bool found = false;
            for (std::size_t i = 0; i < params.options.bools.size(); ++i) {
                if (std::strcmp(params.options.bools[i].name(), c.option) != 0) continue;
                // Flips relative to the registered default rather than setting a fixed value, so
                // the case differs from the defaults whichever way the option starts out.
                params.options.setBool(i, !params.options.boolAt(i).defaultValue);
                found = true;
            }
            // Catches a misspelt or renamed option, which would otherwise leave the defaults in
            // force and let a case that expects 27 pass without testing anything.
            ASSERT_TRUE(found) << c.option;
        }
        Log log;
        std::vector<ModelTransferPtr> spies;
        // The spies all have work and succeed, so an entry missing from the apply log was held
        // back by an option and not by its check. A group's entry is replaced by one plain spy and
        // therefore counts once.
        for (const std::string& name : pipelineNames()) spies.push_back(step(name, log));
        PipelineRun run(spies, params, kp::SOLVE_OPT_SUCCESS);
        ASSERT_EQ(run.presolveStatus, 0);
        const Log ran = eventsOf(log, "apply");
        EXPECT_EQ(ran.size(), c.expectedRuns) << (c.option ? c.option : "defaults");
        const bool mergeRan = std::find(ran.begin(), ran.end(), "MergeLinObjTrans") != ran.end();
        // MergeLinObjTrans occurs once among the 28 names, so it accounts for the whole difference
        // between 27 and 28 runs.
        EXPECT_EQ(mergeRan, c.expectedRuns == 28);
        // A step that was held back must not be undone either, so both counts have to agree.
        EXPECT_EQ(eventsOf(log, "post").size(), c.expectedRuns);
    }
}

TEST(PresolvePipelineTest, LeavesAStepWithoutWorkUnappliedAndUnposted) {
    Log log;
    const std::vector<ModelTransferPtr> steps = {step("A", log), step("Idle", log, false), step("C", log)};
    PipelineRun run(steps, zorvtest::quietParams(10), kp::SOLVE_OPT_SUCCESS);
    // The local vector shares ownership of the steps, so their flags can still be read after the
    // solve.
    EXPECT_FALSE(kp::transferApplied(*steps[1]));
    EXPECT_TRUE(kp::transferApplied(*steps[0]));
    EXPECT_EQ(eventsOf(log, "apply"), (Log{"A", "C"}));
    EXPECT_EQ(eventsOf(log, "post"), (Log{"C", "A"}));
}

TEST(PresolvePipelineTest, UndoesStepsInTheExactReverseOfTheirApplyOrderAcrossGroups) {
    Log log;
    // One child without work stands first in this group and in the middle of the other, so both
    // positions are covered. The groups write nothing to the log; only their children do.
    auto groupA = std::make_shared<kp::ComputableTrans>(
        std::vector<ModelTransferPtr>{step("g1.a", log, false), step("g1.b", log), step("g1.c", log)});
    auto groupB = std::make_shared<kp::ComputableTrans>(
        std::vector<ModelTransferPtr>{step("g2.a", log), step("g2.b", log, false), step("g2.c", log)});
    const std::vector<ModelTransferPtr> steps = {step("first", log), groupA, step("middle", log), groupB,
                                                 step("last", log)};
    PipelineRun run(steps, zorvtest::quietParams(10), kp::SOLVE_OPT_SUCCESS);
    ASSERT_EQ(run.presolveStatus, 0);
    const Log applied = eventsOf(log, "apply");
    EXPECT_EQ(applied, (Log{"first", "g1.b", "g1.c", "middle", "g2.a", "g2.c", "last"}));
    Log reversed(applied.rbegin(), applied.rend());
    // Spelled out, the expected order is last, g2.c, g2.a, middle, g1.c, g1.b, first. Undoing
    // group by group but with the children in forward order would fail here.
    EXPECT_EQ(eventsOf(log, "post"), reversed);
}

TEST(PresolvePipelineTest, PostsolvesNothingForAnUnusableStatus) {
    Log log;
    const std::vector<ModelTransferPtr> steps = {step("A", log), step("B", log)};
    // Only the final status is bad: the presolve succeeds and finalize is called, so both steps
    // have applied and are still not post-solved.
    PipelineRun run(steps, zorvtest::quietParams(10), kp::SOLVE_NAN_FOUND);
    EXPECT_EQ(eventsOf(log, "apply").size(), 2u);
    EXPECT_TRUE(eventsOf(log, "post").empty());
}

TEST(PresolvePipelineTest, EndsThePresolveAtAnInfeasibleStep) {
    Log log;
    // The failing child sits between two good ones, and its group between two good steps. The
    // status therefore has to stop the remaining children first and then the remaining steps.
    auto group = std::make_shared<kp::ComputableTrans>(
        std::vector<ModelTransferPtr>{step("g.a", log), step("g.bad", log, true, kp::SOLVE_INFEASIBLE),
                                      step("g.c", log)});
    const std::vector<ModelTransferPtr> steps = {step("before", log), group, step("after", log)};
    PipelineRun run(steps, zorvtest::quietParams(10), kp::SOLVE_OPT_SUCCESS);
    EXPECT_EQ(run.presolveStatus, kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(eventsOf(log, "apply"), (Log{"before", "g.a", "g.bad"}));
    // PipelineRun skips finalize after a nonzero status, so an empty list here means that
    // configure undid nothing by itself.
    EXPECT_TRUE(eventsOf(log, "post").empty());
}

TEST(ComputableTransTest, HasWorkAsSoonAsOneChildHasAndAsksNoFurther) {
    Log log;
    kp::ComputableTrans group({step("a", log, false), step("b", log), step("c", log)});
    kp::RawModel model;
    SolverParams params;
    EXPECT_TRUE(group.check(model, params));
    // b answers true, which settles the group's answer, so c is never asked.
    EXPECT_EQ(eventsOf(log, "check"), (Log{"a", "b"}));
    kp::ComputableTrans idle({step("x", log, false), step("y", log, false)});
    EXPECT_FALSE(idle.check(model, params));
}

TEST(ComputableTransTest, RunClearsTheChildrenAppliedFlagsOfAnEarlierRun) {
    Log log;
    // Held as a RecordingStep so that its flag can be read after the group has taken a share in
    // the same object.
    auto child = std::make_shared<RecordingStep>("a", log);
    kp::ComputableTrans group({child});
    kp::RawModel model;
    SolverParams params;
    ASSERT_EQ(group.run(model, params), 0);
    EXPECT_TRUE(group.applied);
    // Running a group marks the child that did the work as well as the group; post-solve later
    // goes by the child's own flag.
    EXPECT_TRUE(child->applied);
    child->applied = true;
    // Resetting the group reaches down to its children. A flag left over from an earlier solve
    // would have a child undone that had not applied in the current one.
    group.reset();
    EXPECT_FALSE(child->applied);
}

TEST(ComputableTransTest, ComesWithFourChildrenThatHaveNoWorkYetOnAnEmptyModel) {
    kp::ComputableTrans group;
    kp::RawModel model;
    SolverParams params;
    EXPECT_EQ(group.run(model, params), 0);
    // The default children are plain steps, so these groups do not nest.
    for (const ModelTransferPtr& c : group.children()) EXPECT_FALSE(c->isGroup()) << c->name();
}

// The pipeline asks a step kind's check once per state of the model: an
// unchanged model keeps the answer, a step that applied (a change) makes
// the next check of every kind run again, and outside the pipeline every
// check runs.
TEST(PresolvePipelineTest, AsksACheckAgainOnlyAfterAStepChangedTheModel) {
    // The two expected logs list step names in call order, and `what` labels the failing case in
    // the messages.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> steps;  // name, has work
        Log checks;
        Log applies;
    };
    // Steps called "probe" are separate objects, so an answer is kept per step name, not per
    // object. In the first case nothing applies and the second probe is answered from memory. In
    // the second, "edit" applies in between and the probe is asked again. In the third, the change
    // comes before both probes, so one question is enough for the two.
    const std::vector<Case> cases = {
        {"unchanged between", {{"probe", false}, {"idle", false}, {"probe", false}}, {"probe", "idle"}, {}},
        {"changed between",
         {{"probe", false}, {"edit", true}, {"probe", false}},
         {"probe", "edit", "probe"},
         {"edit"}},
        {"a check that held", {{"edit", true}, {"probe", false}, {"probe", false}}, {"edit", "probe"}, {"edit"}},
    };
    for (const Case& c : cases) {
        Log log;
        std::vector<ModelTransferPtr> steps;
        for (const auto& [name, work] : c.steps) steps.push_back(step(name, log, work));
        const PipelineRun run(steps, SolverParams(), kp::SOLVE_OPT_SUCCESS);
        ASSERT_EQ(run.presolveStatus, 0) << c.what;
        EXPECT_EQ(eventsOf(log, "check"), c.checks) << c.what;
        EXPECT_EQ(eventsOf(log, "apply"), c.applies) << c.what;
        // The memo is switched off again once the presolve has ended, so a later direct check on
        // this model gets a fresh answer.
        EXPECT_FALSE(run.model.checkMemo.active) << c.what;
    }
    // A group's children share the memo: the check its apply asks again of
    // a child, and the child's own run, are answered from it.
    Log log;
    // Without the memo, "a" and "b" would be logged first by the group's check and again when its
    // apply runs them. With it each appears once, and "b" still applies.
    const PipelineRun group({std::make_shared<kp::ComputableTrans>(std::vector<ModelTransferPtr>{
                                 step("a", log, false), step("b", log, true)})},
                            SolverParams(), kp::SOLVE_OPT_SUCCESS);
    EXPECT_EQ(eventsOf(log, "check"), (Log{"a", "b"}));
    EXPECT_EQ(eventsOf(log, "apply"), (Log{"b"}));
    // Outside the pipeline nothing is kept.
    Log direct;
    kp::RawModel model;
    SolverParams params;
    // This model never went through the solver, so its memo is inactive and each of the two runs
    // asks the check anew.
    RecordingStep probe("probe", direct, false);
    EXPECT_EQ(probe.run(model, params), 0);
    EXPECT_EQ(probe.run(model, params), 0);
    EXPECT_EQ(eventsOf(direct, "check"), (Log{"probe", "probe"}));
}
