#include "Model/ZORV/presolve/EliminateIeqTrans.h"

#include <memory>
#include <optional>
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

std::uint64_t elementCount(const Constraint& c) {
    return static_cast<std::uint64_t>(c.rows()) * static_cast<std::uint64_t>(c.cols());
}

// The slacks of one apply share one storage, "aux_x" followed by a number
// above every storage id of the model: the slack of the k-th constraint that
// takes one is the k-th run of that storage, shaped as its constraint, and
// one bound piece, placed where the first slack's piece would be, holds the
// bounds of them all.  Rows written one at a time so make one storage and
// one piece instead of one of each per row, which every later model-wide
// map and check would walk.  A lone slack is the whole storage viewed as its
// constraint, as is the slack of a constraint without elements (in a
// storage of its own).
class SlackMaker {
public:
    SlackMaker(std::uint64_t firstName, std::uint64_t size) : next(firstName), size(size) {}

    void add(RawModel& m, Constraint&& c) {
        const std::uint64_t n = elementCount(c);
        Var s;
        if (n == 0) {
            s = Var(Memory("aux_x" + std::to_string(next++), 0), c.rows(), c.cols());
            m.addObjective(makeVarBoundIndicator(makeCheckedScalarValue(1.0), s, c.lo, c.hi));
        } else {
            // Made at the first slack, so that the values made before it
            // keep their ids below the storage's.
            if (!block) block.emplace("aux_x" + std::to_string(next++), static_cast<int>(size));
            s = n == size ? Var(*block, c.rows(), c.cols())
                          : Var(*block, IndexRangeList{IndexRange{used, used + n}}, c.rows(), c.cols());
            std::shared_ptr<VarBoundIndicator> own = makeVarBoundIndicator(makeCheckedScalarValue(1.0), s, c.lo, c.hi);
            if (used == 0) {
                pieceAt = m.pieces.size();
                m.addObjective(own);
                lone = own;
            } else {
                lone = nullptr;
            }
            for (BoundEntry e : own->entries) {
                e.element += static_cast<int>(used);
                entries.push_back(e);
            }
            used += n;
        }
        // lo <= form <= hi becomes form - s == 0.  The inequality is used
        // up: its form moves into the equality, so that a large coefficient
        // matrix is not copied.
        Linear form = std::move(c.form);
        form.addVarTerm(-1.0, s);
        const ValuePtr zero = makeCheckedScalarValue(0.0);
        m.constraints.emplace_back(zero, std::move(form), zero);
    }

    // The shared piece over the whole storage, once more than one slack
    // lies in it.
    void finish(RawModel& m) {
        if (used == 0 || lone != nullptr) return;
        m.pieces[pieceAt] =
            std::make_shared<VarBoundIndicator>(VarBoundIndicator::TakeEntries{}, Var(*block), std::move(entries));
    }

private:
    std::uint64_t next;
    std::uint64_t size;
    std::optional<Memory> block;
    std::uint64_t used = 0;
    std::size_t pieceAt = 0;
    std::shared_ptr<VarBoundIndicator> lone;
    std::vector<BoundEntry> entries;
};

// The inequality becomes a bound piece of its one variable, or else takes a
// slack.  A single term has one variable exactly when it has one at all,
// and that variable is the term's own.
bool takesSlack(const Constraint& c) {
    if (!isSinglePlainProduct(c.form) || !c.form.terms.front().hasVar()) return true;
    const Var& x = c.form.terms.front().var;
    const ValuePtr a = c.coefficientOf(x);
    return !(readsAsMatrixProduct(a, x) && boundsElementsSeparately(a));
}

void boundPiece(RawModel& m, const Constraint& c) {
    const Var& x = c.form.terms.front().var;
    std::shared_ptr<VarBoundIndicator> bounds = makeVarBoundIndicator(c.coefficientOf(x), x, c.lo, c.hi);
    bounds->fromElementBounds = c.elementBounds;
    m.addObjective(std::move(bounds));
}

}  // namespace

bool EliminateIeqTrans::check(const Model& model, const SolverParams&) {
    return !dynamic_cast<const RawModel&>(model).allEqualityConstraints();
}

int EliminateIeqTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    maxId = largestVarId(m);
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
    // The inequalities that take a slack (marked 2), and their elements.
    std::uint64_t slackElements = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!equality[i] && takesSlack(all[i])) {
            equality[i] = 2;
            slackElements += elementCount(all[i]);
        }
    SlackMaker slacks(maxId + 1, slackElements);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (equality[i] == 2) slacks.add(m, std::move(all[i]));
        else if (equality[i] == 0) boundPiece(m, all[i]);
    }
    slacks.finish(m);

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
