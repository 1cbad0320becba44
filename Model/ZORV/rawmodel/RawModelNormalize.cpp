// The normalisation passes of the raw model: constraints normalised, checked
// and put in their fixed order; constant parts of the pieces moved into the
// objective constant; zero pieces made canonical and repeats dropped;
// redundant cone projections removed.
//
// Every partition and sort here is stable, so equal inputs in any insertion
// order of equal items give the same model.  Pieces are shared with copies of
// the model: a piece to change is cloned and the clone put in its place, and
// the marks of the passes are kept beside the list, never in the pieces.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "CAS/values/RoundingTolerance.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/rawmodel/RawModelPieceTests.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

BasicPFun* asBasic(ProximalFunction& f) { return dynamic_cast<BasicPFun*>(&f); }
const BasicPFun* asBasic(const ProximalFunction& f) { return dynamic_cast<const BasicPFun*>(&f); }

bool isZeroBasic(const ProximalFunction& f) { return isZeroBasicPiece(f); }

// The first variable without the copy firstVar() makes: sorts compare it
// n log n times.
const Var& firstOf(const ProximalFunction& f) {
    static const Var empty;
    return f.vars.empty() ? empty : f.vars.front();
}

// Sets of variables that stay in their pieces while the set is used: the
// variable order on the pieces' own views, without a copy of each.
struct VarRefLess {
    bool operator()(const Var* a, const Var* b) const { return *a < *b; }
};
using VarRefSet = std::set<const Var*, VarRefLess>;

bool pieceFirstVarLess(const ProximalFunctionPtr& a, const ProximalFunctionPtr& b) {
    return firstOf(*a) < firstOf(*b);
}

// A stable sort by first variable; the passes run again and again on a
// list they sorted before, which then needs one look at each neighbour.
void sortByFirstVar(PieceIter first, PieceIter last) {
    if (std::is_sorted(first, last, pieceFirstVarLess)) return;
    std::stable_sort(first, last, pieceFirstVarLess);
}

// Stable sort by constraintOrderKey with every key computed once.
void sortByOrderKey(ConstraintList& constraints) {
    const std::size_t n = constraints.size();
    std::vector<std::pair<int, std::size_t>> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = {constraintOrderKey(constraints[i]), i};
    // A list in order already (every later pass) stays as it is.
    if (std::is_sorted(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; }))
        return;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    ConstraintList sorted;
    sorted.reserve(n);
    for (const auto& entry : order) sorted.push_back(std::move(constraints[entry.second]));
    constraints = std::move(sorted);
}

// A clone of a basic piece with its kind changed; the original is shared
// with copies of the model and stays as it is.
ProximalFunctionPtr cloneWithKind(const ProximalFunction& f, int kind) {
    ProximalFunctionPtr c = f.clone();
    asBasic(*c)->kind = kind;
    return c;
}

void removeMarked(PieceList& pieces, const std::vector<char>& drop) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!drop[i]) pieces[out++] = std::move(pieces[i]);
    }
    pieces.resize(out);
}

// Walks the list keeping a reference to the last kept piece; a piece that
// repeats the reference (by `same`) is dropped.
template <class Same>
void dropRepeats(PieceList& pieces, Same&& same) {
    if (pieces.empty()) return;
    std::vector<char> drop(pieces.size(), 0);
    std::size_t ref = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (same(*pieces[ref], *pieces[i]))
            drop[i] = 1;
        else
            ref = i;
    }
    removeMarked(pieces, drop);
}

bool sameScalarZeroPiece(const ProximalFunction& a, const ProximalFunction& b) {
    const BasicPFun* x = asBasic(a);
    const BasicPFun* y = asBasic(b);
    if (x == nullptr || y == nullptr) return false;
    if (x->vars.size() != 1 || y->vars.size() != 1) return false;
    if (!x->vars[0].isScalar() || !y->vars[0].isScalar()) return false;
    return x->vars[0] == y->vars[0] && basicIsZero(*x) && basicIsZero(*y);
}

bool sameZeroBasicPiece(const ProximalFunction& a, const ProximalFunction& b) {
    const BasicPFun* x = asBasic(a);
    const BasicPFun* y = asBasic(b);
    if (x == nullptr || y == nullptr) return false;
    return firstOf(*x) == firstOf(*y) && basicIsZero(*x) && basicIsZero(*y);
}

