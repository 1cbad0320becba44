// kp::Var: a block of decision-variable elements.
//
// A variable is a rows x cols matrix whose elements are storage elements of
// one kp::Memory, selected by a view (kp::MemSet, concretely
// kp::MemLogicalVew) made of an ordered list of index ranges.  The variable
// owns its view: copying a variable clones the view, so in-place rewrites of
// one variable never reach another.  A variable without a view is empty.
//
// Variables are kept in ordered sets and maps by Var::operator< and in hash
// maps by hashVar (VarHash, std::hash<kp::Var>); the raw model and presolve
// rely on that exact order and on equal variables hashing equal.
//
// Order (this < other), first deciding step wins:
//   1. the storage keys (keyLess: type code, then id part);
//   2. the first storage index, unsigned;
//   3. the logical shape (rows, cols), lexicographic;
//   4. the normalised range lists, lexicographic on (begin, end) pairs; a
//      prefix orders first.
// The transposition flag takes no part: two views that differ only in it
// are equivalent in the order (and hash equal) but not equal (operator==).
//
// Empty variables: they read as the default storage block, the first index
// kMissingIndex, the shape 0 x 0 and no ranges, so they can be ordered,
// hashed and printed (they print nothing) without a view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/IdAble.h"
#include "CAS/MatrixShape.h"
#include "CAS/Memory.h"
#include "CAS/storage/IndexRange.h"
#include "CAS/storage/MemSet.h"

namespace kp {

// The whole-storage view of a block: a logical view (class code 3), plain and
// untransposed, with ranges {[0, size)} taken as they are (a block of 0
// elements keeps the empty range [0, 0)), size x 1.
std::shared_ptr<MemSet> makeWholeView(const Memory& m);

class Var : public DumpAble {
public:
    // Empty variable.
    Var();
    // Clones the other's view (an empty source gives an empty variable).
    Var(const Var& other);
    Var(Var&& other) noexcept;
    // The whole block: one range [0, size), size x 1.
    explicit Var(const Memory& m);
    // Ranges normalised; with n their total length: n == 0 gives an invalid
    // 0 x 0 variable over a new empty block (which takes a new id and is named
    // "_<id>"); exactly [0, size) gives the whole-block view; otherwise an
    // n x 1 view.
    Var(const Memory& m, IndexRangeList ranges);
    // A rows x cols view over the (normalised) ranges; rows or cols 0 gives a
    // 0 x 0 stored shape.  The length is not checked (validity reports it).
    Var(const Memory& m, IndexRangeList ranges, int rows, int cols);
    Var(const Memory& m, IndexRangeList ranges, const MatrixShape& shape);
    // The range [0, size) viewed as rows x cols.
    Var(const Memory& m, int rows, int cols);
    // A new block of rows * cols elements with this name (an empty name
    // becomes "$<id>" or "_<id>") and then the given key, viewed whole as
    // shape.rows x shape.cols.
    Var(valueKey key, std::string name, const MatrixShape& shape);
    // Adopts the view without copying it.
    explicit Var(std::shared_ptr<MemSet>&& adopted);

    Var& operator=(const Var& other);
    Var& operator=(Var&& other) noexcept;
    ~Var() override;

    // Writes the view's dump; an empty variable writes nothing.
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
    std::string toString() const;

    // Both have views, both are valid, and the views show the same elements
    // (MemSet::sameElements).  An invalid variable is not equal to itself.
    bool operator==(const Var& other) const;
    bool operator!=(const Var& other) const;
    bool operator<(const Var& other) const;

    // The view's block, or the process-wide default block (no storage) for
    // an empty variable.  Never fails.
    const Memory& memory() const;
    // A view whose block key has a variable type code (4-7) and an id, and
    // MemSet::isValid.
    bool hasValidView() const;
    bool isEmpty() const { return view == nullptr; }
    // Logical shape (0 x 0 when empty).
    int rows() const;
    int cols() const;
    MatrixShape shape() const { return MatrixShape(rows(), cols()); }
    // Begin of the first range; kMissingIndex when empty or without ranges.
    std::uint64_t firstIndex() const;
    // The normalised range list (empty when the variable is empty).
    IndexRangeList ranges() const;
    // Has a view and is 1 x 1.
    bool isScalar() const;
    // Valid, square, and element (i, j) and (j, i) are the same storage
    // element for every i, j.
    bool isSymmetric() const;

    // Every storage index of the normalised ranges in order (the
    // transposition flag is not applied).
    std::vector<std::int64_t> elementIndices() const;
    // values[k] for the variable's storage indices, in logical column-major
    // order.  A storage index beyond the vector raises std::out_of_range
    // ("Var::gatherValues: ...").
    std::vector<double> gatherValues(const std::vector<double>& values) const;
    // The intersection of the two normalised range lists when both are valid
    // and on the same block; otherwise empty.
    IndexRangeList commonRanges(const Var& other) const;

    // Column j, row i, element (i, j) in logical coordinates (MemSet::colAt,
    // rowAt, getAt and their messages).  An empty variable raises
    // std::runtime_error as an invalid view does.
    Var colAt(int j) const;
    Var rowAt(int i) const;
    Var getAt(int i, int j) const;

    // A variable over a new copy block: named after this block's display
    // name, rows * cols elements, copy flag set, key (index << 10) | 7,
    // viewed whole as this variable's rows x cols.
    Var makeCopyVar(int index) const;
    // Tiled to shape: a 1 x 1 variable repeats its element R * C times;
    // otherwise each column is repeated R / rows times down, and the column
    // block C / cols times across.  An empty or 0 x 0 variable comes back
    // unchanged.
    Var broadcastTo(const MatrixShape& shape) const;
    // In place: a valid size x 1 view of one range that is not a logical
    // view becomes the whole-block view (every view built here is logical,
    // so such views stay as they are).
    void normalizeView();
    // In place: a view with more than one logical column becomes a plain
    // (rows * cols) x 1 view of its elements in logical column-major order
    // (the normalised ranges as they are for an untransposed view; a
    // transposed one lists its stored rows one after the other).
    void flattenToColumn();

    std::shared_ptr<MemSet> view;
};

// Hash for hash maps keyed by variables: the block key, the first storage
// index and the logical shape (later ranges are ignored).  Equal variables
// hash equal.
std::uint64_t hashVar(const Var& v);

struct VarHash {
    std::size_t operator()(const Var& v) const { return static_cast<std::size_t>(hashVar(v)); }
};

// Variable-name check: "(...)" is valid whatever it holds; "$" followed by
// at least one letter, digit or underscore; otherwise a letter or underscore
// followed by letters, digits and underscores (ASCII only).  An empty name
// raises std::invalid_argument "isValidVariableName: Variable name cannot be
// empty".
bool isValidVariableName(const std::string& name);

// The largest / smallest id part (key >> 10) of the blocks of a set; an empty
// set raises std::invalid_argument ("maxIDValue: empty set", "minIDValue:
// empty set").
std::uint64_t maxIDValue(const std::set<Memory>& blocks);
std::uint64_t minIDValue(const std::set<Memory>& blocks);

}  // namespace kp

template <>
struct std::hash<kp::Var> {
    std::size_t operator()(const kp::Var& v) const { return static_cast<std::size_t>(kp::hashVar(v)); }
};
