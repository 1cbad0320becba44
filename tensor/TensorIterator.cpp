/*
 * Walks dense and sparse tensors in increasing linear index of a target shape and merges several
 * such walks into one. TensorIterator forwards to the walker that fits its tensor's storage;
 * BroadcastIterator first collects operands while growing a common shape, then advances one
 * TensorIterator per operand in step. setTarget restarts a walk, so it belongs before the first
 * next(), and value() may be read only after next() returned true.
 */
#include "tensor/TensorIterator.h"

#include <algorithm>

#include "tensor/Tensor.h"

// ---- DenseTensorIterator ----

DenseTensorIterator::DenseTensorIterator(const DenseTensor& tensor, bool onlyNonZeros)
    : tensor_(tensor), target_(tensor.shape()), count_(tensor.shape().numel()), onlyNonZeros_(onlyNonZeros) {}

bool DenseTensorIterator::setTarget(const TensorShape& target) {
    if (!tensor_.shape().canBroadcastTo(target)) return false;
    target_ = target;
    count_ = target.numel();
    current_ = -1;
    identity_ = target == tensor_.shape();
    return true;
}

uint64_t DenseTensorIterator::sourceIndex() const {
    const uint64_t t = static_cast<uint64_t>(current_);
    return identity_ ? t : tensor_.shape().sourceOffset(target_, t);
}

bool DenseTensorIterator::next() {
    // An exhausted walk stays at count_, so further calls keep returning false.
    if (current_ >= 0 && static_cast<uint64_t>(current_) >= count_) return false;
    ++current_;
    if (static_cast<uint64_t>(current_) >= count_) return false;
    if (onlyNonZeros_) {
        const double* d = tensor_.data();
        // NaN does not compare equal to 0 and is therefore visited.
        while (d[sourceIndex()] == 0.0) {
            ++current_;
            if (static_cast<uint64_t>(current_) >= count_) return false;
        }
    }
    return true;
}

double DenseTensorIterator::value() const { return tensor_.data()[sourceIndex()]; }

// ---- SparseTensorIterator ----
//
// The stored-entry walk yields every stored entry once per repetition along
// the broadcast axes (source extent 1, target extent larger), in increasing
// target index.  A block of entries sharing their coordinates on the axes in
// front of a broadcast axis is repeated along that axis by rewinding to the
// saved start of the block, once the next entry differs further out (or no
// entry follows).

SparseTensorIterator::SparseTensorIterator(const SparseTensor& tensor, bool onlyNonZeros)
    : tensor_(tensor), onlyNonZeros_(onlyNonZeros) {
    // The walk compares neighbouring entries and reports increasing indices, which needs sorted
    // storage.
    tensor_.sortIndices();
    setTarget(tensor.shape());
}

SparseTensorIterator::~SparseTensorIterator() = default;

bool SparseTensorIterator::setTarget(const TensorShape& target) {
    if (!tensor_.shape().canBroadcastTo(target)) return false;
    target_ = target;
    padded_ = tensor_.shape();
    padded_.padWithOnes(padded_.ndim() - target.ndim());
    const int n = target.ndim();
    targetStrides_.assign(static_cast<size_t>(n), 0);
    if (n) target_.strides(targetStrides_.data());
    repeats_.assign(static_cast<size_t>(n), 0);
    blockStarts_.assign(static_cast<size_t>(n), 0);
    count_ = target.numel();
    noRepeat_ = true;
    for (int i = 0; i < n; ++i)
        if (padded_[i] == 1 && target_[i] > 1) noRepeat_ = false;
    resetWalk();
    return true;
}

// repeats_[i] counts the repetitions still to come along axis i: source extent 1 against target
// extent 3 starts at 2, an axis that is not broadcast at 0.
void SparseTensorIterator::resetCounters(int fromAxis) {
    const int n = target_.ndim();
    for (int i = std::max(fromAxis, 0); i < n; ++i)
        repeats_[i] = (padded_[i] == 1 && target_[i] > 1) ? target_[i] - 1 : 0;
}

void SparseTensorIterator::resetWalk() {
    resetCounters(0);
    std::fill(blockStarts_.begin(), blockStarts_.end(), 0);
    stored_ = -1;
    storedIndex_ = -1;
    current_ = -1;
    hasEntry_ = false;
}

