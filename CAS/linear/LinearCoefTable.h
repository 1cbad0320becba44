// Coefficient tables: the fully expanded content of a linear form.
//
// An entry (row, col, memory, index, value) says that element (row, col) of
// the form contains value times storage element `index` of `memory`.  The
// constant part of a form is written on constantMemory() (value key 0,
// index 0).  Linear::toTriplets expands a form into its table and
// linearFromTriplets builds a compact form back from one; splitByMemory
// groups the entries of a table by storage block.
//
// A table is normalised when its entries ascend by (row, col, memory key by
// keyLess, index) and no two share all four; zero values are removed before
// entries are merged, so a zero in a normalised table is a merged sum.
#pragma once

#include <cstdint>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/Memory.h"

namespace kp {

struct LinearCoefEntry {
    int row = 0;
    int col = 0;
    Memory memory;
    int index = 0;
    double value = 0.0;
};

struct LinearCoefTable {
    // Appends the entry unless value == 0 (a NaN is appended).
    void addEntry(int row, int col, const Memory& memory, int index, double value);
    // Drops zero values, sorts and sums entries with equal positions.
    void normalize();

    std::vector<LinearCoefEntry> entries;
    int rows = 1;
    int cols = 1;
};

// The block of the constant part: value key 0, one element, no name.  Built
// on first use and kept for the life of the process.
const Memory& constantMemory();

// The receiver of a term's entries one by one (visitCoefEntries).
class CoefEntrySink {
  public:
    virtual ~CoefEntrySink() = default;
    // About n more entries follow.
    virtual void reserve(std::size_t n) { (void)n; }
    // One entry on the term's block (the constant block for a term without
    // variable); a value of 0 is passed on, where a table leaves it out.
    virtual void add(int row, int col, int index, double value) = 0;
};

// The entries LinTerm::appendCoefEntries appends, in the same order, handed
// to the sink instead, with no table and no Memory per entry.
void visitCoefEntries(const LinTerm& t, CoefEntrySink& sink);

struct MemoryCoefItem {
    int row = 0;
    int col = 0;
    int index = 0;
    double value = 0.0;
};

// The entries of one table on one storage block.
struct MemoryCoefBlock {
    // Scale 0 empties the block; otherwise zero items are dropped and items
    // of equal (row, col, index) summed, in (row, col, index) order.
    void normalize();
    // The block's memory is variable storage (type code 4-7 with an id).
    bool isOnVariable() const;
    // The form of the block: on a variable, one element-wise term per layer
    // (a layer holds at most one item per element); on any other block, one
    // constant matrix term.  An item outside rows x cols raises
    // kp::DimConsistentException.
    Linear toLinear() const;

    double scale = 1.0;
    Memory memory;
    int rows = 1;
    int cols = 1;
    std::vector<MemoryCoefItem> items;
};

// One normalised block per memory, in ascending key order.
std::vector<MemoryCoefBlock> splitByMemory(const LinearCoefTable& table);

// The storage indices of x's elements, column by column in logical order:
// element (r, c) of x is storage element [r + c * x.rows()] (a transposed
// view reads its stored element (j, i) as logical (i, j)).
std::vector<std::int64_t> logicalElementIndices(const Var& x);
// A form equal in value to the table.  A 1 x 1 table becomes one dense row
// times a column variable per memory (the constant part the constant);
// larger tables are rebuilt block by block.
Linear linearFromTriplets(const LinearCoefTable& table);

// The pieces of that rebuilding, for a caller that lays out the blocks of a
// table itself.  appendElementLayer appends the element-wise term of one
// layer of a variable block (what MemoryCoefBlock::toLinear appends per
// layer): element (r[k], c[k]) holds v[k] times storage element
// map[r[k] + c[k] * rows] of memory, the whole term times scale; map is
// rows x cols, column by column, 0 where the layer has no item.
// The second form takes the layer's coefficients as a rows x cols matrix.
// finishFromBlocks ends a form added up from `blocks` blocks of a
// rows x cols table, as linearFromTriplets does.
void appendElementLayer(const Memory& memory, double scale, int rows, int cols, const std::vector<int>& map,
                        const std::vector<int>& r, const std::vector<int>& c, const std::vector<double>& v,
                        Linear& out);
void appendElementLayer(const Memory& memory, double scale, int rows, int cols, const std::vector<int>& map,
                        const ValuePtr& C, Linear& out);
void finishFromBlocks(Linear& out, std::size_t blocks, int rows, int cols);

}  // namespace kp
