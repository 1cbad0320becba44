// The non-zero entries of a coupling matrix, read without a copy where the
// matrix can be read in place.
//
// The set-up reads each coupling E several times (row counts for the Gram
// bounds, the rows of the quasi-definite form, column sums of squares).  A
// dense E is read straight from its column-major array; any other matrix
// through its compressed columns (in place where it is stored as such).  A dense coupling can hold many millions
// of elements, so the walk looks at the call's deadline between chunks of
// columns and raises kp::TimeLimitReached once it has passed.
#pragma once

#include <cstdint>
#include <vector>

#include "matrices/CSC.h"
#include "matrices/DenseData.h"
#include "matrices/Matrix.h"
#include "runtime/CallDeadline.h"

namespace QP {

// Elements read between two looks at the call's deadline.
inline constexpr std::int64_t kEntriesPerDeadlineCheck = std::int64_t{1} << 18;

// Counts the elements a walk has read and looks at the call's deadline
// after every kEntriesPerDeadlineCheck of them.
class DeadlinePoll {
  public:
    explicit DeadlinePoll(const char* where) : where_(where) {}
    void advance(std::int64_t elements) {
        read_ += elements;
        if (read_ < kEntriesPerDeadlineCheck) return;
        read_ = 0;
        kp::checkCallDeadline(where_);
    }

  private:
    const char* where_;
    std::int64_t read_ = 0;
};

// Whether E is a dense matrix, whose elements are read in place (all of its
// grid, as its compressed columns of the general triangle list them).
bool readsDenseInPlace(const trelm::Matrix& E);

// For a coordinate matrix: its entries as (cols, rows, values), by columns
// ascending and rows ascending in each column, equal positions added up;
// false (nothing read) for any other matrix.  A row of a coupling over a
// long variable holds a few entries, and its compressed columns would cost
// one start per column of the variable.
bool sortedCoordinateEntries(const trelm::Matrix& E, std::vector<int>& cols, std::vector<int>& rows,
                             std::vector<double>& values);

// Calls visit(row, col, value) for every element of E other than 0, by
// columns ascending and rows ascending in each column.
template <class Visit>
void forEachNonZero(const trelm::Matrix& E, Visit visit) {
    DeadlinePoll poll("while setting up the linear system");
    if (readsDenseInPlace(E)) {
        const auto& D = static_cast<const trelm::DenseData&>(E);
        for (int j = 0; j < D.cols; ++j) {
            const std::int64_t first = static_cast<std::int64_t>(j) * D.ld;
            if (D.isDouble()) {
                const double* col = D.doubleData() + first;
                for (int i = 0; i < D.rows; ++i)
                    if (col[i] != 0.0) visit(i, j, col[i]);
            } else {
                const float* col = D.floatData() + first;
                for (int i = 0; i < D.rows; ++i)
                    if (col[i] != 0.0f) visit(i, j, static_cast<double>(col[i]));
            }
            poll.advance(D.rows);
        }
        return;
    }
    if (const auto* C = dynamic_cast<const trelm::sparse::CSCData*>(&E)) {
        // Compressed columns are read where they lie, in the order (and
        // with the zeros left out) their copy would list them.
        const int* starts = C->colPtr();
        const int* rows = C->rowIdx();
        const double* doubles = C->isDouble() ? C->doubleValues() : nullptr;
        const float* floats = C->isDouble() ? nullptr : C->floatValues();
        for (int j = 0; j < E.cols; ++j) {
            for (int k = starts[j]; k < starts[j + 1]; ++k) {
                const double v = doubles ? doubles[k] : static_cast<double>(floats[k]);
                if (v != 0.0) visit(rows[k], j, v);
            }
            poll.advance(starts[j + 1] - starts[j]);
        }
        return;
    }
    std::vector<int> starts, rows;
    std::vector<double> values;
    if (sortedCoordinateEntries(E, starts, rows, values)) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (values[k] != 0.0) visit(rows[k], starts[k], values[k]);
            poll.advance(1);
        }
        return;
    }
    E.toCSC(starts, rows, values, trelm::kGeneralTag);
    for (int j = 0; j < E.cols && j + 1 < static_cast<int>(starts.size()); ++j) {
        for (int k = starts[j]; k < starts[j + 1]; ++k)
            if (values[k] != 0.0) visit(rows[k], j, values[k]);
        poll.advance(starts[j + 1] - starts[j]);
    }
}

}  // namespace QP
