/*
 * Computes reference solutions for total-variation denoising and deconvolution of row-major r by c
 * images, by first-order iterations run to tight tolerances. Denoising works on the dual problem:
 * a pair of difference fields is stepped, projected and turned back into an image until the
 * duality gap is small. Deconvolution alternates a gradient step on the blur residual with one
 * such denoising solve, and passes the same dual along so that each solve starts where the last
 * ended. The value p selects the penalty throughout: 1 sums absolute differences, anything else
 * sums the length of each pixel's difference pair.
 */
#include "ImagingReference.h"

#include <algorithm>
#include <cmath>

namespace imgref {

namespace {

// The dual of one denoising problem: one value per horizontal difference
// (h) and per vertical one (v), zero where the function has no term.
struct Dual {
    int r, c, p;
    Image h, v;
    Dual(int r, int c, int p) : r(r), c(c), p(p), h(std::size_t(r) * c, 0.0), v(std::size_t(r) * c, 0.0) {}

    // For p other than 1 a pixel has a term only when both its right and lower neighbours exist,
    // so the last row and column have none. This must match the cases in tvValue, or the gap no
    // longer measures the distance to the optimum.
    bool hasH(int i, int j) const { return j + 1 < c && (p == 1 || i + 1 < r); }
    bool hasV(int i, int j) const { return i + 1 < r && (p == 1 || j + 1 < c); }
};

// x = y - D^T (h, v).
Image primal(const Image& y, const Dual& d, const Image& h, const Image& v) {
    // The sum adds h and v at border pixels too, so entries without a term must already be zero,
    // which project ensures. Only the sizes are read from d; the fields are passed apart so that
    // the extrapolated point can be used as well.
    Image x = y;
    for (int i = 0; i < d.r; ++i)
        for (int j = 0; j < d.c; ++j) {
            const std::size_t k = std::size_t(i) * d.c + j;
            x[k] += h[k] + v[k];
            if (j > 0) x[k] -= h[k - 1];
            if (i > 0) x[k] -= v[k - d.c];
        }
    return x;
}

// Projection of (h, v) onto the dual set of radius lambda.
void project(Dual& d, Image& h, Image& v, double lambda) {
    for (int i = 0; i < d.r; ++i)
        for (int j = 0; j < d.c; ++j) {
            const std::size_t k = std::size_t(i) * d.c + j;
            if (!d.hasH(i, j)) h[k] = 0;
            if (!d.hasV(i, j)) v[k] = 0;
            if (d.p == 1) {
                h[k] = std::clamp(h[k], -lambda, lambda);
                v[k] = std::clamp(v[k], -lambda, lambda);
            } else {
                // The pair is shortened as one vector, keeping its direction: with lambda 1, (3,
                // 4) has length 5 and becomes (0.6, 0.8).
                const double n = std::hypot(h[k], v[k]);
                if (n > lambda) {
                    h[k] *= lambda / n;
                    v[k] *= lambda / n;
                }
            }
        }
}

// lambda tv(x) - <D x, (h, v)> at x = x(h, v).
double gap(const Image& x, const Dual& d, double lambda) {
    // For a dual inside the set this equals the primal objective minus the dual one, so it is
    // never negative in exact arithmetic and bounds how far x lies above the optimum.
    double dot = 0;
    for (int i = 0; i < d.r; ++i)
        for (int j = 0; j < d.c; ++j) {
            const std::size_t k = std::size_t(i) * d.c + j;
            if (d.hasH(i, j)) dot += d.h[k] * (x[k + 1] - x[k]);
            if (d.hasV(i, j)) dot += d.v[k] * (x[k + d.c] - x[k]);
        }
    return lambda * tvValue(x, d.r, d.c, d.p) - dot;
}

// Accelerated projected gradient from the dual d holds, restarted when the
// dual objective rises; stops when the gap is below tol (1 + value).
Denoised solveDual(const Image& y, Dual& d, double lambda, double tol, int maxIter = 2000000) {
    Image qh = d.h, qv = d.v;
    double t = 1, last = INFINITY;
    Image x;
    for (int it = 0; it < maxIter; ++it) {
        // The test also runs at pass 0, so a dual that is already good enough returns without a
        // step.
        if (it % 10 == 0) {
            x = primal(y, d, d.h, d.v);
            const double g = gap(x, d, lambda);
            if (g <= tol * (1 + denoiseObjective(x, y, d.r, d.c, d.p, lambda))) return {x, g};
        }
        const Image xq = primal(y, d, qh, qv);
        Image nh = qh, nv = qv;
        for (int i = 0; i < d.r; ++i)
            for (int j = 0; j < d.c; ++j) {
                const std::size_t k = std::size_t(i) * d.c + j;
                // The step 1/8 is the inverse of a bound on the squared norm of the difference
                // operator. Entries that have no term for this p may be changed here; project sets
                // them back to zero.
                if (j + 1 < d.c) nh[k] += (xq[k + 1] - xq[k]) / 8;
                if (i + 1 < d.r) nv[k] += (xq[k + d.c] - xq[k]) / 8;
            }
        project(d, nh, nv, lambda);
        // The dual objective 1/2 |x(p)|^2 decides the restart.
        const Image xn = primal(y, d, nh, nv);
        double f = 0;
        for (double e : xn) f += 0.5 * e * e;
        // From t = 1 the first beta is 0, t becomes about 1.618 and the next beta is about 0.28. A
        // rise resets both, so the next step starts from the plain iterate.
        const double tNext = f > last ? 1.0 : 0.5 * (1 + std::sqrt(1 + 4 * t * t));
        const double beta = f > last ? 0.0 : (t - 1) / tNext;
        for (std::size_t k = 0; k < nh.size(); ++k) {
            qh[k] = nh[k] + beta * (nh[k] - d.h[k]);
            qv[k] = nv[k] + beta * (nv[k] - d.v[k]);
        }
        // The swap must follow the extrapolation, which still needs the previous dual in d.
        d.h.swap(nh);
        d.v.swap(nv);
        t = tNext;
        last = f;
    }
    // At the pass limit the gap returned may exceed the tolerance.
    x = primal(y, d, d.h, d.v);
    return {x, gap(x, d, lambda)};
}

}  // namespace

// For the rows (0, 3) and (4, 0), p = 1 gives 3 + 4 + 3 + 4 = 14, while the other form counts only
// the first pixel, hypot(3, 4) = 5.
double tvValue(const Image& x, int r, int c, int p) {
    double s = 0;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            const std::size_t k = std::size_t(i) * c + j;
            if (p == 1) {
                if (j + 1 < c) s += std::fabs(x[k + 1] - x[k]);
                if (i + 1 < r) s += std::fabs(x[k + c] - x[k]);
            } else if (i + 1 < r && j + 1 < c) {
                s += std::hypot(x[k + 1] - x[k], x[k + c] - x[k]);
            }
        }
    return s;
}

