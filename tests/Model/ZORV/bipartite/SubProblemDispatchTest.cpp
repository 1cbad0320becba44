// Sub-problem blocks run in sequence or, with iter_sub_solve_method 1, on
// the worker pool; the iteration's status is the first failure in order,
// and a sub-solver that throws passes its exception on in either mode.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// A solver whose sub-problem `id` answers statuses[id] and notes its run.
class Dispatcher : public StandInSolver {
public:
    // Indexed by sub-problem id; a negative entry makes sub throw instead of returning a status.
    std::vector<std::int32_t> statuses;
    // Pool threads count here at the same time, hence atomics. They cannot be moved, so the vector
    // gets its full size at once and ids must stay below 16.
    std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(16);
    std::mutex mutex;
    std::set<std::thread::id> threads;

    static std::int32_t sub(kp::DecomposeSolver* owner, std::int32_t id) {
        auto* self = static_cast<Dispatcher*>(owner);
        // Counted before the throw below, so a sub-problem that fails with an exception still
        // shows its run.
        self->runs[id]++;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->threads.insert(std::this_thread::get_id());
        }
        if (self->statuses[id] < 0) throw std::runtime_error("sub-problem failed hard");
        return self->statuses[id];
    }
};

TEST(SubProblemDispatch, AddingToALaterBlockCreatesTheBlocksBefore) {
    Dispatcher d;
    d.addFunctionSolver(2, 0, &Dispatcher::sub);
    ASSERT_EQ(d.subProblemBlocks.size(), 3u);
    EXPECT_TRUE(d.subProblemBlocks[0].empty());
    EXPECT_TRUE(d.subProblemBlocks[1].empty());
    ASSERT_EQ(d.subProblemBlocks[2].size(), 1u);
    auto* f = dynamic_cast<kp::FunctionSolver*>(d.subProblemBlocks[2][0].get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->owner, &d);
    EXPECT_EQ(f->lastStatus, 0);
}

// The mode goes to iter_sub_solve_method. Ids run on through the blocks, so {{1}, {7}, {1, 1}} has
// ids 0 to 3, with 2 and 3 in the last block.
struct Case {
    const char* what;
    int mode;
    std::vector<std::vector<std::int32_t>> blocks;  // status per sub-problem, by block
    std::int32_t result;
    std::vector<int> ran;  // runs per sub-problem id, in numbering order
};

TEST(SubProblemDispatch, TheFirstFailureInBlockOrderIsTheIterationStatus) {
    // Status 1 is success. In sequence {1, 6, 1} ends at id 1 and id 2 never runs; on the pool {1,
    // 6, 7} runs whole and answers 6, the first failure by position and not by finishing time.
    const Case cases[] = {
        {"sequence, all succeed", 0, {{1, 1}, {1}}, 1, {1, 1, 1}},
        {"sequence stops at the failure", 0, {{1, 6, 1}}, 6, {1, 1, 0}},
        {"sequence skips later blocks", 0, {{1}, {7}, {1, 1}}, 7, {1, 1, 0, 0}},
        {"pool runs the whole block", 1, {{1, 6, 7}}, 6, {1, 1, 1}},
        {"pool stops before the next block", 1, {{1, 1}, {1, 8}, {1}}, 8, {1, 1, 1, 1, 0}},
        {"pool, single-solver block", 1, {{1}, {9}, {1, 1}}, 9, {1, 1, 0, 0}},
        // A thrown failure reaches the caller in either mode (result -1),
        // unless a sub-solver before it in the block failed first.
        {"sequence passes an exception on", 0, {{1, -1}}, -1, {1, 1}},
        {"pool passes an exception on", 1, {{1, -1}, {1}}, -1, {1, 1, 0}},
        {"pool, a failure before the exception wins", 1, {{6, -1}}, 6, {1, 1}},
        {"no sub-problem at all", 0, {}, 1, {}},
    };
    for (const Case& c : cases) {
        Dispatcher d;
        d.params.iter_sub_solve_method = c.mode;
        std::int32_t id = 0;
        for (std::size_t b = 0; b < c.blocks.size(); ++b)
            for (const std::int32_t st : c.blocks[b]) {
                d.statuses.push_back(st);
                d.addFunctionSolver(static_cast<std::int32_t>(b), id++, &Dispatcher::sub);
            }
        // GoogleTest allows one stderr capture at a time, so it must be ended before the next case
        // starts. The text itself is thrown away.
        testing::internal::CaptureStderr();
        if (c.result < 0) {
            EXPECT_THROW(d.solveSubProblems(), std::runtime_error) << c.what;
        } else {
            EXPECT_EQ(d.solveSubProblems(), c.result) << c.what;
        }
        testing::internal::GetCapturedStderr();
        for (std::size_t k = 0; k < c.ran.size(); ++k) EXPECT_EQ(d.runs[k].load(), c.ran[k]) << c.what << " #" << k;
    }
}

TEST(SubProblemDispatch, OnlyBlocksOfTwoOrMoreGoToThePool) {
    Dispatcher d;
    d.params.iter_sub_solve_method = 1;
    d.statuses = {1, 1, 1, 1, 1, 1};
    d.addFunctionSolver(0, 0, &Dispatcher::sub);
    d.solveSubProblems();
    // Even in pool mode a block with a single sub-solver runs on the calling thread.
    EXPECT_EQ(d.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // Cleared so that the second call is judged alone; it runs block 0 again as well as the five
    // new sub-solvers of block 1.
    d.threads.clear();
    for (std::int32_t id = 1; id < 6; ++id) d.addFunctionSolver(1, id, &Dispatcher::sub);
    EXPECT_EQ(d.solveSubProblems(), 1);
    EXPECT_EQ(d.threads.count(std::this_thread::get_id()), 1u);  // block 0
    // The exact number is left open, since one worker may take several of the five tasks; the
    // caller and one worker already make two.
    EXPECT_GE(d.threads.size(), 2u);                             // block 1 on workers
}

TEST(SubProblemDispatch, ASubSolverRemembersItsLastStatusAndDuration) {
    Dispatcher d;
    // Any status but 1 is a failure, and 5 must show up in the return value, in the sub-solver and
    // in the solver's own status.
    d.statuses = {5};
    d.addFunctionSolver(0, 0, &Dispatcher::sub);
    EXPECT_EQ(d.solveSubProblems(), 5);
    EXPECT_EQ(d.subProblemBlocks[0][0]->lastStatus, 5);
    // Zero is allowed, as a sub-solver this short may finish within one clock tick.
    EXPECT_GE(d.subProblemBlocks[0][0]->lastSeconds, 0.0);
    EXPECT_EQ(d.status, 5);
}

}  // namespace
