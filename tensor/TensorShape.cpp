/*
 * Holds the extents of a tensor and works out row-major strides, element counts, broadcasting,
 * matrix-product shapes and slices from them. Extents live in an owned array with the last axis
 * varying fastest, and a shape without axes has no array and counts one element. Operations that
 * can fail make their checks before changing the object, so a false return leaves it as it was.
 * Broadcasting lines axes up from the end, and the matrix-product rules reuse it for the batch
 * axes. Negative extents can be stored; checkDims reports them, and the broadcast and product
 * operations refuse them.
 */
#include "tensor/TensorShape.h"

#include <algorithm>
#include <cstring>

namespace {

bool anyNegative(const TensorShape& s) {
    for (int i = 0; i < s.ndim(); ++i)
        if (s.dim(i) < 0) return true;
    return false;
}

}  // namespace

TensorShape::TensorShape(int n, const int* dims) { assign(n, dims); }

TensorShape::TensorShape(int d0) { assign(1, &d0); }

TensorShape::TensorShape(int d0, int d1) {
    const int d[2] = {d0, d1};
    assign(2, d);
}

TensorShape::TensorShape(std::initializer_list<int> dims) {
    assign(static_cast<int>(dims.size()), dims.begin());
}

TensorShape::TensorShape(const TensorShape& other) { assign(other.ndim_, other.dims_.get()); }

TensorShape& TensorShape::operator=(const TensorShape& other) {
    if (this != &other) assign(other.ndim_, other.dims_.get());
    return *this;
}

TensorShape::TensorShape(TensorShape&& other) noexcept
    : ndim_(other.ndim_), dims_(std::move(other.dims_)) {
    // The source has lost its array, so its count must drop to 0 to match; it is then a valid
    // shape without axes.
    other.ndim_ = 0;
}

TensorShape& TensorShape::operator=(TensorShape&& other) noexcept {
    if (this != &other) {
        ndim_ = other.ndim_;
        dims_ = std::move(other.dims_);
        other.ndim_ = 0;
    }
    return *this;
}

// The new array is filled before the old one is released, so dims may point into this shape's own
// extents and a failed allocation changes nothing. A negative n is taken as 0, and a null dims
// gives n zero extents.
void TensorShape::assign(int n, const int* dims) {
    if (n < 0) n = 0;
    std::unique_ptr<int[]> fresh;
    if (n > 0) {
        fresh.reset(new int[n]);
        if (dims) std::memcpy(fresh.get(), dims, sizeof(int) * static_cast<size_t>(n));
        else std::fill(fresh.get(), fresh.get() + n, 0);
    }
    dims_ = std::move(fresh);
    ndim_ = n;
}

// A negative extent is reported even when another extent is 0, because that scan runs first.
TensorShape::Check TensorShape::checkDims(int n, const int* dims) {
    if (n <= 0) return Check::Ok;
    for (int i = 0; i < n; ++i)
        if (dims[i] < 0) return Check::NegativeExtent;
    // Any zero extent makes the count 0, whatever the others are.
    for (int i = 0; i < n; ++i)
        if (dims[i] == 0) return Check::Ok;
    uint64_t count = 1;
    for (int i = 0; i < n; ++i) {
        const uint64_t e = static_cast<uint64_t>(dims[i]);
        // Dividing the limit avoids computing an overflowing product, and e is not 0 here because
        // zero extents have already returned. Two extents of 2147483647 pass, at about 4.6e18
        // elements; a third is refused.
        if (count > static_cast<uint64_t>(INT64_MAX) / e) return Check::TooManyElements;
        count *= e;
    }
    return Check::Ok;
}

TensorShape::Check TensorShape::check() const { return checkDims(ndim_, dims_.get()); }

uint64_t TensorShape::numel() const {
    if (ndim_ <= 0) return 1;
    if (check() != Check::Ok) return kInvalidCount;
    uint64_t count = 1;
    // Cannot overflow, since check() has already limited the product to INT64_MAX.
    for (int i = 0; i < ndim_; ++i) count *= static_cast<uint64_t>(dims_[i]);
    return count;
}

bool TensorShape::operator==(const TensorShape& other) const {
    if (ndim_ != other.ndim_) return false;
    for (int i = 0; i < ndim_; ++i)
        if (dims_[i] != other.dims_[i]) return false;
    return true;
}

void TensorShape::exportTo(int* n, int* dims) const {
    if (n) *n = ndim_;
    if (dims && ndim_ > 0) std::memcpy(dims, dims_.get(), sizeof(int) * static_cast<size_t>(ndim_));
}

