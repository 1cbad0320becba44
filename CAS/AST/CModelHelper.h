// Reading the caller's model back while the tree is built and evaluated:
// stored shapes and slices, the values of dense and sparse constants (whole
// or through a slice window), and views of variable storage.
//
// Everything goes through the exported interface on the model handle and
// the snapshot (CModelSnapshot.h).  A failed read raises
// kp::CPythonGetError; a window that does not fit raises
// kp::DimConsistentException.
//
// Value order: the exports hand dense values over row-major (the last
// dimension fastest).  The solver side stores a matrix column by column, and
// an n-dimensional block as row-major leading dimensions over column-major
// trailing 2-d matrices; readDenseValues converts to that layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Value.h"
#include "CAS/storage/Var.h"

namespace kp {

// The dims of a shape stored in the model.
std::vector<int> readShape(ApiModel* model, int shapeIndex);
// A slice stored in the model; the repeats are 1.
SliceRange readSlice(ApiModel* model, int sliceIndex);

// The values of dense constant `index` inside the window, row-major, with
// the window's dims.  Makes the entry's tensor handle on first use.
std::vector<double> readDenseWindow(ApiModel* model, CModelSnapshot& snapshot, int index, const SliceRange& range,
                                    std::vector<int>& dims);
// The values of dense constant `index` inside the window (the whole constant
// for an empty window) in storage layout: each trailing 2-d matrix column by
// column, leading dimensions row-major.  Works for any number of dims.
void readDenseValues(ApiModel* model, CModelSnapshot& snapshot, int index, const SliceRange& range,
                     std::vector<double>& values);
// The entries (row-major flat indices, values) of sparse constant `index`
// inside the window; indices relative to the window's shape.
void readSparseEntries(ApiModel* model, CModelSnapshot& snapshot, int index, const SliceRange& range,
                       std::vector<std::int64_t>& indices, std::vector<double>& values);

// Dense constant `index` inside the window as a dense matrix of the
// window's matrix shape, values in storage layout.
std::shared_ptr<Value> buildDenseConstant(ApiModel* model, int index, CModelSnapshot& snapshot,
                                          const SliceRange& range);
// Sparse constant `index` inside the window as a coordinate matrix of the
// window's matrix shape.
std::shared_ptr<Value> buildSparseConstant(ApiModel* model, int index, CModelSnapshot& snapshot,
                                           const SliceRange& range);

// Row-major values of a shape reordered into storage layout (see above).
std::vector<double> rowMajorToStorage(const std::vector<int>& dims, const std::vector<double>& values);

// A view of a variable's storage laid out with `shape`, restricted to the
// window.  The snapshot is not read.
Var buildSlicedVar(CModelSnapshot& snapshot, const Memory& memory, const std::vector<int>& shape,
                   const SliceRange& range);

// The calling thread's message text (empty at the thread's first call).
std::string& threadErrorText();

}  // namespace kp
