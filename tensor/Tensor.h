// The tensor handle of the exported interface: exactly one of a dense or a
// sparse part.  Operations act on whichever part is set; results take the
// storage form of the (first) operand.
//
// Operations that can fail report through a TensorResult (an ok flag and a
// value); a fresh result has ok false and the default tensor (dense, no
// dimensions, one element 0.0), and a failing operation leaves it so.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tensor/DenseTensor.h"
#include "tensor/ElementFn.h"
#include "tensor/SparseTensor.h"
#include "tensor/TensorShape.h"

struct TensorResult;

class Tensor {
public:
    // Dense: no dimensions, one element 0.0.
    Tensor();
    explicit Tensor(DenseTensor&& dense);
    explicit Tensor(SparseTensor&& sparse);
    // Each part set in the source is moved into a new part here; the source
    // keeps its (now empty) part objects.
    Tensor(Tensor&& other);
    // Part by part: a part set in the source is moved in; a part absent in
    // the source is deleted here.
    Tensor& operator=(Tensor&& other) noexcept;
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;
    ~Tensor();

    // A deep copy of the same storage form (owned arrays).
    Tensor clone() const;

    // Moves the tensor in as the only part.
    void setDense(DenseTensor&& dense);
    void setSparse(SparseTensor&& sparse);
    // Converts in place: dense -> sparse (elements not 0), sparse -> dense.
    void toggleType();

    bool isDense() const { return dense_ != nullptr; }
    DenseTensor* dense() { return dense_.get(); }
    const DenseTensor* dense() const { return dense_.get(); }
    SparseTensor* sparse() { return sparse_.get(); }
    const SparseTensor* sparse() const { return sparse_.get(); }

    const TensorShape& shape() const;
    int ndim() const { return shape().ndim(); }
    const int* dims() const { return shape().data(); }
    int dim(int i) const { return shape().dim(i); }
    std::vector<int> dimsVector() const;
    bool isZeroDim() const { return ndim() == 0; }
    bool isVector() const { return ndim() == 1; }
    bool isMatrix() const { return ndim() == 2; }
    uint64_t numel() const { return shape().numel(); }
    // Dense: element 0; sparse: the first stored value, 0 without entries.
    double firstValue() const;
    // The element at linear index i (sparse: last stored entry wins, else 0).
    double elementAt(uint64_t i) const;
    // A handle borrowing this tensor's arrays under another shape of no
    // larger element count; this tensor must outlive the view.
    Tensor viewAs(const TensorShape& shape) const;

    // Element-wise functions (same storage; a sparse map stays sparse).
    TensorResult map(const ElementFn& fn) const;
    Tensor abs() const;
    Tensor exp() const;
    Tensor log() const;
    Tensor negLog() const;
    Tensor sqrt() const;
    Tensor reciprocal() const;
    Tensor negate() const;
    Tensor logistic() const;      // log(exp(x) + 1)
    Tensor xLogX() const;         // 0 for x <= 0, else x log x
    Tensor huber() const;         // a*a/2 for |x| < 1, else |x| - 1/2
    Tensor squaredHinge() const;  // max(1 - x, 0)^2

    // Reductions.  sum is 0 without dimensions; a dense sum counts its
    // elements in 64 bits.  trace is 0 unless the tensor is square 2-D.
    double sum() const;
    double trace() const;
    bool fold(const ElementFn& step, double& acc) const;
    // The number of entries sum() runs over.
    uint64_t entryCount() const;

    // Rearrangement (same storage).
    bool reshape(const TensorShape& shape);
    TensorResult slice(int n, const int* starts, const int* stops, const int* steps) const;
    Tensor transpose() const;
    void reverseElements();

    // Attribute tests, tolerant by tensorEpsilon.  Matrix attributes hold
    // for a stack of square matrices over the last two axes when they hold
    // for every slice.
    bool isNonneg() const;
    bool isNonpos() const;
    bool isZero() const;
    bool isSymmetric() const;
    bool isDiag() const;
    bool isIdentity() const;
    bool isScalarMatrix() const;
    bool isPSD() const;
    bool isNSD() const;

private:
    std::unique_ptr<DenseTensor> dense_;
    std::unique_ptr<SparseTensor> sparse_;
};

struct TensorResult {
    bool ok = false;
    Tensor value;

    TensorResult() = default;
    TensorResult(TensorResult&& other) = default;
    TensorResult& operator=(TensorResult&& other) = default;
};

// A dense handle over (ndim, dims) with data copied (copy true) or borrowed.
Tensor makeDenseTensor(int ndim, const int* dims, double* data, bool copy);
// A sparse handle over (ndim, dims) with nnz entries copied or borrowed.
// Neither checks its input; caller data goes through the checked builders.
Tensor makeSparseTensor(int ndim, const int* dims, uint64_t nnz, uint64_t* indices, double* values, bool copy);

// Checks of caller data, for the builders below and for the exports.
enum class TensorInputCheck {
    Ok,
    NullPointer,      // dims, values or indices missing where needed
    NegativeSize,     // negative ndim, extent or entry count
    TooManyElements,  // element count beyond int64
    IndexOutOfRange,  // a sparse index outside 0 .. numel-1
    RepeatedIndex,    // a sparse index given more than once
};
TensorInputCheck checkShapeInput(int ndim, const int* dims);
// Range first, then repeats: every index of caller sparse data addresses one
// element of the shape, and no element twice.  A repeated index is refused
// rather than merged, because the readings of such data disagree (a
// conversion to dense keeps the later entry, a sum adds both) and the
// kernels count one result entry per position.
TensorInputCheck checkSparseIndices(const TensorShape& shape, int64_t nnz, const int64_t* indices);
// True when some index occurs more than once among the nnz given.  One scan
// when they are strictly increasing, else a sorted copy.
bool hasRepeatedIndex(int64_t nnz, const int64_t* indices);

// Build owned copies of caller data after checking it; out is written only
// on Ok.
TensorInputCheck makeDenseFromCaller(Tensor& out, int ndim, const int* dims, const double* values);
TensorInputCheck makeSparseFromCaller(Tensor& out, int ndim, const int* dims, int64_t nnz,
                                      const int64_t* indices, const double* values);