// Every zero basic piece becomes a fresh zero-kind piece on its first
// variable (a = 1, b = 0, c = 1, weight 1).
void canonicalZeroPieces(PieceList& pieces) {
    for (ProximalFunctionPtr& p : pieces) {
        if (isZeroBasic(*p)) p = std::make_shared<BasicPFun>(kZeroKind, p->firstVar());
    }
}

bool isScalarPiece(const ProximalFunction& f) {
    if (f.vars.size() != 1 || f.vars[0].isEmpty()) return false;
    return f.vars[0].view->rows() == 1 && f.vars[0].view->cols() == 1;
}

// ---- repeated zero equalities ----

struct ZeroEqElement {
    Memory memory;
    int element = 0;
};

bool zeroEqElementLess(const ZeroEqElement& a, const ZeroEqElement& b) {
    if (a.memory != b.memory) return a.memory < b.memory;
    return a.element < b.element;
}

bool zeroEqElementEqual(const ZeroEqElement& a, const ZeroEqElement& b) {
    return a.memory == b.memory && a.element == b.element;
}

struct ZeroEqTerm {
    double coefficient = 0.0;
    int element = 0;
    Memory memory;
};

using ZeroEqPair = std::vector<ZeroEqTerm>;

bool zeroEqTermLess(const ZeroEqTerm& a, const ZeroEqTerm& b) {
    if (a.memory != b.memory) return a.memory < b.memory;
    if (a.element != b.element) return a.element < b.element;
    return a.coefficient < b.coefficient;
}

bool zeroEqPairLess(const ZeroEqPair& a, const ZeroEqPair& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), zeroEqTermLess);
}

bool zeroEqPairEqual(const ZeroEqPair& a, const ZeroEqPair& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].memory != b[i].memory || a[i].element != b[i].element || !(a[i].coefficient == b[i].coefficient))
            return false;
    }
    return true;
}

Var elementVar(const Memory& m, int element) {
    const auto e = static_cast<std::uint64_t>(element);
    return Var(m, IndexRangeList{IndexRange{e, e + 1}});
}

ZeroEqTerm zeroEqTermOf(const LinTerm& t) {
    return ZeroEqTerm{t.scalarCoef(), static_cast<int>(t.var.firstIndex()), t.var.memory()};
}

// Sorts and drops repeats; true when some entry was a repeat.
template <class T, class Less, class Equal>
bool sortUnique(std::vector<T>& list, Less&& less, Equal&& equal) {
    if (list.size() < 2) return false;
    std::stable_sort(list.begin(), list.end(), less);
    const auto end = std::unique(list.begin(), list.end(), equal);
    const bool lost = end != list.end();
    list.erase(end, list.end());
    return lost;
}

// A constraint whose form has no variable holds when its constant value lies
// within the bounds at every element.
bool variableFree(const Constraint& c) {
    for (const LinTerm& t : c.form.terms) {
        if (t.hasVar()) return false;
    }
    return true;
}

bool variableFreeHolds(const Constraint& c) {
    if (c.form.terms.empty()) return c.isAlwaysSatisfied();
    // What is left of the bounds once the fixed part moved into them
    // carries its rounding.
    for (double v : c.violation({}, {})) {
        if (!(v <= roundingTolerance(v, 0.0))) return false;
    }
    return true;
}

// ---- cone projections ----

template <class Counts, class Removes>
void dropRedundantProjections(PieceList& pieces, Counts&& counts, Removes&& removes, bool psd) {
    std::map<Var, int> count;
    for (const ProximalFunctionPtr& p : pieces) {
        if (counts(*p)) ++count[firstOf(*p)];
    }
    for (const auto& [var, n] : count) {
        if (n <= 1) continue;
        std::vector<char> drop(pieces.size(), 0);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const ProximalFunction& p = *pieces[i];
            drop[i] = p.vars.size() == 1 && p.vars[0] == var && removes(p);
        }
        removeMarked(pieces, drop);
    }
    for (const auto& [var, n] : count) {
        const bool forced = std::any_of(pieces.begin(), pieces.end(), [&, var = var](const ProximalFunctionPtr& p) {
            return counts(*p) && firstOf(*p) == var;
        });
        if (!forced) pieces.push_back(std::make_shared<ProjectionToSM>(psd, var));
    }
}

}  // namespace

