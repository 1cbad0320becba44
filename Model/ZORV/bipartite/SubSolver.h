// The sub-problems of one solver iteration.
//
// A solver registers each sub-problem (a proximal step on a block, a linear
// solve, the multiplier update) as a kp::SubSolver in one of its ordered
// blocks; DecomposeSolver::solveSubProblems runs them block by block.
#pragma once

#include <cstdint>

namespace kp {

class DecomposeSolver;

class SubSolver {
public:
    virtual ~SubSolver();
    virtual bool isLinearSystem() const;
    virtual bool isIterative() const;
    // The sub-problem itself; 1 when it succeeded, else a kp::SolveStatus.
    virtual std::int32_t solve() = 0;

    // solve(), timed and remembered in lastStatus / lastSeconds.  Only this
    // sub-solver's own fields are written, so blocks may run on the pool.
    std::int32_t run();

    std::int32_t lastStatus = 0;
    double lastSeconds = 0.0;
};

// The sub-problem as a plain function of its owner and a number.
using SubProblemFunction = std::int32_t (*)(DecomposeSolver* owner, std::int32_t id);

class FunctionSolver : public SubSolver {
public:
    FunctionSolver(std::int32_t id, DecomposeSolver* owner, SubProblemFunction callback);
    std::int32_t solve() override;

    std::int32_t id;
    DecomposeSolver* owner;  // not owned
    SubProblemFunction callback;
};

}  // namespace kp
