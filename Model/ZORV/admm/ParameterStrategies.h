// Rules that adapt the penalty rho and the over-relaxation alpha between
// iterations of a decomposition solver.
//
// Each kp::ParameterStrategy is a small rule over the solver's history
// rings, residuals and stop tolerances.  The strategies registered under a
// parameter name ("rho" or "alpha") are asked in descending priority; the
// first active one whose value differs from the current one wins.  Update
// counts and a minimum distance between updates (adaptParameters) bound how
// often a parameter can change.
//
// The rules reach the solver only through kp::StrategyHost, the narrow view
// below, so that they can be tested without a solver.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SolverParams;

namespace op {
class OptionSet;
}

namespace kp {

// The four history rings the rules read.
enum class History { PrimalResidual, DualResidual, PrimalObjective, AlmObjective };

// What the strategies read of a solver and how adaptParameters changes it.
class StrategyHost {
  public:
    virtual ~StrategyHost();

    virtual const SolverParams& strategyParams() const = 0;
    virtual int32_t currentIteration() const = 0;
    virtual double currentRho() const = 0;
    virtual double currentAlpha() const = 0;
    virtual bool modelIsNonconvex() const = 0;
    // rho times the norm of the last multiplier update, and the last norm of
    // B dz.
    virtual double lastDualStepNorm() const = 0;
    virtual double lastBzStep() const = 0;
    virtual double primalStopTolerance() const = 0;
    virtual double dualStopTolerance() const = 0;

    // Values held by a ring, and its statistics over the newest n values:
    // the mean of min(n, count) values (NaN for none); the largest and
    // smallest, which callers ask for only when count >= n >= 1.
    virtual int32_t historyCount(History h) const = 0;
    virtual double historyMean(History h, int32_t n) const = 0;
    virtual double historyMax(History h, int32_t n) const = 0;
    virtual double historyMin(History h, int32_t n) const = 0;

    // Update bookkeeping.
    virtual int32_t rhoUpdateTally() const = 0;
    virtual int32_t alphaUpdateTally() const = 0;
    virtual int32_t lastRhoChangeIteration() const = 0;
    virtual int32_t lastAlphaChangeIteration() const = 0;
    // A new rho: the solver rescales what depends on it, stores it, counts
    // the change and notes the iteration.
    virtual void changeRho(double rho) = 0;
    // A new alpha, counted and noted likewise.
    virtual void changeAlpha(double alpha) = 0;

    // The frequent schedule of penalty changes (adaptParameters): the first
    // change may come early, later ones at a shorter separation, and the
    // update bound counts the changes since the budget was last renewed.
    // Off unless the solver says otherwise.
    virtual bool frequentAdaptation() const { return false; }
    // The budget of that schedule: the tally of changes when it was last
    // renewed, and the residual level it was renewed at (infinite before
    // the first renewal).
    virtual int32_t rhoBudgetStart() const { return 0; }
    virtual double rhoBudgetLevel() const { return std::numeric_limits<double>::infinity(); }
    virtual void renewRhoBudget(int32_t tally, double level) {
        (void)tally;
        (void)level;
    }
};

class ParameterStrategy {
  public:
    ParameterStrategy(StrategyHost* solver, int32_t priority) : solver(solver), priority(priority) {}
    virtual ~ParameterStrategy();

    virtual std::string name() const = 0;
    virtual bool isActive() const = 0;
    virtual double newValue() const = 0;
    virtual bool condition() const = 0;
    virtual double proposedValue() const = 0;

