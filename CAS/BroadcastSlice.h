// Slice windows of n-dimensional entities and the shapes they select.
//
// A window holds per dimension a start, a stop, a step and a repeat count:
//  - indices start, start + step, ... below stop are selected;
//  - a negative stop drops the dimension: only index start is taken and the
//    dimension disappears from the result;
//  - the selection is tiled repeat times along the dimension (1: no tiling).
// A window with no dimensions selects the whole entity.  A window shorter
// than the shape applies to the leading dimensions; a longer one is aligned
// to the shape's last dimensions, its extra leading dimensions acting on
// implicit dimensions of size 1 (broadcasting).
//
// Number of indices of a kept dimension: ceil((stop - start) / step) for a
// positive step.  A dimension whose step is 0 selects nothing.
//
// Shapes are lists of extents, outermost first.
#pragma once

#include <string>
#include <vector>

#include "CAS/MatrixShape.h"

namespace kp {

// Lexicographic order of two lists of ints, a proper prefix first.
bool intVectorLess(const std::vector<int>& a, const std::vector<int>& b);

struct SliceRange {
    std::vector<int> start;
    std::vector<int> stop;
    std::vector<int> step;
    std::vector<int> repeat;

    // Number of dimensions: the length of start.
    int dims() const { return static_cast<int>(start.size()); }
    bool empty() const { return start.empty(); }
    // Appends one dimension.
    void push(int first, int last, int stride = 1, int times = 1);

    bool operator==(const SliceRange& o) const = default;
    // Lexicographic by start, then stop, step and repeat.
    bool operator<(const SliceRange& o) const;

    // "[d0, d1, ...]": each dimension is its start, then ":stop" (nothing
    // when stop is -1) for step 1 and repeat 1, else ":step", plus ":repeat"
    // when repeat is not 1.  Rows 0-2 and the single column 4 print as
    // [0:3, 4].
    std::string toString() const;

    // The window fitted to a shape: a longer window keeps its last
    // dimensions; dimensions of size 1 become (0, -1, 1, 1).
    SliceRange alignTo(const std::vector<int>& shape) const;
    // True when every start lies inside its dimension and every stop at most
    // at its end (dimensions of size 0 or 1 always fit).
    bool isWithin(const std::vector<int>& shape) const;
    // The matrix shape of the selected part (repeats are not counted).
    MatrixShape resultShape(const std::vector<int>& shape) const;
    // The window restricted to dimensions [first, last).
    SliceRange subSlice(int first, int last) const;
};

// The first two dimensions exchanged (repeats stay where they are).
SliceRange transposeSliceRange(const SliceRange& window);

// The n-dimensional shape of the selected part, repeats included.  Raises
// kp::DimConsistentException ("BroadcastSlice:<line>") for a kept dimension
// whose start is not below its stop, and for a broadcast dimension whose
// stop is above 1; on a two-dimensional shape with a two-dimensional window
// such a start gives an empty shape instead.
std::vector<int> broadcastSlice(const std::vector<int>& shape, const SliceRange& window);

// The window on an entity of the given shape that selects the part w of the
// part that s selected.
SliceRange composeSlices(const std::vector<int>& shape, const SliceRange& s, const SliceRange& w);

// The window on an operand of shape `own` broadcast over an entity of
// shape `shape` (axes aligned from the last, an extent 1 or a missing
// leading axis repeated) that reads what the part `window` of the entity
// reads of it: an aligned axis of the same extent takes the window's
// entry, a repeated one its one index (dropped).  An empty window, or an
// operand of the entity's own shape, keeps the window; an operand of more
// dimensions than the entity gets the window fitted by alignTo.
SliceRange broadcastOperandWindow(const std::vector<int>& shape, const SliceRange& window,
                                  const std::vector<int>& own);

// Of the matrix that `window` selects of `shape` (laid out as resultShape
// lays it out), whether an operand of shape `own` broadcast over `shape`
// varies down its rows and across its columns.  `known` is false when the
// selection does not lay out as one matrix (more than two axes of several
// indices) or the operand does not broadcast to the shape.
struct BroadcastAxes {
    bool rows = false;
    bool cols = false;
    bool known = true;
};
BroadcastAxes broadcastAxesOf(const std::vector<int>& shape, const SliceRange& window, const std::vector<int>& own);

// One window per 2-d matrix of the shape (leading indices in row-major
// order); a shape of at most two dimensions gives one empty window.
std::vector<SliceRange> matrixSlicesOf(const std::vector<int>& shape);

// Steps a single-element window (all stops -1) to the next element in
// row-major order.  Dimension 0 never wraps.  The window must have as many
// dimensions as the shape (otherwise it is left unchanged).
void advanceIndex(SliceRange& window, const std::vector<int>& shape);

}  // namespace kp
