// Views onto storage blocks.
//
// A view holds a copy of a storage block's identity, the storage elements it
// shows as a list of index ranges (in view order), and a stored
// viewRows x viewCols matrix laid over those elements column by column:
// stored element (i, j) is element number i + j * viewRows of the ranges.
// A transposition flag and a view kind (0 matrix, 1 row, 2 column) give the
// logical shape that callers see (rows(), cols()).
//
// Every selection builds a new view, handed out as std::shared_ptr<MemSet>.
// The selections of the virtual interface (element, row, col, ...) work on
// the stored matrix and ignore the flag and the kind; getAt, rowAt and colAt
// select in logical coordinates, test their bounds and raise
// std::runtime_error / std::out_of_range with the messages "MemSet::getAt:
// Invalid MemSet", "MemSet::getAt: Row index <i> out of bounds [0, <rows>)"
// and so on.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/Memory.h"
#include "CAS/storage/IndexRange.h"

namespace kp {

class MemSet : public DumpAble {
public:
    ~MemSet() override;

    // true when the ranges are exactly [0, memory.size).
    virtual bool isWhole() const = 0;
    // Begin of the first range; kMissingIndex for a view without ranges.
    virtual std::uint64_t firstIndex() const = 0;
    virtual std::shared_ptr<MemSet> clone() const = 0;
    // A valid block, at least one range, as many elements as the stored
    // shape holds, and every range inside the block.
    virtual bool isValid() const = 0;
    // The block's display name, followed by ".at([...])" unless the view is
    // the whole block.
    virtual std::ostream& printName(std::ostream& os) const = 0;
    // Same implementation and the same range list (memory and shape are not
    // compared).
    virtual bool equals(const MemSet& other) const = 0;
    virtual int viewRows() const = 0;
    virtual int viewCols() const = 0;

    // Selections on the stored matrix.  element, row, rowsAt and block raise
    // kp::OUT_BOUNDARY_Exception for a position outside the ranges; col,
    // rowRange, colRange and colsAt raise nothing (a position beyond the
    // ranges contributes no element, and the view is then not valid).
    virtual std::shared_ptr<MemSet> element(int i, int j) const = 0;
    virtual std::shared_ptr<MemSet> row(int i) const = 0;
    virtual std::shared_ptr<MemSet> col(int j) const = 0;
    virtual std::shared_ptr<MemSet> rowRange(int a, int b) const = 0;
    virtual std::shared_ptr<MemSet> colRange(int a, int b) const = 0;
    virtual std::shared_ptr<MemSet> rowsAt(const std::vector<int>& rowList) const = 0;
    virtual std::shared_ptr<MemSet> colsAt(const std::vector<int>& colList) const = 0;
    virtual std::shared_ptr<MemSet> block(int r0, int r1, int c0, int c1) const = 0;
    // A copy of the range list.
    virtual IndexRangeList ranges() const = 0;

    // Logical shape: the stored shape (swapped when transposed) for a matrix
    // view, 1 x (rows*cols) for a row view, (rows*cols) x 1 for a column view.
    int rows() const;
    int cols() const;

    // Bounds-tested selection in logical coordinates; the new view takes this
    // view's transposition flag and kind.
    std::shared_ptr<MemSet> getAt(int i, int j) const;
    std::shared_ptr<MemSet> rowAt(int i) const;
    std::shared_ptr<MemSet> colAt(int j) const;

    // Same block (by key), same logical shape, the same transposition unless
    // 1 x 1, and the same elements.
    bool sameElements(const MemSet& other) const;
    IndexRangeList normalizedRanges() const;
    // Binds the view to another block.  While the current block is valid the
    // new one must have the same size (else false, nothing changes).
    bool setMemory(const Memory& m);
    // Row <-> column view, or flips the flag of a matrix view; returns the
    // new kind or flag.
    int transpose();

    Memory memory;
    int viewClass;
    int transposed = 0;
    int viewKind = 0;

protected:
    MemSet(Memory m, int viewClass);
    MemSet(const MemSet&) = default;
    MemSet& operator=(const MemSet&) = default;
};

using MemSetPtr = std::shared_ptr<MemSet>;

// The logical view, the only implementation of MemSet (viewClass 3).
class MemLogicalVew : public MemSet {
public:
    static constexpr int kViewClass = 3;

    // Normalises the ranges (empty ones dropped, touching ones joined; order
    // kept, overlaps kept).  rows or cols 0 makes the stored shape 0 x 0.
    // Nothing is checked against the block; isValid() does that.
    MemLogicalVew(Memory m, IndexRangeList ranges, int rows, int cols);
    MemLogicalVew(Memory m, IndexRange range, int rows, int cols);
    // The whole block as one column: ranges {[0, size)} as given (not
    // normalised), size x 1.
    explicit MemLogicalVew(const Memory& m);
    MemLogicalVew(const MemLogicalVew&) = default;
    MemLogicalVew& operator=(const MemLogicalVew&) = default;
    ~MemLogicalVew() override;

    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
    bool isWhole() const override;
    std::uint64_t firstIndex() const override;
    std::shared_ptr<MemSet> clone() const override;
    bool isValid() const override;
    std::ostream& printName(std::ostream& os) const override;
    bool equals(const MemSet& other) const override;
    int viewRows() const override { return rowCount; }
    int viewCols() const override { return colCount; }
    std::shared_ptr<MemSet> element(int i, int j) const override;
    std::shared_ptr<MemSet> row(int i) const override;
    std::shared_ptr<MemSet> col(int j) const override;
    std::shared_ptr<MemSet> rowRange(int a, int b) const override;
    std::shared_ptr<MemSet> colRange(int a, int b) const override;
    std::shared_ptr<MemSet> rowsAt(const std::vector<int>& rowList) const override;
    std::shared_ptr<MemSet> colsAt(const std::vector<int>& colList) const override;
    std::shared_ptr<MemSet> block(int r0, int r1, int c0, int c1) const override;
    IndexRangeList ranges() const override { return rangeList; }

    // Storage index of stored element (i, j); kp::OUT_BOUNDARY_Exception
    // ("Memory:1216") when the position i + j * rows lies outside the ranges.
    std::uint64_t flatIndex(int i, int j) const;

    IndexRangeList rangeList;  // the storage elements, in view order
    int rowCount = 0;
    int colCount = 0;

private:
    std::shared_ptr<MemSet> makeView(IndexRangeList r, int rows, int cols) const;
};

}  // namespace kp