// ---- partitions and order ----

ConstraintIter partitionConstraints(ConstraintIter first, ConstraintIter last,
                                    const std::function<bool(const Constraint&)>& pass) {
    return std::stable_partition(first, last, pass);
}

PieceIter partitionPieces(PieceIter first, PieceIter last, const std::function<bool(const ProximalFunction&)>& pass) {
    return std::stable_partition(first, last, [&](const ProximalFunctionPtr& p) { return pass(*p); });
}

ConstraintIter partitionPlainConstraints(ConstraintIter first, ConstraintIter last) {
    return partitionConstraints(first, last, [](const Constraint& c) {
        return std::all_of(c.form.terms.begin(), c.form.terms.end(),
                           [](const LinTerm& t) { return t.isPlainProduct(); });
    });
}

ConstraintIter partitionScalarConstraints(ConstraintIter first, ConstraintIter last) {
    return partitionConstraints(first, last, [](const Constraint& c) { return c.isScalarPlain(); });
}

int constraintOrderKey(const Constraint& c) {
    return (c.isScalarPlain() ? -100 : 0) + (c.form.terms.size() < 2 ? -1 : 0);
}

// ---- pass 1 ----

void RawModel::dedupZeroEqualities() {
    const auto tail = partitionConstraints(constraints.begin(), constraints.end(),
                                           [](const Constraint& c) { return !c.isTwoVarZeroEquality(); });
    std::vector<ZeroEqElement> singles;
    std::vector<ZeroEqPair> pairs;
    for (auto it = tail; it != constraints.end(); ++it) {
        const std::vector<LinTerm>& terms = it->form.terms;
        if (terms.size() == 1) {
            singles.push_back(ZeroEqElement{terms[0].var.memory(), static_cast<int>(terms[0].var.firstIndex())});
        } else if (terms.size() == 2) {
            ZeroEqPair pair{zeroEqTermOf(terms[0]), zeroEqTermOf(terms[1])};
            std::stable_sort(pair.begin(), pair.end(), zeroEqTermLess);
            pairs.push_back(std::move(pair));
        }
    }
    const bool lostSingle = sortUnique(singles, zeroEqElementLess, zeroEqElementEqual);
    const bool lostPair = sortUnique(pairs, zeroEqPairLess, zeroEqPairEqual);
    if (!lostSingle && !lostPair) return;

    constraints.erase(tail, constraints.end());
    for (const ZeroEqElement& e : singles) constraints.emplace_back(Linear(elementVar(e.memory, e.element)), 0, 0.0);
    for (const ZeroEqPair& p : pairs) {
        const LinTerm t1(p[0].coefficient, elementVar(p[0].memory, p[0].element));
        const LinTerm t2(p[1].coefficient, elementVar(p[1].memory, p[1].element));
        constraints.emplace_back(linearOfTerms(t1, t2), 0, 0.0);
    }
}

int RawModel::normalizeConstraints() {
    dedupZeroEqualities();
    for (Constraint& c : constraints) {
        c.normalize();
        if (c.isInfeasible()) return 2;
    }

    const auto mixed = partitionPlainConstraints(constraints.begin(), constraints.end());
    ConstraintList toSplit(std::make_move_iterator(mixed), std::make_move_iterator(constraints.end()));
    constraints.erase(mixed, constraints.end());
    for (const Constraint& c : toSplit) {
        for (Constraint& part : c.split()) constraints.push_back(std::move(part));
    }

    // A constraint without variables binds nothing when it holds; when it
    // does not hold, no point can satisfy the model.
    for (const Constraint& c : constraints) {
        if (variableFree(c) && !variableFreeHolds(c)) return 2;
    }
    constraints.erase(std::remove_if(constraints.begin(), constraints.end(),
                                     [](const Constraint& c) { return c.isAlwaysSatisfied() || variableFree(c); }),
                      constraints.end());

    sortByOrderKey(constraints);
    return 0;
}