// out needs room for ndim_ values. [2, 3, 4] gives 12, 4, 1; an extent of 0 makes the strides of
// all axes before it 0.
void TensorShape::strides(uint64_t* out) const {
    if (ndim_ <= 0) return;
    uint64_t s = 1;
    for (int k = ndim_ - 1; k >= 0; --k) {
        out[k] = s;
        s *= static_cast<uint64_t>(dims_[k]);
    }
}

// Takes axes start up to but not including end, clamped to the existing ones. An empty range gives
// a shape without axes, which is how a plain matrix gets its empty batch shape.
TensorShape TensorShape::subShape(int start, int end) const {
    start = std::max(start, 0);
    end = std::min(end, ndim_);
    if (start >= end) return TensorShape();
    return TensorShape(end - start, dims_.get() + start);
}

void TensorShape::reverse() { std::reverse(dims_.get(), dims_.get() + ndim_); }

// A positive n adds the ones behind the existing axes, a negative n in front of them. The array is
// first filled with ones and the old extents are then copied over their place.
void TensorShape::padWithOnes(int n) {
    if (n == 0) return;
    const int pad = n > 0 ? n : -n;
    std::unique_ptr<int[]> fresh(new int[ndim_ + pad]);
    const int offset = n > 0 ? 0 : pad;
    std::fill(fresh.get(), fresh.get() + ndim_ + pad, 1);
    if (ndim_ > 0) std::memcpy(fresh.get() + offset, dims_.get(), sizeof(int) * static_cast<size_t>(ndim_));
    dims_ = std::move(fresh);
    ndim_ += pad;
}

void TensorShape::appendDim(int d) {
    padWithOnes(1);
    dims_[ndim_ - 1] = d;
}

void TensorShape::appendDims(int d0, int d1) {
    padWithOnes(2);
    dims_[ndim_ - 2] = d0;
    dims_[ndim_ - 1] = d1;
}

// Widens this shape to the common one: [3, 1] with [2, 1, 4] gives [2, 3, 4]. The result is built
// in a separate array, so a mismatch found half way leaves this shape unchanged.
bool TensorShape::broadcast(const TensorShape& other) {
    if (anyNegative(*this) || anyNegative(other)) return false;
    const int n = std::max(ndim_, other.ndim_);
    if (n == 0) return true;
    std::unique_ptr<int[]> result(new int[n]);
    for (int k = 0; k < n; ++k) {  // k positions from the end
        const int a = k < ndim_ ? dims_[ndim_ - 1 - k] : 1;
        const int b = k < other.ndim_ ? other.dims_[other.ndim_ - 1 - k] : 1;
        if (a != b && a != 1 && b != 1) return false;
        // An extent 1 stretches to the other, also to 0: (1, 0) gives 0.
        result[n - 1 - k] = a == 1 ? b : a;
    }
    dims_ = std::move(result);
    ndim_ = n;
    return true;
}

// Unlike broadcast, only this shape may stretch: [3, 1] fits [2, 3, 4], but [2] does not fit [1].
bool TensorShape::canBroadcastTo(const TensorShape& target) const {
    if (ndim_ > target.ndim_) return false;
    if (anyNegative(*this) || anyNegative(target)) return false;
    for (int k = 0; k < ndim_; ++k) {
        const int a = dims_[ndim_ - 1 - k];
        const int b = target.dims_[target.ndim_ - 1 - k];
        if (a != b && a != 1) return false;
    }
    return true;
}

// Maps a linear index of target to the index of the source element shown there; the source must
// broadcast to target. For source [3, 1], target [2, 3, 4] and t = 18, which is (1, 1, 2), the
// last coordinate falls on a stretched axis, the middle one adds 1, and the leading axis has no
// source counterpart, so the offset is 1.
uint64_t TensorShape::sourceOffset(const TensorShape& target, uint64_t t) const {
    uint64_t offset = 0;
    uint64_t targetStride = 1;
    uint64_t sourceStride = 1;
    const int n = std::min(ndim_, target.ndim_);
    for (int k = 0; k < n; ++k) {
        const uint64_t te = static_cast<uint64_t>(target.dims_[target.ndim_ - 1 - k]);
        const uint64_t span = targetStride * te;
        // Once a target extent is 0, span stays 0 for the remaining axes, and this test prevents a
        // division by 0.
        const uint64_t coord = span ? (t % span) / targetStride : 0;
        const uint64_t se = static_cast<uint64_t>(dims_[ndim_ - 1 - k]);
        // On an axis stretched from extent 1, coordinates of 1 and above fail the test and reuse
        // the single element.
        if (coord < se) offset += coord * sourceStride;
        sourceStride *= se;
        targetStride = span;
    }
    return offset;
}

