// Quadratic terms scale * x^T C y between two variable blocks, the product
// record of a scalar quadratic expression, its expansion into quadratic terms
// plus a linear form, and the export of a term as entries of the model's
// quadratic matrix.
//
// The exported entries P of an expansion satisfy 1/2 z^T P z = c f^T g over
// the model's variable vector z: expandLinearProduct doubles every term's
// scale, and appendQTriplets splits each off-diagonal contribution evenly
// between its two symmetric positions.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/Value.h"
#include "CAS/storage/Var.h"
#include "CAS/storage/VarIndexMap.h"
#include "matrices/Matrix.h"

namespace kp {

struct QuadTerm {
    // scale * x^T C y with C = the value as a double matrix (none when it
    // yields no matrix); a constant 1 x 1 C becomes the scale instead.
    QuadTerm(const Var& x, const ValuePtr& coefficient, const Var& y);
    // s * sum_k x[k] y[k].
    QuadTerm(double s, const Var& x, const Var& y);

    // Appends the term's entries (row, col, value) at the positions the
    // layout gives the elements of x and y.  An element without a position
    // raises std::out_of_range.
    void appendQTriplets(const std::vector<MemoryRanges>& layout, std::vector<int>& rows, std::vector<int>& cols,
                         std::vector<double>& values) const;

    double scale = 1.0;
    std::shared_ptr<trelm::Matrix> coefficient;
    Var x;
    Var y;
};

// factor * (left^T right + linear); left^T right is 1 x 1.
struct LinearProduct {
    // factor *= s; a factor of exactly 0 empties the three forms.
    void scale(double s);

    double factor = 1.0;
    Linear left;
    Linear right;
    Linear linear;
};

struct QuadExpansion {
    std::vector<QuadTerm> terms;
    Linear linear;
};

QuadExpansion expandLinearProduct(const LinearProduct& product);

// Shapes {n} / {rows, cols}: C of n_x x n_y between column blocks, or of
// cols(x) x rows(y) between matrix blocks.  Any empty shape gives false.
bool quadCoefShapeMatches(const std::vector<int>& xShape, const std::vector<int>& coefShape,
                          const std::vector<int>& yShape);

// The quadratic model 1/2 x^T P x + q^T x + constant of one proximal
// function over its variable x; an empty q means no linear part.
struct QuadParts {
    std::shared_ptr<trelm::Matrix> P;
    std::vector<double> q;
    double constant = 0.0;
};

// The index of the first element of q that is not 0 (NaN counts, -0.0 does
// not); when there is none q is emptied and its former size returned.
std::size_t firstNonzeroOrClear(QuadParts& parts);

}  // namespace kp
