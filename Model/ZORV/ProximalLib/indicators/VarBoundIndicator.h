// kp::VarBoundIndicator: simple bounds on the elements of one variable.
//
// Value 0 when every bounded element lies within its bounds (1e-10 slack in
// double precision, none in single), +infinity otherwise; the proximal map
// clips each bounded element into its interval (lower first, then upper, so
// with crossed bounds the upper one wins) and ignores the step.  Elements
// are named by their position in the variable, which is always held as one
// column; an element without an entry is free.  The weight is not applied.
//
// Entries are kept normalised: none without a bound, sorted by element, one
// per element (several bounds on one element are intersected).
//
// The operators refer to the function (they read its entries when called),
// so they see later edits and must not outlive it; they keep no scratch
// state, so any number of them may run at once while nobody edits the
// entries.
#pragma once

#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

struct BoundEntry {
    int element = 0;
    bool hasLower = true;
    double lower = 0.0;
    bool hasUpper = true;
    double upper = 0.0;
};

// Input record: a lower bound of -1e30 or below, or an upper bound of 1e30
// or above, is missing.
struct ElementBound {
    int element = 0;
    double lower = 0.0;
    double upper = 0.0;
};

class VarBoundIndicator : public BatchScalarProxFun, public ProximalFunctionHelperMixin<VarBoundIndicator> {
public:
    // One entry per record.  A NaN bound raises std::invalid_argument.
    VarBoundIndicator(const Var& x, const std::vector<ElementBound>& bounds);
    // The entries as given, then normalised (see normalizeBounds); the tag
    // keeps braced lists of records choosing the constructor above.
    struct TakeEntries {};
    VarBoundIndicator(TakeEntries, const Var& x, std::vector<BoundEntry>&& entries);
    // One entry per value, entry j on element j: sense 0 pins x_j to the
    // value, 1 bounds it from above, 2 from below.  A NaN value raises
    // std::invalid_argument.
    VarBoundIndicator(const Var& x, int sense, const std::vector<double>& values);
    VarBoundIndicator(const VarBoundIndicator& other) = default;
    ~VarBoundIndicator() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // "VarBoundIndicator"
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "I( x >= 1), I( y IN [0, 2])", grouped by equal bounds; without
    // entries "<variable> in [-inf, inf]".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    BatchProxOp batchProxOp() override;
    BatchProxOpF batchProxOpF() override;
    void scaleWeight(ValuePtr s) override;  // ignored

    // Drops entries without a bound, sorts by element and folds each
    // element's entries into one (the larger lower, the smaller upper win);
    // bounds crossed by no more than a rounding (RoundingTolerance.h) then
    // meet at one point.
    void normalizeBounds();
    // No entry has both bounds with lower above upper by more than a
    // rounding (nor a NaN bound).
    bool isFeasible() const;
    // Writes a start value for every bounded element: the midpoint of two
    // bounds, else the one bound.  Other elements are not written.
    void initialPoint(double* x) const;
    // (1 x 1 variable on the element's storage index, value) for every entry
    // whose bounds agree within 1e-8.
    std::vector<std::pair<Var, double>> fixedVars() const;
    // Removes the entries fixed within 1e-8 and restricts the variable to
    // the remaining bounded elements.  True when every entry was fixed (the
    // function is then unchanged and the caller drops it); false otherwise,
    // also when nothing was fixed (nothing changes then).
    bool dropFixed();
    // Intersects with the bounds of another indicator on the same storage;
    // the variable becomes the union of both.  The other is not changed.
    void mergeWith(const VarBoundIndicator& other);
    // mergeWith each of the others in turn, in one pass over all their
    // entries: the same result, in time about linear in the entries instead
    // of growing with the square of the number of indicators.
    void mergeWithAll(const std::vector<const VarBoundIndicator*>& others);
    // The variable rewritten as a join of the indicator alone writes it: the
    // block's bounded elements as sorted, merged ranges, entries renumbered
    // to match.
    void normalizeVar();

    std::vector<BoundEntry> entries;
    // Made from a row that carries the bounds of many elements of a block
    // at once (Constraint::elementBounds): the bound merge joins it as it
    // joins several indicators on one block, even when it is the block's
    // only one, and the joined indicator no longer has the mark.
    bool fromElementBounds = false;

private:
    void finishConstruction();
    // Sorts the entries by element and folds each element's into one.
    void foldEntries();
    // mergeWithAll's work, also for no others.
    void joinAll(const std::vector<const VarBoundIndicator*>& others);
};

// The indicator of L <= s .* x <= U (s a 1 x 1 constant) or L <= s * x <= U
// (s any matrix, one record per stored entry), L and U read element-wise
// with a 1 x 1 constant broadcast; x is taken column-major.  Missing bounds
// are +-1e30 and beyond.  A zero scale bounds nothing: the element is left
// free when l <= 0 <= u, else it gets crossed bounds that nothing satisfies.
// A NaN bound or scale raises std::invalid_argument.
std::shared_ptr<VarBoundIndicator> makeVarBoundIndicator(const ValuePtr& s, const Var& x, const ValuePtr& L,
                                                         const ValuePtr& U);

// The interval [lo, hi] an indicator kind (5-8) of a basic function
// imposes on its variable, from a and b at (0, 0); (-inf, inf) for the
// other kinds.
std::pair<double, double> indicatorBounds(const BasicPFun& f);

}  // namespace kp