void RawModel::simplifyConstraintForms() {
    for (Constraint& c : constraints) {
        checkCallDeadline("while scaling the constraints");
        c.normalizeByMaxCoefficient();
    }
}

// ---- pass 2 ----

int RawModel::foldConstantPieces() {
    const auto scalarEnd = partitionPieces(pieces.begin(), pieces.end(), isScalarPiece);
    for (auto it = pieces.begin(); it != scalarEnd; ++it) {
        const BasicPFun* b = asBasic(**it);
        if (b == nullptr) continue;
        if (b->coef == nullptr) {
            *it = cloneWithKind(*b, kZeroKind);
        } else if (b->scale == nullptr) {
            // Without a scale the piece does not depend on x: its value at 0
            // is its value everywhere.
            ProximalFunctionPtr c = b->clone();
            constant += asBasic(*c)->scalarValueOp()(0.0);
            asBasic(*c)->kind = kZeroKind;
            *it = std::move(c);
        }
    }
    sortByFirstVar(pieces.begin(), scalarEnd);
    dropRepeats(pieces, sameScalarZeroPiece);
    canonicalZeroPieces(pieces);
    return 0;
}

// ---- pass 3 ----

int RawModel::extractPieceOffsets() {
    const auto basicEnd =
        partitionPieces(pieces.begin(), pieces.end(), [](const ProximalFunction& f) { return asBasic(f) != nullptr; });
    for (auto it = pieces.begin(); it != basicEnd; ++it) {
        const BasicPFun* b = asBasic(**it);
        if (b->coef == nullptr || b->coef->isZero()) *it = cloneWithKind(*b, kZeroKind);
        const double k = basicAffineConstant(*asBasic(**it));
        if (k == 0.0) continue;
        ProximalFunctionPtr c = (*it)->clone();
        constant += k;
        asBasic(*c)->dropOffset();
        *it = std::move(c);
    }
    sortByFirstVar(pieces.begin(), basicEnd);
    dropRepeats(pieces, sameZeroBasicPiece);
    canonicalZeroPieces(pieces);
    return 0;
}

// ---- pass 4 ----

void RawModel::dropRedundantZeroPieces() {
    // The variables of the other pieces, sorted once and searched.
    std::vector<const Var*> covered;
    for (const ProximalFunctionPtr& p : pieces) {
        const BasicPFun* b = asBasic(*p);
        if (b == nullptr) {
            for (const Var& v : p->vars) covered.push_back(&v);
        } else if (!basicIsZero(*b)) {
            covered.push_back(&firstOf(*b));
        }
    }
    if (!std::is_sorted(covered.begin(), covered.end(), VarRefLess()))
        std::sort(covered.begin(), covered.end(), VarRefLess());
    VarRefSet kept;
    std::vector<char> drop(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!isZeroBasic(*pieces[i])) continue;
        const Var& v = firstOf(*pieces[i]);
        drop[i] = std::binary_search(covered.begin(), covered.end(), &v, VarRefLess()) || !kept.insert(&v).second;
    }
    removeMarked(pieces, drop);
}

// ---- passes 5 and 6 ----

void RawModel::dropRedundantPSDProjections() {
    dropRedundantProjections(
        pieces, [](const ProximalFunction& f) { return forcesPSD(f); },
        [](const ProximalFunction& f) { return isPSDProjection(f); }, true);
}

void RawModel::dropRedundantNSDProjections() {
    // No function kind forces negative semi-definiteness, so nothing is
    // counted and the pass changes nothing; it is kept beside its twin so
    // that such a kind would only need its counting test.
    dropRedundantProjections(
        pieces, [](const ProximalFunction&) { return false; },
        [](const ProximalFunction& f) { return isNSDProjection(f); }, false);
}

int normalizeRawModel(RawModel& model) {
    if (int s = model.normalizeConstraints(); s != 0) return s;
    if (int s = model.foldConstantPieces(); s != 0) return s;
    if (int s = model.extractPieceOffsets(); s != 0) return s;
    model.dropRedundantZeroPieces();
    model.dropRedundantPSDProjections();
    model.dropRedundantNSDProjections();
    return 0;
}

}  // namespace kp
