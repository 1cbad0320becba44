#include "Model/ZORV/presolve/EliminateIeqTrans.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/StepVarIds.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

// Names the slacks of one apply: "aux_x" followed by a running number that
// starts above every storage id of the model.
struct SlackMaker {
    std::uint64_t next;

    Var make(const Constraint& c) {
        const int rows = c.rows(), cols = c.cols();
        const Memory block("aux_x" + std::to_string(next++), rows * cols);
        return Var(block, rows, cols);
    }
};

// lo <= form <= hi becomes form - s == 0 with lo <= s <= hi as a piece.
// The inequality is used up: its form moves into the equality, so that a
// large coefficient matrix is not copied.
void addSlack(RawModel& m, Constraint&& c, SlackMaker& slacks) {
    const Var s = slacks.make(c);
    m.addObjective(makeVarBoundIndicator(makeCheckedScalarValue(1.0), s, c.lo, c.hi));
    Linear form = std::move(c.form);
    form.addVarTerm(-1.0, s);
    const ValuePtr zero = makeCheckedScalarValue(0.0);
    m.constraints.emplace_back(zero, std::move(form), zero);
}

// The form is a * x alone with a a plain matrix (or scalar) factor: only
// then does a bound piece scaled by a's value say the same as the
// constraint.  An element-wise or right-hand product, a second term on x or
// a constant in the form would be misread, so such constraints take a
// slack instead.
bool isSinglePlainProduct(const Linear& form) {
    return form.terms.size() == 1 && form.constant == 0.0 && form.terms.front().isPlainProduct();
}

// One row of a x names at most one element of x per bound.
bool boundsElementsSeparately(const ValuePtr& a) {
    return a->cols == 1 || trelm::valueAtMostOneNonzeroPerRow(a);
}

// a x is the matrix product: a one number, or a with a column per row of x.
// A one-element x times a wider a is the element-wise product, x repeated,
// which the bound pieces do not read.
bool readsAsMatrixProduct(const ValuePtr& a, const Var& x) {
    return (a->rows == 1 && a->cols == 1) || a->cols == x.rows();
}

void eliminate(RawModel& m, Constraint&& c, SlackMaker& slacks) {
    // A single term has one variable exactly when it has one at all, and
    // that variable is the term's own.
    if (!isSinglePlainProduct(c.form) || !c.form.terms.front().hasVar()) {
        addSlack(m, std::move(c), slacks);
        return;
    }
    const Var& x = c.form.terms.front().var;
    const ValuePtr a = c.coefficientOf(x);
    if (readsAsMatrixProduct(a, x) && boundsElementsSeparately(a)) {
        std::shared_ptr<VarBoundIndicator> bounds = makeVarBoundIndicator(a, x, c.lo, c.hi);
        bounds->fromElementBounds = c.elementBounds;
        m.addObjective(std::move(bounds));
    } else
        addSlack(m, std::move(c), slacks);
}

}  // namespace

bool EliminateIeqTrans::check(const Model& model, const SolverParams&) {
    return !dynamic_cast<const RawModel&>(model).allEqualityConstraints();
}

int EliminateIeqTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    maxId = largestVarId(m);
    SlackMaker slacks{maxId + 1};

    // The equalities stay, in order; the inequalities are read where they
    // lie, in order, while their slacks' equalities join the kept ones.
    ConstraintList all = std::move(m.constraints);
    m.constraints = ConstraintList();
    std::vector<char> equality(all.size(), 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        pollPresolveDeadline();
        equality[i] = all[i].isEquality() ? 1 : 0;
        if (equality[i]) m.constraints.push_back(std::move(all[i]));
    }
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!equality[i]) eliminate(m, std::move(all[i]), slacks);

    return finishIneqElimination(m);
}

int finishIneqElimination(RawModel& model) {
    // A constraint that cannot hold makes the model infeasible: say so
    // rather than hand it to the later steps.
    if (const int r = normalizeRawModel(model); r != 0) return r;
    model.updateVarIndex();
    return 0;
}

KPSolution& EliminateIeqTrans::postsolve(KPSolution& solution) {
    eraseValuesAbove(solution, maxId);
    return solution;
}

std::shared_ptr<ModelTransfer> makeEliminateIeqTrans() { return std::make_shared<EliminateIeqTrans>(); }

}  // namespace kp
