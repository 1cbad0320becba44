// The result-shape rules of the built-in functions.
//
// Each rule is a ShapeFn (tensor/FunctionRegistry.h): argument shapes in
// argument order and the shape that receives the result; it returns OKAY,
// SHAPE_MISMATCHED or BAD_ARG_NUM.  Rules of functions with a fixed arity
// read exactly that many shapes (the caller guarantees the count); the
// variadic rules check it.  On failure the result shape is left unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "tensor/TensorShape.h"

namespace kernels {

using ShapeList = std::vector<const TensorShape*>;

// Generic rules.
int32_t sameShape(const ShapeList& args, TensorShape& result);        // shape of argument 0
int32_t broadcastShape(const ShapeList& args, TensorShape& result);   // broadcast of arguments 0 and 1
int32_t broadcastShape3(const ShapeList& args, TensorShape& result);  // broadcast of arguments 0, 1 and 2
int32_t scalarShape(const ShapeList& args, TensorShape& result);      // the shape without dimensions

// Norms: ord 1 and ord inf (also vapnik), ord 2, 'fro', 'nuc', default ord.
// Matrices reduce to a scalar, stacks of three or more dimensions to their
// leading extents.
int32_t normOneShape(const ShapeList& args, TensorShape& result);
int32_t normTwoShape(const ShapeList& args, TensorShape& result);
int32_t normFroShape(const ShapeList& args, TensorShape& result);
int32_t normNucShape(const ShapeList& args, TensorShape& result);
int32_t normDefaultShape(const ShapeList& args, TensorShape& result);
// vapnik: as ord 1, and its epsilon must have an element.
int32_t vapnikShape(const ShapeList& args, TensorShape& result);

// diag: a vector (or a row or column matrix) to a square matrix, a matrix to
// its diagonal; stacks of square matrices to stacks of diagonals.
int32_t diagShape(const ShapeList& args, TensorShape& result);
// trace: scalar up to two dimensions, else the leading extents.
int32_t traceShape(const ShapeList& args, TensorShape& result);
// log_det: square matrices (stacked or not) only.
int32_t logDetShape(const ShapeList& args, TensorShape& result);

// hstack and vstack: two or more arguments.
int32_t hstackShape(const ShapeList& args, TensorShape& result);
int32_t vstackShape(const ShapeList& args, TensorShape& result);

// conv2d and corr2d of a matrix x with a kernel matrix k.
int32_t convFullShape(const ShapeList& args, TensorShape& result);
int32_t convSameShape(const ShapeList& args, TensorShape& result);
int32_t convValidShape(const ShapeList& args, TensorShape& result);

// tv1d (x, w, p) and tv2d (x, p).  tv1d's w must have an element when x has
// a difference; tv2d's p must have an element.
int32_t tv1dShape(const ShapeList& args, TensorShape& result);
int32_t tv2dShape(const ShapeList& args, TensorShape& result);

}  // namespace kernels