// Scans from the last axis to the first and overwrites the answer, so the leading difference wins.
// In [2, 3, 4], positions 5 and 9 are (0, 1, 1) and (0, 2, 1), which gives axis 1. Equal positions
// give ndim_.
int TensorShape::firstDifferingAxis(uint64_t a, uint64_t b) const {
    int first = ndim_;
    uint64_t stride = 1;
    for (int k = ndim_ - 1; k >= 0; --k) {
        const uint64_t span = stride * static_cast<uint64_t>(dims_[k]);
        if (span == 0) break;  // an empty shape holds no two positions to compare
        if ((a % span) / stride != (b % span) / stride) first = k;
        stride = span;
    }
    return first;
}

// Turns this shape into the product's shape and returns both operand shapes with the common batch
// axes. [2, 3] times [5, 3, 4] gives [5, 2, 4], with lhsOut [5, 2, 3] and rhsOut [5, 3, 4]. On
// failure neither this shape nor the outputs are touched.
bool TensorShape::matmulWithOperands(const TensorShape& rhs, TensorShape& lhsOut, TensorShape& rhsOut) {
    if (ndim_ == 0 || rhs.ndim_ == 0) return false;
    if (anyNegative(*this) || anyNegative(rhs)) return false;
    TensorShape a(*this), b(rhs);
    const bool aPromoted = a.ndim_ == 1;
    const bool bPromoted = b.ndim_ == 1;
    if (aPromoted) a = TensorShape(1, a.dims_[0]);
    if (bPromoted) b = TensorShape(b.dims_[0], 1);
    TensorShape batch = a.subShape(0, a.ndim_ - 2);
    if (!batch.broadcast(b.subShape(0, b.ndim_ - 2))) return false;
    const int aRows = a.dims_[a.ndim_ - 2], aCols = a.dims_[a.ndim_ - 1];
    const int bRows = b.dims_[b.ndim_ - 2], bCols = b.dims_[b.ndim_ - 1];
    if (bRows != aCols) return false;

    TensorShape result(batch);
    // The axis added to a promoted vector does not appear in the result: [3] times [3, 4] gives
    // [4], and [3] times [3] gives a shape without axes.
    if (!aPromoted) result.appendDim(aRows);
    if (!bPromoted) result.appendDim(bCols);
    TensorShape lhs(batch), rhsShape(batch);
    lhs.appendDims(aRows, aCols);
    rhsShape.appendDims(bRows, bCols);

    *this = std::move(result);
    lhsOut = std::move(lhs);
    rhsOut = std::move(rhsShape);
    return true;
}

bool TensorShape::matmul(const TensorShape& rhs) {
    TensorShape lhsOut, rhsOut;
    return matmulWithOperands(rhs, lhsOut, rhsOut);
}

// Slices the first n axes and keeps the rest whole. A negative stop drops its axis, and a stop
// beyond the extent is cut back to it.
bool TensorShape::slice(int n, const int* starts, const int* stops, const int* steps) {
    if (n < 0 || n > ndim_) return false;
    if (n == 0) return true;
    // Check every axis first, so a failing slice leaves the shape unchanged.
    for (int j = 0; j < n; ++j) {
        if (starts[j] < 0 || steps[j] < 1) return false;
        // A dropped axis selects coordinate start, which must exist.
        if (stops[j] < 0 && starts[j] >= dims_[j]) return false;
    }
    // Extents are compacted in place. kept never runs ahead of j, so no extent is overwritten
    // before it has been read.
    int kept = 0;
    for (int j = 0; j < n; ++j) {
        const int start = starts[j], stop = stops[j], step = steps[j];
        const int extent = dims_[j];
        if (stop < 0) continue;
        const int64_t limit = std::min(extent, stop);
        // Rounds up, so a last partial step still counts: extent 10, start 1, stop 8 and step 3
        // give (7 + 2) / 3 = 3, for coordinates 1, 4 and 7. The 64-bit limit keeps the sum from
        // overflowing with a large step.
        const int64_t count = start >= limit ? 0 : (limit - start + step - 1) / step;
        dims_[kept++] = static_cast<int>(count);
    }
    for (int j = n; j < ndim_; ++j) dims_[kept++] = dims_[j];
    ndim_ = kept;
    // Restores the rule that a shape without axes has no array. Otherwise the array keeps its old
    // length, and only its first ndim_ extents count.
    if (ndim_ == 0) dims_.reset();
    return true;
}

std::string TensorShape::toString() const {
    std::string s = "[";
    for (int i = 0; i < ndim_; ++i) {
        if (i) s += ", ";
        s += std::to_string(dims_[i]);
    }
    return s + "]";
}
