// Reference optima of the imaging models for the whole-solve tests, written
// from the definitions of the tensor kernels on row-major images (element
// (i, j) of an r x c image at i*c + j) and independent of the library:
//  - tv2d(x, 1): every absolute difference of horizontal and vertical
//    neighbours; tv2d(x, 2): the gradient length at every point with a
//    right and a lower neighbour;
//  - conv2d(x, k, "same") for an odd square kernel: the centred window of
//    the full convolution, x taken as zero outside.
// The denoising reference is accelerated projected gradient on the dual,
// stopped by its own duality gap; deconvolution runs accelerated proximal
// gradient with that map as its proximal step.
#pragma once

#include <vector>

namespace imgref {

using Image = std::vector<double>;

double tvValue(const Image& x, int r, int c, int p);

// out = k * x ("same"), and its adjoint.
Image convSame(const Image& x, int r, int c, const Image& k, int kside);
Image convSameAdjoint(const Image& g, int r, int c, const Image& k, int kside);

// argmin 1/2 |x - y|^2 + lambda * tv2d(x, p), with the gap it ends on.
struct Denoised {
    Image x;
    double gap;
};
Denoised denoise(const Image& y, int r, int c, int p, double lambda);

// 1/2 |x - y|^2 + lambda tv2d(x, p).
double denoiseObjective(const Image& x, const Image& y, int r, int c, int p, double lambda);

// argmin 1/2 |conv(x) - b|^2 + lambda * tv2d(x, p) for a kernel whose
// absolute entries sum to at most 1 (so the gradient step 1 is safe).
Image deconvolve(const Image& b, int r, int c, const Image& k, int kside, int p, double lambda);
double deconvolveObjective(const Image& x, const Image& b, int r, int c, const Image& k, int kside, int p,
                           double lambda);

}  // namespace imgref
