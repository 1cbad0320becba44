// Constants of the caller's model as matrix values: the window of a dense
// constant as a dense matrix, of a sparse one as a coordinate matrix.
#include <cstdint>
#include <utility>
#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "matrices/COO.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"
#include "runtime/FreshArrays.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/CModelHelper";

}  // namespace

std::shared_ptr<Value> buildDenseConstant(ApiModel* model, int index, CModelSnapshot& snapshot,
                                          const SliceRange& range) {
    const std::vector<int> dims = snapshot.denseAt(index).dims;
    if (!range.isWithin(dims))
        ZORV_RAISE(DimConsistentException, kSource, 212,
                   "a slice reaches outside dense constant " + std::to_string(index) + " of the shape " +
                       plainShapeText(dims));
    std::vector<double> values;
    readDenseValues(model, snapshot, index, range.alignTo(dims), values);
    const MatrixShape shape = range.resultShape(dims);
    return std::make_shared<trelm::DenseMat<double>>(shape, std::move(values));
}

std::shared_ptr<Value> buildSparseConstant(ApiModel* model, int index, CModelSnapshot& snapshot,
                                           const SliceRange& range) {
    const std::vector<int> dims = snapshot.sparseAt(index).dims;
    if (!range.isWithin(dims))
        ZORV_RAISE(DimConsistentException, kSource, 232,
                   "a slice reaches outside sparse constant " + std::to_string(index) + " of the shape " +
                       plainShapeText(dims));
    std::vector<std::int64_t>& indices = snapshot.sparseIndexBuffer;
    std::vector<double>& values = snapshot.sparseValueBuffer;
    readSparseEntries(model, snapshot, index, range.alignTo(dims), indices, values);
    const MatrixShape shape = range.resultShape(dims);
    const auto cols = static_cast<std::uint64_t>(shape.cols > 0 ? shape.cols : 1);
    // The (value, col, row) records straight from the flat indices, in the
    // order read.  Entries mostly come row by row: the row is worked out
    // again only where the index leaves the row of the entry before.
    std::vector<trelm::SparseEntry> entries;
    reserveFresh(entries, indices.size());
    std::uint64_t rowStart = 0, rowEnd = 0, row = 0;
    for (size_t k = 0; k < indices.size(); ++k) {
        const auto flat = static_cast<std::uint64_t>(indices[k]);
        if (flat < rowStart || flat >= rowEnd) {
            row = flat / cols;
            rowStart = row * cols;
            rowEnd = rowStart + cols;
        }
        entries.push_back(trelm::SparseEntry{values[k], static_cast<int>(flat - rowStart), static_cast<int>(row)});
    }
    auto coo = std::make_shared<trelm::sparse::COO<double>>(std::move(entries));
    // The entries give the shape up to the last one stored; the window's
    // shape is what the value stands for.
    coo->growRows(shape.rows);
    coo->growCols(shape.cols);
    return coo;
}

}  // namespace kp
