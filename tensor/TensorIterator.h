// Cursors over the elements of tensor values.
//
// A TensorIterator walks one tensor, dense or sparse, over a target shape to
// which it broadcasts, in increasing target linear index.  In only-non-zeros
// mode it visits the positions whose source element is stored and not 0 (NaN
// counts as not 0; every dense element counts as stored); in all-positions
// mode it visits every position, yielding 0 where nothing is stored.  A
// sparse tensor is never expanded: its stored entries are walked and blocks
// of them repeated along broadcast axes.
//
// A BroadcastIterator walks several tensors jointly over the broadcast of
// their shapes and hands each merged position to a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tensor/TensorShape.h"

class Tensor;
class DenseTensor;
class SparseTensor;

class DenseTensorIterator {
public:
    DenseTensorIterator(const DenseTensor& tensor, bool onlyNonZeros);
    // False (unchanged) unless the tensor's shape broadcasts to target.
    bool setTarget(const TensorShape& target);
    bool next();
    int64_t index() const { return current_; }
    double value() const;

private:
    bool sourceIsTarget() const { return identity_; }
    uint64_t sourceIndex() const;

    const DenseTensor& tensor_;
    TensorShape target_;
    int64_t current_ = -1;
    uint64_t count_ = 0;
    bool onlyNonZeros_;
    bool identity_ = true;  // target equals the source shape: offsets are indices
};

class SparseTensorIterator {
public:
    // Sorts the tensor's entries (SparseTensor::sortIndices).
    SparseTensorIterator(const SparseTensor& tensor, bool onlyNonZeros);
    ~SparseTensorIterator();
    bool setTarget(const TensorShape& target);
    bool next();
    int64_t index() const { return onlyNonZeros_ ? storedIndex_ : current_; }
    double value() const;

private:
    void resetCounters(int fromAxis);
    void resetWalk();
    bool advanceStored();
    int repeatOrReset(int axis);
    void saveBlockStarts(int fromAxis, int64_t position);
    uint64_t storedTargetIndex() const;

    const SparseTensor& tensor_;
    TensorShape padded_;   // source shape padded with leading 1s to the target's ndim
    TensorShape target_;
    std::vector<uint64_t> targetStrides_;
    std::vector<int> repeats_;
    std::vector<int64_t> blockStarts_;
    int64_t stored_ = -1;
    int64_t storedIndex_ = -1;  // target index of the current stored entry
    int64_t current_ = -1;
    uint64_t count_ = 0;
    bool hasEntry_ = false;
    bool noRepeat_ = true;  // no broadcast axis: target indices are stored indices
    bool onlyNonZeros_;
};

class TensorIterator {
public:
    TensorIterator(const Tensor& tensor, bool onlyNonZeros);
    ~TensorIterator();
    TensorIterator(const TensorIterator&) = delete;
    TensorIterator& operator=(const TensorIterator&) = delete;

    bool setTarget(const TensorShape& target);
    // Advances; false when no position is left.  Call once before reading.
    bool next();
    int64_t index() const;
    double value() const;
    // From the current position, collects the positions of its slice of size
    // s (local index = index modulo s) into the two lists, and sets
    // sliceNumber = index / s.  Returns true when it stopped on the first
    // position of a later slice, false when the positions are exhausted.
    bool collectSlice(std::vector<uint64_t>& localIndices, std::vector<double>& values, uint64_t s,
                      uint64_t& sliceNumber);

private:
    const Tensor& tensor_;
    std::unique_ptr<DenseTensorIterator> dense_;
    std::unique_ptr<SparseTensorIterator> sparse_;
};

class BroadcastIterator {
public:
    // index: merged target linear index; values: one per operand in the
    // order added (0 for operands not visiting the position); returns false
    // to stop the walk.
    using Callback = bool (*)(void* user, uint64_t index, const double* values, const TensorShape& shape);
    using Fn = std::function<bool(uint64_t index, const double* values, const TensorShape& shape)>;

    BroadcastIterator() = default;
    // Broadcasts the shape with the operand's; false (nothing added) when
    // they do not broadcast.  The tensor must outlive the iterator.
    bool addOperand(const Tensor& tensor, bool onlyNonZeros);
    // Hands each position visited by any operand over once, in increasing
    // order; false when the callback stopped the walk.
    bool forEach(Callback callback, void* user) const;
    bool forEach(const Fn& fn) const;
    const TensorShape& shape() const { return shape_; }
    size_t operandCount() const { return operands_.size(); }

private:
    std::vector<const Tensor*> operands_;
    std::vector<bool> flags_;
    TensorShape shape_;
};
