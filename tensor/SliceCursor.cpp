/*
 * Walks a slice like an odometer, last axis fastest, and maps each position to a linear index in
 * the source and in the result. The constructor settles starts, stops, steps and both sets of
 * strides; next() then moves by one position, while seekAfter() jumps to a place computed from an
 * index. gatherEntries() uses that jump to merge the slice with a sorted index list. The two index
 * methods are meaningful only after a move has returned true.
 */
#include "tensor/SliceCursor.h"

#include <algorithm>

#include "tensor/SparseTensor.h"

SliceCursor::SliceCursor(const TensorShape& shape, int n, const int* starts, const int* stops, const int* steps)
    : shape_(shape) {
    const int nd = shape.ndim();
    starts_.assign(static_cast<size_t>(nd), 0);
    stops_.resize(static_cast<size_t>(nd));
    steps_.assign(static_cast<size_t>(nd), 1);
    for (int k = 0; k < nd; ++k) stops_[k] = shape.dim(k);
    const int m = std::min(std::max(n, 0), nd);
    for (int k = 0; k < m; ++k) {
        if (starts) starts_[k] = starts[k];
        if (stops) stops_[k] = stops[k];
        if (steps) steps_[k] = steps[k];
        if (stops_[k] < 0) {
            stops_[k] = starts_[k] + 1;
            steps_[k] = 1;
        }
    }
    strides_.assign(static_cast<size_t>(nd), 0);
    resultStrides_.assign(static_cast<size_t>(nd), 0);
    shape.strides(strides_.data());
    uint64_t stride = 1;
    for (int k = nd - 1; k >= 0; --k) {
        stops_[k] = std::min<int64_t>(stops_[k], shape.dim(k));
        if (steps_[k] < 1) steps_[k] = 1;  // callers validate the slice first
        resultStrides_[k] = stride;
        // Rounds up so that a partial last step counts: start 0, stop 5, step 2 gives (5 + 1) / 2
        // = 3 positions, 0, 2 and 4.
        const int64_t extent =
            starts_[k] >= stops_[k] ? 0 : (stops_[k] - starts_[k] + steps_[k] - 1) / steps_[k];
        stride *= static_cast<uint64_t>(extent);
    }
}

bool SliceCursor::next() {
    const int nd = shape_.ndim();
    if (done_) return false;
    if (!started_) {
        started_ = true;
        current_ = starts_;
        for (int k = 0; k < nd; ++k)
            if (starts_[k] >= stops_[k]) {
                done_ = true;
                return false;
            }
        return true;
    }
    // An axis that runs out returns to its start and lets the next outer one move. With no axes,
    // the first call gives the single position and the second ends the walk here.
    for (int k = nd - 1; k >= 0; --k) {
        current_[k] += steps_[k];
        if (current_[k] < stops_[k]) return true;
        current_[k] = starts_[k];
    }
    done_ = true;
    return false;
}

uint64_t SliceCursor::sourceIndex() const {
    uint64_t s = 0;
    for (size_t k = 0; k < current_.size(); ++k) s += static_cast<uint64_t>(current_[k]) * strides_[k];
    return s;
}

uint64_t SliceCursor::resultIndex() const {
    uint64_t s = 0;
    for (size_t k = 0; k < current_.size(); ++k)
        s += static_cast<uint64_t>((current_[k] - starts_[k]) / steps_[k]) * resultStrides_[k];
    return s;
}

bool SliceCursor::seekAfter(uint64_t a) {
    const int nd = shape_.ndim();
    started_ = true;
    if (done_) return false;
    for (int k = 0; k < nd; ++k)
        if (shape_.dim(k) == 0 || starts_[k] >= stops_[k]) {
            done_ = true;
            return false;
        }
    if (nd == 0) {  // the single position has source index 0, never above a
        done_ = true;
        return false;
    }
    current_.resize(static_cast<size_t>(nd));
    bool carry = true;
    // Takes on each axis the smallest slice coordinate not below the wanted one. On a 4 x 5 shape
    // with starts 0, 1 and steps 2, 2, a = 3 is row 0, column 3; the next column would be 5, so
    // the column returns to 1 and the row moves to 2, which is source index 11.
    for (int k = nd - 1; k >= 0; --k) {
        const int64_t c = static_cast<int64_t>((a / strides_[k]) % static_cast<uint64_t>(shape_.dim(k)));
        const int64_t want = carry ? c + 1 : c;
        int64_t cand = starts_[k];
        if (want > starts_[k]) cand = starts_[k] + (want - starts_[k] + steps_[k] - 1) / steps_[k] * steps_[k];
        if (cand >= stops_[k]) {
            current_[k] = starts_[k];
            carry = true;  // no slice coordinate left on this axis: the next one out must move
        } else {
            current_[k] = cand;
            carry = false;
        }
        // Once an axis stands above a's coordinate, the inner axes no longer have to pass a and go
        // back to their starts.
        if (current_[k] > c)
            for (int j = k + 1; j < nd; ++j) current_[j] = starts_[j];
    }
    if (carry) {
        done_ = true;
        return false;
    }
    // The outermost coordinate of a is taken modulo its extent above; an
    // index beyond the shape has no position after it.
    if (a >= shape_.numel()) {
        done_ = true;
        return false;
    }
    return true;
}

// The walk moves the cursor, so counting first and writing afterwards takes a second cursor or a
// copy made before the first pass. The arrays of out must already have room.
uint64_t SliceCursor::gatherEntries(const uint64_t* indices, const double* values, uint64_t count, SparseTensor* out) {
    uint64_t found = 0;
    uint64_t r = 0;
    while (r < count) {
        const uint64_t a = sourceIndex();
        const uint64_t b = indices[r];
        if (a < b) {
            // Here b is at least 1, so b - 1 does not wrap, and the jump lands on the first
            // position at or after b.
            if (!seekAfter(b - 1)) break;
            continue;
        }
        // Move r to the first stored index not below a: a short probe, then
        // a binary search.
        int probe = 0;
        while (r < count && indices[r] < a && probe < 10) ++r, ++probe;
        if (r < count && indices[r] < a) r = static_cast<uint64_t>(std::lower_bound(indices + r, indices + count, a) - indices);
        if (r >= count) break;
        if (indices[r] == a) {
            if (values[r] != 0.0) {
                if (out) {
                    out->indices()[found] = resultIndex();
                    out->values()[found] = values[r];
                }
                ++found;
            }
            ++r;
            if (!seekAfter(a)) break;
        } else if (!seekAfter(indices[r] - 1)) {
            break;
        }
    }
    return found;
}
