// In-place dense updates B := a A + b B on a triangle, for an A of any class.
//
// The dense direct solver adds its Gram and identity terms into the upper
// triangle of its system matrix this way.  B must have at least A's rows and
// columns (kp::DimConsistentException otherwise); a tag in the lower set
// updates elements with row >= column, the upper set row <= column, any
// other tag every element.
#pragma once

#include "matrices/CSC.h"
#include "matrices/Dense.h"

namespace trelm {

void denseAxpby(double a, const Matrix& A, double b, DenseData& B, int tag);

// Compressed-column A: all of B scaled by b, then the entries of the
// triangle added.
void cscAxpbyKernel(double a, const sparse::CSC<float>& A, double b, Dense<float>& B, int tag);
void cscAxpbyKernel(double a, const sparse::CSC<float>& A, double b, Dense<double>& B, int tag);
void cscAxpbyKernel(double a, const sparse::CSC<double>& A, double b, Dense<float>& B, int tag);
void cscAxpbyKernel(double a, const sparse::CSC<double>& A, double b, Dense<double>& B, int tag);

// Dense A: of B's shape, only the triangle of B changes (a A + b B there);
// of another shape, all of B is scaled by b and the triangle of A's extent
// added into B's top-left corner.
void denseAxpbyKernel(double a, const Dense<float>& A, double b, Dense<float>& B, int tag);
void denseAxpbyKernel(double a, const Dense<float>& A, double b, Dense<double>& B, int tag);
void denseAxpbyKernel(double a, const Dense<double>& A, double b, Dense<float>& B, int tag);
void denseAxpbyKernel(double a, const Dense<double>& A, double b, Dense<double>& B, int tag);

}  // namespace trelm