    StrategyHost* solver;  // not owned
    int32_t priority;
};

// Active while penalty adaptation is on and the condition holds; the value
// is clamped to [min_rho, max_rho], a NaN proposal becoming 1.
class RhoUpdateStrategy : public ParameterStrategy {
  public:
    using ParameterStrategy::ParameterStrategy;
    bool isActive() const override;
    double newValue() const override;
};

// Active while over-relaxation is on and the condition holds; the value is
// clamped to [min_alpha, max_alpha].
class AlphaUpdateStrategy : public ParameterStrategy {
  public:
    using ParameterStrategy::ParameterStrategy;
    bool isActive() const override;
    double newValue() const override;
};

#define ZORV_STRATEGY_CLASS(Cls, Family, Priority)                                                    \
    class Cls : public Family {                                                                       \
      public:                                                                                         \
        explicit Cls(StrategyHost* solver, int32_t priority = Priority) : Family(solver, priority) {} \
        std::string name() const override { return #Cls; }                                            \
        bool condition() const override;                                                              \
        double proposedValue() const override;                                                        \
    }

// rho back inside [min_rho, max_rho].
ZORV_STRATEGY_CLASS(RhoBounderStrategy, RhoUpdateStrategy, 100);
// The ratio of the dual step to the z step (a spectral-radius estimate).
ZORV_STRATEGY_CLASS(SRARhoStrategy, RhoUpdateStrategy, 100);
// Balanced residuals but flat objectives: a larger rho.
ZORV_STRATEGY_CLASS(ConvergenceSlowStrategy, RhoUpdateStrategy, 80);
// Settled objectives or met tolerances: plain relaxation.
ZORV_STRATEGY_CLASS(DefaultAlphaStrategy, AlphaUpdateStrategy, 50);
// The primal residual dominates and does not fall.
ZORV_STRATEGY_CLASS(RhoIncreaseStrategy, RhoUpdateStrategy, 10);
// The dual residual dominates, or both stall far from the tolerances.
ZORV_STRATEGY_CLASS(RhoReduceStrategy, RhoUpdateStrategy, 1);
// A non-convex model whose objective settled: a smaller rho.
ZORV_STRATEGY_CLASS(NonConvexRhoReduceStrategy, RhoUpdateStrategy, 0);
// Residual balancing.
ZORV_STRATEGY_CLASS(DefaultRhoUpdateStrategy, RhoUpdateStrategy, 0);

#undef ZORV_STRATEGY_CLASS

using StrategyList = std::vector<std::unique_ptr<ParameterStrategy>>;

// The strategies of a solver by parameter name.
class StrategyRegistry {
  public:
    // Appends under the name and keeps that list in descending priority
    // (equal priorities in insertion order).
    void add(const std::string& parameter, std::unique_ptr<ParameterStrategy> strategy);
    // The list of a parameter, or null.
    const StrategyList* find(const std::string& parameter) const;
    // The list of a parameter; std::out_of_range when there is none.
    const StrategyList& at(const std::string& parameter) const { return lists_.at(parameter); }
    // Removes every strategy switched off by a false bool option of category
    // "ParameterStrategy" keyed by its name; the others keep their order.
    void removeDisabled(const op::OptionSet& options);
    std::size_t size(const std::string& parameter) const;

  private:
    std::map<std::string, StrategyList> lists_;
};

// The eight rules of the bipartite-block solver, in its registration order.
void registerBipartiteStrategies(StrategyRegistry& registry, StrategyHost* solver);

// Asks the list of the parameter in order.  value holds the current value
// on entry; on a true answer it holds the first active strategy's value that
// differs from the current one (a NaN counts as different) and name that
// strategy's name.  False when no strategy answered (value then holds the
// last value asked, if any).
bool proposeParameter(const StrategyRegistry& registry, const std::string& parameter, double current, double& value,
                      std::string& name);
bool proposeRho(const StrategyRegistry& registry, const StrategyHost& solver, double& value, std::string& name);
bool proposeAlpha(const StrategyRegistry& registry, const StrategyHost& solver, double& value, std::string& name);

// Between iterations: rho, then alpha, may change when adaptation is on,
// the update bound is not reached, more than min_update_iter_sep iterations
// passed since the last change, and the iteration is at least 20 and at
// least the ring length.
//
// With the frequent schedule (StrategyHost::frequentAdaptation) rho is
// gated otherwise: the first change may come once more than
// kFirstRhoChangeAfter iterations have passed, every later one once more
// than min(min_update_iter_sep, kFrequentRhoSeparation) have passed since
// the last; constr_penalty_update_count_bound counts the changes since the
// budget's last renewal, and the budget renews whenever the larger of the
// mean primal and mean dual residual (newest five values) has fallen to
// kRhoBudgetProgress of its level at the last renewal.  The strategies and
// their order are the same.
void adaptParameters(const StrategyRegistry& registry, StrategyHost& solver);

constexpr int32_t kFirstRhoChangeAfter = 50;
constexpr int32_t kFrequentRhoSeparation = 150;
constexpr double kRhoBudgetProgress = 0.1;

// Whether the frequent schedule lets rho change now (renewing the budget
// first when the residuals have progressed far enough).
bool frequentRhoChangeAllowed(StrategyHost& solver);

}  // namespace kp
