// Independent references for the TV and Lp routine tests: slow but simple
// solvers written from the definitions, and certificates (duality gaps
// recomputed from the data) that do not trust the routine under test.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tvtest {

using Vec = std::vector<double>;

Vec randomVector(int n, unsigned seed, double scale = 1.0);

// The Lp norm from its definition (p >= 1e6 means the max norm).
double normP(const Vec& v, double p);

// Euclidean projection of v onto {||z||_q <= r}: exact for q = 1 (bisection
// on the threshold), 2, infinity; nested bisection on the KKT conditions
// for other q.
Vec projectBall(const Vec& v, double q, double r);

// A dual problem min 1/2||y - A^T w||^2 over a product of balls, and the
// primal 1/2||x - y||^2 + penalty(A x) it comes from.
struct DualProblem {
    int dualSize;
    std::function<void(const Vec& w, Vec& out)> applyAT;  // out = A^T w
    std::function<void(const Vec& x, Vec& out)> applyA;   // out = A x
    std::function<Vec(const Vec& w)> project;             // onto the feasible set
    std::function<double(const Vec& x)> penalty;          // penalty(A x)
    double lipschitz;                                     // ||A A^T||
};

struct Reference {
    Vec x, w;
    double gap;  // primal minus dual at (x, w), w feasible
};

// Accelerated projected gradient with restart, until the gap is below
// tol * max(1, primal) or maxIter steps.
Reference solveDual(const Vec& y, const DualProblem& P, double tol, int maxIter);

// 1/2||x - y||^2 + penalty(x) minus the dual value at a feasible w.
double dualityGap(const Vec& y, const Vec& x, const DualProblem& P, const Vec& w);

// The 1-D TV problem: penalty lambda*||Dx||_p, or sum w_i |x_{i+1}-x_i|.
DualProblem tv1Problem(int n, double lambda, double p);
DualProblem tv1WeightedProblem(const Vec& weights);

// The certificate for a 1-D result x: the dual read off x (running sums of
// x - y), scaled into its ball, and the gap it gives.  Also returns how far
// the sum of x drifts from that of y.
struct Certificate {
    double gap;
    double dualExcess;  // ||w||_q / lambda - 1 before scaling (<= 0 when feasible)
    double meanDrift;
};
Certificate certifyTV1(const Vec& y, const Vec& x, double lambda, double p);
Certificate certifyTV1Weighted(const Vec& y, const Vec& x, const Vec& weights);

// Anisotropic 2-D TV on an M x N column-major image: penalty lambda times
// the sum over columns and rows of ||D line||_p.
DualProblem tv2Problem(int M, int N, double lambda, double p);

// Isotropic 2-D TV on an M x N column-major image: penalty lambda times the
// sum over i < M-1, j < N-1 of the length of (x(i+1,j) - x(i,j),
// x(i,j+1) - x(i,j)).
DualProblem tv2IsotropicProblem(int M, int N, double lambda);

double maxAbsDiff(const Vec& a, const Vec& b);

// Runs f with stdout captured and returns what it printed.
std::string capturedStdout(const std::function<void()>& f);

}  // namespace tvtest
