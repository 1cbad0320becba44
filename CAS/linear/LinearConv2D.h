// 2-D convolution and correlation of a matrix of linear forms with a
// constant kernel, and the shape rules of 4-D convolutions.
//
// Every element of the result is the convolution (or correlation) of the
// elements of X, X being surrounded by zeros: the operations spread each
// entry of X's coefficient table over the output positions it reaches, so
// zero products are never stored.  "valid" keeps the complete overlaps,
// "same" the window of X's shape, "full" every partial overlap.
//
// When the environment variable WEXLAN_CONV2D_DEBUG is set, the two
// valid-mode operations print "[conv2DValid] X=RxC K=krxkc" (or
// "[corr2DValid] ...") on standard output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CAS/Linear.h"

namespace trelm {
class Matrix;
}

namespace kp {

// A kernel larger than X in a valid-mode operation leaves no complete
// overlap and raises kp::DimConsistentException.
Linear conv2DSame(const Linear& X, const std::shared_ptr<trelm::Matrix>& K);
Linear conv2DValid(const Linear& X, const std::shared_ptr<trelm::Matrix>& K);
Linear conv2DFull(const Linear& X, const std::shared_ptr<trelm::Matrix>& K);
Linear corr2DSame(const Linear& X, const std::shared_ptr<trelm::Matrix>& K);
Linear corr2DValid(const Linear& X, const std::shared_ptr<trelm::Matrix>& K);
Linear corr2DFull(const Linear& X, const std::shared_ptr<trelm::Matrix>& K);

// {N, O, H', W'} for an input {N, C, H, W} and a kernel {O, C, kh, kw}
// (strides {sh, sw}); empty for shapes of fewer than four dimensions, an
// unknown mode ("valid", "same", "full") or a non-positive H' or W'.
std::vector<int> conv2DOutputShape(const std::vector<int>& input, const std::vector<int>& kernel,
                                   const std::string& mode, const std::vector<int>& strides);
std::vector<int> corr2DOutputShape(const std::vector<int>& input, const std::vector<int>& kernel,
                                   const std::string& mode, const std::vector<int>& strides);
// Four dimensions each, a known mode, equal channels and positive strides.
bool conv2DShapeValid(const std::vector<int>& input, const std::vector<int>& kernel, const std::string& mode,
                      const std::vector<int>& strides);
// The shape of joining the shapes along axis (negative counts from the
// end); empty when they cannot be joined.
std::vector<int> concatShape(const std::vector<std::vector<int>>& shapes, int axis);

}  // namespace kp