// Takes the innermost axis beyond the given one with repetitions left, uses one up, restarts the
// axes further in and rewinds stored_ to just before the block, since advanceStored increments it
// afterwards. Returns the first axis whose block start must be saved again, or -1 when the walk
// moves on to the next entry.
int SparseTensorIterator::repeatOrReset(int axis) {
    const int n = target_.ndim();
    for (int i = n - 1; i > axis; --i) {
        if (repeats_[i] > 0) {
            --repeats_[i];
            resetCounters(i + 1);
            stored_ = blockStarts_[i] - 1;
            return i + 1;
        }
    }
    resetCounters(axis < 0 ? 0 : axis);
    return -1;
}

void SparseTensorIterator::saveBlockStarts(int fromAxis, int64_t position) {
    const int n = target_.ndim();
    for (int i = std::max(fromAxis, 0); i < n; ++i) blockStarts_[i] = position;
}

// A broadcast axis takes its coordinate from the repeat counter, other axes from the source index.
// From shape 2x1 to 2x3, source index 1 with repeats_[1] = 1 gives coordinates 1 and 3 - 1 - 1 =
// 1, so target index 1 * 3 + 1 = 4.
uint64_t SparseTensorIterator::storedTargetIndex() const {
    const uint64_t source = tensor_.indexAt(static_cast<uint64_t>(stored_));
    uint64_t index = 0;
    uint64_t sourceStride = 1;
    for (int k = target_.ndim() - 1; k >= 0; --k) {
        const uint64_t se = static_cast<uint64_t>(padded_[k]);
        uint64_t coord;
        if (padded_[k] == 1 && target_[k] > 1) coord = static_cast<uint64_t>(target_[k] - 1 - repeats_[k]);
        else coord = se ? (source / sourceStride) % se : 0;
        index += coord * targetStrides_[k];
        sourceStride *= se;
    }
    return index;
}

bool SparseTensorIterator::advanceStored() {
    const int64_t nnz = static_cast<int64_t>(tensor_.nnz());
    // An empty target has no position to report, whatever is stored.
    if (count_ == 0 || stored_ >= nnz) {
        stored_ = nnz;
        return false;
    }
    if (noRepeat_) {
        // No broadcast axis: target indices are the stored indices.
        ++stored_;
        if (stored_ >= nnz) return false;
        storedIndex_ = static_cast<int64_t>(tensor_.indexAt(static_cast<uint64_t>(stored_)));
        return true;
    }
    if (stored_ >= 0) {
        // With a full 1x2 source broadcast to 2x2, entries 0 and 1 differ on axis 1, so the walk
        // goes straight on. After entry 1 none follows, a is -1, and the repetition left on axis 0
        // rewinds to entry 0, giving target indices 0, 1, 2, 3.
        const int a = stored_ + 1 < nnz
                          ? padded_.firstDifferingAxis(tensor_.indexAt(static_cast<uint64_t>(stored_)),
                                                       tensor_.indexAt(static_cast<uint64_t>(stored_ + 1)))
                          : -1;
        const int r = repeatOrReset(a);
        // After a rewind only the axes inside the repeated one get a new block start.
        saveBlockStarts(r >= 0 ? r : a, stored_ + 1);
    }
    ++stored_;
    if (stored_ >= nnz) return false;
    storedIndex_ = static_cast<int64_t>(storedTargetIndex());
    return true;
}

bool SparseTensorIterator::next() {
    if (onlyNonZeros_) {
        while (advanceStored())
            if (tensor_.valueAt(static_cast<uint64_t>(stored_)) != 0.0) return true;
        return false;
    }
    if (current_ >= 0 && static_cast<uint64_t>(current_) >= count_) return false;
    // While hasEntry_ holds, storedIndex_ is kept at the first stored position not before
    // current_, so value() tells a stored element from an implicit zero by one comparison.
    if (current_ < 0) hasEntry_ = advanceStored();
    ++current_;
    if (static_cast<uint64_t>(current_) >= count_) return false;
    while (hasEntry_ && storedIndex_ < current_) hasEntry_ = advanceStored();
    return true;
}