Image convSame(const Image& x, int r, int c, const Image& k, int kside) {
    const int h = (kside - 1) / 2;
    Image out(x.size(), 0.0);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            for (int a = 0; a < kside; ++a)
                for (int b = 0; b < kside; ++b) {
                    // The kernel is applied flipped: for kside 3, a = 0 reads the row below and a
                    // = 2 the row above. Pixels outside the image count as zero.
                    const int si = i + h - a, sj = j + h - b;
                    if (si >= 0 && si < r && sj >= 0 && sj < c)
                        out[std::size_t(i) * c + j] += x[std::size_t(si) * c + sj] * k[std::size_t(a) * kside + b];
                }
    return out;
}

// Uses the same index pairs as convSame with reading and writing exchanged, so it is the exact
// transpose at the borders too, as the gradient in deconvolve requires.
Image convSameAdjoint(const Image& g, int r, int c, const Image& k, int kside) {
    const int h = (kside - 1) / 2;
    Image out(g.size(), 0.0);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            for (int a = 0; a < kside; ++a)
                for (int b = 0; b < kside; ++b) {
                    const int si = i + h - a, sj = j + h - b;
                    if (si >= 0 && si < r && sj >= 0 && sj < c)
                        out[std::size_t(si) * c + sj] += g[std::size_t(i) * c + j] * k[std::size_t(a) * kside + b];
                }
    return out;
}

double denoiseObjective(const Image& x, const Image& y, int r, int c, int p, double lambda) {
    double s = 0;
    for (std::size_t k = 0; k < x.size(); ++k) s += 0.5 * (x[k] - y[k]) * (x[k] - y[k]);
    return s + lambda * tvValue(x, r, c, p);
}

Denoised denoise(const Image& y, int r, int c, int p, double lambda) {
    Dual d(r, c, p);
    // The dual starts at zero, so the first candidate is y itself; with lambda 0 its gap is 0 and
    // it is returned at once.
    return solveDual(y, d, lambda, 1e-14);
}

double deconvolveObjective(const Image& x, const Image& b, int r, int c, const Image& k, int kside, int p,
                           double lambda) {
    const Image ax = convSame(x, r, c, k, kside);
    double s = 0;
    for (std::size_t e = 0; e < ax.size(); ++e) s += 0.5 * (ax[e] - b[e]) * (ax[e] - b[e]);
    return s + lambda * tvValue(x, r, c, p);
}

// Accelerated proximal gradient with step 1, restarted when the objective
// rises; the proximal step keeps its dual from one iteration to the next.
Image deconvolve(const Image& b, int r, int c, const Image& k, int kside, int p, double lambda) {
    // Declared outside the loop because solveDual leaves its final dual here for the next pass.
    Dual d(r, c, p);
    Image x(b.size(), 0.0), z = x;
    double t = 1, last = INFINITY;
    for (int it = 0; it < 5000; ++it) {
        Image res = convSame(z, r, c, k, kside);
        for (std::size_t e = 0; e < res.size(); ++e) res[e] -= b[e];
        const Image grad = convSameAdjoint(res, r, c, k, kside);
        Image v = z;
        // A step of 1 suits a kernel whose absolute entries sum to at most 1, since the blur then
        // cannot enlarge the norm.
        for (std::size_t e = 0; e < v.size(); ++e) v[e] -= grad[e];
        const Image next = solveDual(v, d, lambda, 1e-13, 20000).x;
        const double f = deconvolveObjective(next, b, r, c, k, kside, p, lambda);
        double move = 0;
        // Measured before x is overwritten; the largest change of a pixel decides the stop.
        for (std::size_t e = 0; e < next.size(); ++e) move = std::max(move, std::fabs(next[e] - x[e]));
        const double tNext = f > last ? 1.0 : 0.5 * (1 + std::sqrt(1 + 4 * t * t));
        const double beta = f > last ? 0.0 : (t - 1) / tNext;
        for (std::size_t e = 0; e < z.size(); ++e) z[e] = next[e] + beta * (next[e] - x[e]);
        x = next;
        t = tNext;
        last = f;
        if (move < 1e-10 && it > 10) break;
    }
    return x;
}

}  // namespace imgref
