// Walks the positions a slice selects from a shape, in increasing source
// linear index (which is also increasing result index).
#pragma once

#include <cstdint>
#include <vector>

#include "tensor/TensorShape.h"

class SparseTensor;

class SliceCursor {
public:
    // The first min(n, ndim) axes take start, stop and step from the arrays
    // (a null array keeps the defaults 0, extent, 1); a negative stop selects
    // the single index start.  Stops are lowered to the extents.  The shape
    // must outlive the cursor.
    SliceCursor(const TensorShape& shape, int n, const int* starts, const int* stops, const int* steps);
    SliceCursor(const SliceCursor& other) = default;
    ~SliceCursor() = default;

    // Steps to the next position (the first on the first call).
    bool next();
    uint64_t sourceIndex() const;
    uint64_t resultIndex() const;
    // Moves to the first position whose source index is greater than a.
    bool seekAfter(uint64_t a);
    // Counts the stored entries (sorted, walked in index order) that fall on
    // slice positions and are not 0; when out is given, writes them there as
    // (result index, value).  The cursor must stand on a position.
    uint64_t gatherEntries(const uint64_t* indices, const double* values, uint64_t count, SparseTensor* out);

private:
    const TensorShape& shape_;
    std::vector<int64_t> starts_, stops_, steps_;
    std::vector<int64_t> current_;
    std::vector<uint64_t> strides_, resultStrides_;
    bool started_ = false;
    bool done_ = false;
};
