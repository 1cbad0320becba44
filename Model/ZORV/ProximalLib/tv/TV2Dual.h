// Proximal points of two-dimensional total variation on an M x N matrix
// (element (i, j) at i + M*j) by accelerated projected gradient on the dual,
// keeping the dual between calls:
//
//     x = argmin 1/2 ||x - y||^2 + lambda * TV(x)
//
// with one of two total variations, both built on the forward differences
// a(i, j) = x(i+1, j) - x(i, j) (down a column) and b(i, j) = x(i, j+1) -
// x(i, j) (along a row):
//  - anisotropic: the sum of |a| over i < M-1 and of |b| over j < N-1;
//  - isotropic: the sum of sqrt(a^2 + b^2) over the interior points
//    i < M-1, j < N-1 only (the points of the last row and column have no
//    term), 0 when M < 2 or N < 2.
//
// The dual holds one value per difference, bounded by lambda (a box for the
// anisotropic kind, a disc per point for the isotropic one), and x = y - D^T
// p.  Every call starts from the dual the previous call left, rescaled to
// the new lambda, and goes on with its momentum, so that a sequence of
// nearby problems (the steps of an outer splitting method) costs a few
// passes each, and capped calls on an input that has settled add up to
// one accelerated run.  An iteration is one sweep over the grid, two
// columns at a time; a check of the stopping rule rides on the same sweep.
//
// A call stops when the duality gap G certifies |x - x*| <= sqrt(2 G) <=
// tolerance (the problem is 1-strongly convex), when the distance x has
// still to go, estimated from its last two steps (each over two
// iterations) as from a sequence contracting by their ratio, is below the
// tolerance, or after maxIterations iterations.  The estimate is the rule
// a warm start meets: there the gap bound is pessimistic, since the gap of
// the previous dual grows with the first power of the input's change, not
// its square.  Tolerance 0 asks for the most accurate point: the estimate
// then has to fall below 1e-13 |y|.  x is always the primal point of a
// feasible dual.
#pragma once

#include <vector>

namespace kp {

enum class GridTv { Anisotropic, Isotropic };

class TV2DualSolver {
public:
    TV2DualSolver(int M, int N, GridTv kind);

    struct Outcome {
        int iterations = 0;
        double errorBound = 0.0;  // sqrt(2 * gap) at the returned point
    };
    // y and x hold M*N doubles each and may be the same array.
    Outcome solve(const double* y, double lambda, double* x, double tolerance, int maxIterations);
    // The next call starts from the zero dual.
    void forgetDual();

    int rows() const { return M_; }
    int cols() const { return N_; }

private:
    struct Gap {
        double gap = 0.0;
    };
    struct Sweep {
        double turn = 0.0;   // <q - n, n - p> of the step
        double moved = 0.0;  // |x(p) - previous check's point|
        Gap gap;             // at x(p)
    };
    Sweep sweep(const double* y, double lambda, double beta, bool step, double* out, bool measureMove);
    void loadQ(int j, double beta, double* qa, double* qb) const;
    void primalColumn(const double* y, const double* ua, const double* ub, const double* ubLeft, double* x) const;
    double stepColumn(int j, const double* qa, const double* qb, const double* xc, const double* xn, double lambda);
    void gapColumn(int j, const double* xc, const double* xn, double lambda, Gap& g) const;

    int M_, N_;
    GridTv kind_;
    double lastLambda_ = 0.0;
    double t_ = 1.0, beta_ = 0.0;  // momentum of the next step
    // Duals on the full grid (the current p, the previous o and the next
    // n); the entries without a difference stay 0.
    std::vector<double> p1_, p2_, o1_, o2_, n1_, n2_;
    // Two columns at a time of the extrapolated dual q, of x(q) and of x(p).
    std::vector<double> qa_, qb_, qaNext_, qbNext_, xq_, xqNext_, xp_, xpNext_;
    mutable std::vector<double> lengths_;  // one column of |D x(p)| for the gap
    std::vector<double> yCopy_;  // y when it shares the output array
};

// The total variation the solver minimises, at x (same layout).
double gridTvValue(const double* x, int M, int N, GridTv kind);

}  // namespace kp
