// What all built-in function kernels share: the tolerance cut-off, scalar
// results, zero results, the element kernel over broadcast operands, and
// applyToMatrices, which runs a one-matrix kernel slice by slice over the
// trailing two dimensions of a stacked argument.
//
// Kernel signature (an EvalFn of tensor/FunctionRegistry.h): the argument
// tensors in argument order and the handle that receives the result.  Every
// kernel first applies its own shape rule and returns the rule's code when
// it fails.  A kernel may swap an entry of the argument list while it runs
// and puts it back before returning; the argument tensors never change.
#pragma once

#include <cstdint>
#include <vector>

#include "tensor/Tensor.h"
#include "tensor/kernels/ShapeRules.h"

namespace kernels {

using ArgList = std::vector<Tensor*>;
using ShapeRule = int32_t (*)(const ShapeList& args, TensorShape& result);
using Kernel = int32_t (*)(ArgList& args, Tensor& result);

// The shapes of the arguments, in order.
ShapeList argumentShapes(const ArgList& args);

// A value whose magnitude is not above tensorEpsilon becomes exactly 0 (a NaN
// is kept).
double cutOff(double v);

// The scalar result: a dense tensor without dimensions holding v.
void setScalarResult(Tensor& result, double v);

// Zeros of `shape` in the storage form given: a zero-filled dense tensor or a
// sparse tensor without entries.
void setZeroResult(Tensor& result, const TensorShape& shape, bool dense);

// An element function of two or three operand values (one per operand in
// argument order); false when the position has no valid result.
using ElementKernelFn = bool (*)(double& out, const double* values);

// The common body of the element-wise kernels of two or three operands:
// walks the broadcast of the operands (each with its only-non-zeros flag),
// writes the function's value at every visited position and `fill` at every
// other one, dense when argument 0 is dense, sparse otherwise (a sparse
// result stores only values not equal to 0, in increasing index order).
// Returns OKAY, or ALGEBRAIC_ERROR when the function fails (result
// untouched).  The shape rule has been checked by the caller.
int32_t runElementKernel(const ArgList& args, Tensor& result, ElementKernelFn fn, const bool* onlyNonZeros,
                         double fill);

// Runs `matrixKernel` on every matrix over the last k dimensions of argument
// 0 (the other arguments are passed unchanged) and assembles the batch:
// position b of the result holds the kernel's value on slice b, or, for a
// sparse argument 0 without entries in that slice, its value on the all-zero
// matrix (evaluated once).  A stack without matrices (a leading extent 0)
// runs no kernel at all: the result is empty, dense when the per-matrix
// result is a scalar and else in argument 0's storage.  Returns the first
// non-zero code of the shape rule or of a kernel call; argument 0 is always
// put back.
int32_t applyToMatrices(ShapeRule shape, Kernel matrixKernel, ArgList& args, Tensor& result, int k = 2);

// The sorted entries of a sparse tensor (sorting in place first).
void sortEntries(const SparseTensor& t);

// The logical elements a sparse tensor stores: its entries in increasing
// index order with entries at one index summed.  A view of the tensor's own
// arrays when they are already so (the usual case), else a sorted copy; the
// tensor is never changed.  A sum may be 0; callers skip it as an implicit
// zero where that matters.
class CanonicalEntries {
public:
    explicit CanonicalEntries(const SparseTensor& s);
    uint64_t size() const { return count_; }
    uint64_t indexAt(uint64_t k) const { return indices_[k]; }
    double valueAt(uint64_t k) const { return values_[k]; }
    const double* values() const { return values_; }

private:
    const uint64_t* indices_ = nullptr;
    const double* values_ = nullptr;
    uint64_t count_ = 0;
    std::vector<uint64_t> ownIndices_;
    std::vector<double> ownValues_;
};

// A scalar argument read from a tensor (tv1d's and tv2d's p, vapnik's
// epsilon): its logical element 0 (for a sparse tensor the entries at index
// 0 summed, 0 without one).  False when the tensor has no elements.
bool scalarArgument(const Tensor& t, double& value);

}  // namespace kernels