double SparseTensorIterator::value() const {
    if (onlyNonZeros_) return tensor_.valueAt(static_cast<uint64_t>(stored_));
    return (hasEntry_ && storedIndex_ == current_) ? tensor_.valueAt(static_cast<uint64_t>(stored_)) : 0.0;
}

// ---- TensorIterator ----

TensorIterator::TensorIterator(const Tensor& tensor, bool onlyNonZeros) : tensor_(tensor) {
    // Exactly one of dense_ and sparse_ is created, and the other methods choose by dense_.
    if (tensor.isDense()) dense_ = std::make_unique<DenseTensorIterator>(*tensor.dense(), onlyNonZeros);
    else sparse_ = std::make_unique<SparseTensorIterator>(*tensor.sparse(), onlyNonZeros);
}

TensorIterator::~TensorIterator() = default;

bool TensorIterator::setTarget(const TensorShape& target) {
    return dense_ ? dense_->setTarget(target) : sparse_->setTarget(target);
}

bool TensorIterator::next() { return dense_ ? dense_->next() : sparse_->next(); }

int64_t TensorIterator::index() const { return dense_ ? dense_->index() : sparse_->index(); }

double TensorIterator::value() const { return dense_ ? dense_->value() : sparse_->value(); }

// Needs a current element, so next() must have returned true before the first call, and s must not
// be 0. On true the iterator already stands on the first element of a later slice; false means the
// walk has ended, with the last slice still delivered. With s = 4, index 6 is local index 2 of
// slice 1.
bool TensorIterator::collectSlice(std::vector<uint64_t>& localIndices, std::vector<double>& values, uint64_t s,
                                  uint64_t& sliceNumber) {
    localIndices.clear();
    values.clear();
    uint64_t index = static_cast<uint64_t>(this->index());
    sliceNumber = index / s;
    localIndices.push_back(index % s);
    values.push_back(value());
    for (;;) {
        if (!next()) return false;
        index = static_cast<uint64_t>(this->index());
        if (index / s != sliceNumber) return true;
        localIndices.push_back(index % s);
        values.push_back(value());
    }
}

// ---- BroadcastIterator ----

bool BroadcastIterator::addOperand(const Tensor& tensor, bool onlyNonZeros) {
    // Broadcasting a copy leaves shape_ unchanged on a mismatch.
    TensorShape shape(shape_);
    if (!shape.broadcast(tensor.shape())) return false;
    shape_ = std::move(shape);
    // Only the address is kept, so the tensor must outlive every forEach call.
    operands_.push_back(&tensor);
    flags_.push_back(onlyNonZeros);
    return true;
}

// Merges the operands' walks: each round takes the smallest current index, hands fn one value per
// operand in the order added, and advances the operands standing there. With non-zeros of one
// operand at 0 and 3 and of another at 3, fn runs for 0 and 3, the second slot being 0 the first
// time. Returns false as soon as fn does.
bool BroadcastIterator::forEach(const Fn& fn) const {
    const size_t n = operands_.size();
    std::vector<std::unique_ptr<TensorIterator>> its;
    std::vector<bool> done(n, false);
    its.reserve(n);
    size_t remaining = 0;
    for (size_t i = 0; i < n; ++i) {
        its.push_back(std::make_unique<TensorIterator>(*operands_[i], flags_[i]));
        its[i]->setTarget(shape_);
        done[i] = !its[i]->next();
        if (!done[i]) ++remaining;
    }
    std::vector<double> slots(n, 0.0);
    while (remaining) {
        int64_t m = INT64_MAX;
        for (size_t i = 0; i < n; ++i)
            if (!done[i]) m = std::min(m, its[i]->index());
        for (size_t i = 0; i < n; ++i) {
            slots[i] = 0.0;
            if (!done[i] && its[i]->index() == m) {
                slots[i] = its[i]->value();
                if (!its[i]->next()) {
                    done[i] = true;
                    --remaining;
                }
            }
        }
        if (!fn(static_cast<uint64_t>(m), slots.data(), shape_)) return false;
    }
    return true;
}

// The callback gets user back unchanged as its first argument, and its false result ends the walk
// too.
bool BroadcastIterator::forEach(Callback callback, void* user) const {
    return forEach([&](uint64_t index, const double* values, const TensorShape& shape) {
        return callback(user, index, values, shape);
    });
}
