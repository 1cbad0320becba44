// The shape of a tensor of the exported interface: the number of dimensions
// and the extent of each, outermost first.
//
// Elements are laid out row-major (the last axis varies fastest).  Linear
// indices and element counts are unsigned 64-bit; extents, coordinates and
// axis numbers are 32-bit signed.  A shape without dimensions counts one
// element.
//
// The shape also hosts the index arithmetic every tensor operation shares:
// strides, NumPy-style broadcasting, the mapping of a broadcast position back
// to the element it reads, and the result shapes of matrix products and
// slices.  Operations returning bool leave the shape unchanged when they
// fail.
//
// Validity: a shape is sound when no extent is negative and its element count
// fits a signed 64-bit integer.  check() says which rule a shape breaks;
// numel() of an unsound shape is kInvalidCount, a count no allocation can
// satisfy, so it is never silently wrapped into a small one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class TensorShape {
public:
    enum class Check { Ok, NegativeExtent, TooManyElements };

    // numel() of a shape with a negative extent or more than INT64_MAX elements.
    static constexpr uint64_t kInvalidCount = UINT64_MAX;

    TensorShape() = default;
    // Copies n extents from dims (n below 0 counts as 0; dims may be null when n is 0).
    TensorShape(int n, const int* dims);
    explicit TensorShape(int d0);
    TensorShape(int d0, int d1);
    TensorShape(std::initializer_list<int> dims);

    TensorShape(const TensorShape& other);
    TensorShape& operator=(const TensorShape& other);
    // Takes the extents over; the source is left without dimensions.
    TensorShape(TensorShape&& other) noexcept;
    TensorShape& operator=(TensorShape&& other) noexcept;
    ~TensorShape() = default;

    int ndim() const { return ndim_; }
    int dim(int i) const { return dims_[i]; }
    int& operator[](int i) { return dims_[i]; }
    const int& operator[](int i) const { return dims_[i]; }
    const int* data() const { return dims_.get(); }
    const int* begin() const { return dims_.get(); }
    const int* end() const { return dims_.get() + ndim_; }

    // Product of the extents (1 without dimensions); kInvalidCount when unsound.
    uint64_t numel() const;
    Check check() const;
    bool isValid() const { return check() == Check::Ok; }
    // The same test on a caller's extents, before a shape is built.
    static Check checkDims(int n, const int* dims);

    bool isZeroDim() const { return ndim_ == 0; }
    bool isVector() const { return ndim_ == 1; }
    bool isMatrix() const { return ndim_ == 2; }

    bool operator==(const TensorShape& other) const;
    bool operator!=(const TensorShape& other) const { return !(*this == other); }

    // Writes ndim to *n and the extents to dims; either may be null.
    void exportTo(int* n, int* dims) const;
    // Writes the ndim row-major strides into out (nothing when ndim is 0).
    void strides(uint64_t* out) const;
    // Extents start .. end-1; the shape without dimensions when start >= end.
    TensorShape subShape(int start, int end) const;
    void reverse();
    // n > 0 appends n extents of 1, n < 0 prepends -n of them.
    void padWithOnes(int n);
    void appendDim(int d);
    void appendDims(int d0, int d1);

    // NumPy broadcast of this shape with other, in place: aligned at the
    // last axis, equal extents stay, an extent 1 takes the other's (so 0
    // with 0 or 1 gives 0), and any other pair fails (false, unchanged), as
    // does a negative extent in either.  0 with an extent above 1 fails.
    bool broadcast(const TensorShape& other);
    // This shape broadcasts to target without changing target.
    bool canBroadcastTo(const TensorShape& target) const;
    // The linear index of this (source) shape read by target index t of the
    // broadcast target shape; broadcast axes read coordinate 0.
    uint64_t sourceOffset(const TensorShape& target, uint64_t t) const;
    // Front-most axis whose coordinates differ between linear indices a and b;
    // ndim when all agree.
    int firstDifferingAxis(uint64_t a, uint64_t b) const;

    // Matrix-product shape of this (left) by rhs, NumPy matmul rules, in place.
    bool matmul(const TensorShape& rhs);
    // As matmul; also yields the broadcast batch shape followed by each
    // operand's last two extents (vectors promoted), the shapes at which the
    // product reads its operands.
    bool matmulWithOperands(const TensorShape& rhs, TensorShape& lhsOut, TensorShape& rhsOut);

    // Slices the first n axes with starts, stops and steps, in place.  A
    // negative stop drops the axis (selecting coordinate start, which must be
    // below the extent).  Fails on n outside 0..ndim, a negative start or a
    // step below 1.
    bool slice(int n, const int* starts, const int* stops, const int* steps);

    // "[2, 3]" ("[]" without dimensions).
    std::string toString() const;

private:
    void assign(int n, const int* dims);

    int ndim_ = 0;
    std::unique_ptr<int[]> dims_;
};
