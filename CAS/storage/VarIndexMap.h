// Variables grouped by storage block: which elements of each block are used,
// coverage and overlap tests, what part of a variable is held or left over,
// where a variable's elements sit in a concatenated element list, and the
// move of many variables onto one new auxiliary block.
//
// Range lists held here are sorted by (begin, end) and merged (overlapping
// or touching ranges joined).  Every structure holds copies of blocks and
// owns its lists; none keeps a pointer to a variable.
#pragma once

#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/IndexRange.h"
#include "CAS/storage/Var.h"

namespace kp {

// Per block, the union of the elements of the variables added to it.
class VarIndexMap {
public:
    // Appends the variable's normalised ranges to its block's list, then
    // sorts and merges the list.  The variable must have a view.
    void add(const Var& v);
    // Appends the variable's ranges unsorted; mergeAll() after the last one
    // gives the lists add() would have built.  The union does not depend on
    // the order, and one sort per block keeps a build of n variables at
    // n log n where add() re-sorts the growing list every time.
    void append(const Var& v);
    void mergeAll();
    // The block's list; a block without entry raises std::out_of_range.
    const IndexRangeList& at(const Memory& m) const;
    // Some element of v is held.
    bool overlaps(const Var& v) const;
    // The common ranges of v and the held column are not empty (false for an
    // invalid v).
    bool intersectsVar(const Var& v) const;
    // The held part of v as a column (empty variable when none).
    Var intersect(const Var& v) const;
    // The part of v not held: v itself when its block has no (or an empty)
    // entry, an empty variable when all is held, else a column.
    Var subtract(const Var& v) const;
    // One variable per entry, in block order.
    std::vector<Var> toVars() const;

    std::map<Memory, IndexRangeList> entries;
};

VarIndexMap buildVarIndexMap(const std::set<Var>& vars);

// A block and a list of its ranges; a vector of them is a layout whose
// entries' elements follow one another.
struct MemoryRanges {
    Memory memory;
    IndexRangeList ranges;
};

// The auxiliary block and, per source block, (source ranges, auxiliary
// ranges): the source elements in increasing index land on one range of the
// auxiliary block.
struct AuxVarMap {
    Memory auxiliary;
    std::map<Memory, std::pair<IndexRangeList, IndexRangeList>> ranges;

    // Every element of v lies in the source ranges of its block (a variable
    // without elements is covered; a block without entry is not).
    bool covers(const Var& v) const;
    // v's image on the auxiliary block, v's logical shape, a plain view; for
    // covered variables only.
    Var toAux(const Var& v) const;
};

struct AuxSlices {
    Memory auxiliary;
    std::vector<Var> slices;
};

// The source elements of the variables (each with a view), blocks in key
// order and indices increasing, each element once, on a new block named
// "aux_x<counter + 1>" (one id drawn).
AuxVarMap makeAuxVarMap(const std::vector<Var>& vars);
// One column slice per variable (rows * cols elements each, shared elements
// not merged) on a new auxiliary block.
AuxSlices makeAuxSlices(const std::vector<Var>& vars);
// The auxiliary block of the entries and per entry (column over the entry's
// ranges, column over its part of the auxiliary block).
std::pair<Memory, std::vector<std::pair<Var, Var>>> makeAuxEntrySlices(const std::vector<MemoryRanges>& entries);

// Fixed element values per block, and index sets per block.
using FixedValueMap = std::map<Memory, std::unordered_map<int, double>>;
using IndexSetMap = std::map<Memory, std::set<int>>;

// Every element of v is an element of some variable of vars on v's block.
// An invalid v raises std::invalid_argument "contain: Variable 'v' to check
// is invalid"; an invalid vars[i] "contain: Variable at index <i> in 'vars'
// vector is invalid".
bool contain(const std::vector<Var>& vars, const Var& v);
// The positions of v's elements in the layout / in the concatenated elements
// of vars (each variable counting its rows * cols), as ranges.  An element of
// v that the matching entry or no candidate holds has no position and raises
// std::out_of_range; a layout without v's block gives an empty list.
IndexRangeList varPositions(const std::vector<MemoryRanges>& layout, const Var& v);
IndexRangeList varPositionsInList(const std::vector<Var>& vars, const Var& v);

}  // namespace kp
