// Interval bounds of the function kinds that look at a whole argument:
// norms and norm balls, the second-order cone, rank, trace, log-determinant,
// the semidefinite indicator, the quadratic form, the Vapnik loss, the
// Kullback-Leibler divergence and the diagonal.
//
// Norms of matrices are read two ways in this library (the tensor kernel
// takes induced norms, the solver entry-wise ones), so the norm bounds
// enclose both readings; for vectors the two agree.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/values/IntervalArith.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Eigen::MatrixXd;

bool isVectorGrid(const MatrixXd& m) { return m.rows() == 1 || m.cols() == 1; }
double frobenius(const MatrixXd& m) { return m.size() == 0 ? 0.0 : std::sqrt(m.array().square().sum()); }
double entrySum(const MatrixXd& m) { return m.size() == 0 ? 0.0 : m.sum(); }  // m is non-negative
double largestEntry(const MatrixXd& m) { return m.size() == 0 ? 0.0 : m.maxCoeff(); }
double largestRowSum(const MatrixXd& m) { return m.size() == 0 ? 0.0 : m.rowwise().sum().maxCoeff(); }
double largestColSum(const MatrixXd& m) { return m.size() == 0 ? 0.0 : m.colwise().sum().maxCoeff(); }
// The longest row or column: a lower bound of the spectral norm of every
// matrix at least this large in absolute value, element by element.
double longestLine(const MatrixXd& m) {
    if (m.size() == 0) return 0.0;
    return std::max(m.rowwise().norm().maxCoeff(), m.colwise().norm().maxCoeff());
}

enum class NormOrder { kNone, kOne, kTwo, kFro, kInf, kNuc };

NormOrder normOrderOf(const ENode* n) {
    const std::string name = n->strArgs.empty() ? std::string() : n->strArgs.back();
    if (name == "fro") return NormOrder::kFro;
    if (name == "inf") return NormOrder::kInf;
    if (name == "nuc") return NormOrder::kNuc;
    // "default", or -1 without a name: the 2-norm of a vector, the
    // Frobenius norm of a matrix, which the order-2 bounds enclose.
    if (name == "default") return NormOrder::kTwo;
    if (!name.empty() || n->intArgs.empty()) return NormOrder::kNone;
    const int order = n->intArgs.front();
    if (order == 1) return NormOrder::kOne;
    if (order == 2 || order == -1) return NormOrder::kTwo;
    return NormOrder::kNone;
}

// One more argument's norm bounds folded into (lo, hi).
void accumulateNormBounds(NormOrder order, const MatrixXd& minAbs, const MatrixXd& maxAbs, Range& acc) {
    const auto root = [](double a, double b) { return std::sqrt(a * a + b * b); };
    switch (order) {
        case NormOrder::kOne:  // largest column sum (induced) <= entry sum
            acc.lo += largestColSum(minAbs);
            acc.hi += entrySum(maxAbs);
            break;
        case NormOrder::kTwo:  // spectral <= Frobenius; the two agree on vectors
            acc.lo = root(acc.lo, isVectorGrid(minAbs) ? frobenius(minAbs) : longestLine(minAbs));
            acc.hi = root(acc.hi, frobenius(maxAbs));
            break;
        case NormOrder::kFro:
            acc.lo = root(acc.lo, frobenius(minAbs));
            acc.hi = root(acc.hi, frobenius(maxAbs));
            break;
        case NormOrder::kInf:  // largest entry <= largest row sum (induced)
            acc.lo = std::max(acc.lo, largestEntry(minAbs));
            acc.hi = std::max(acc.hi, largestRowSum(maxAbs));
            break;
        case NormOrder::kNuc:  // Frobenius <= nuclear <= sqrt(rank) * Frobenius
            acc.lo += frobenius(minAbs);
            acc.hi += std::sqrt(static_cast<double>(std::min(maxAbs.rows(), maxAbs.cols()))) * frobenius(maxAbs);
            break;
        case NormOrder::kNone: break;
    }
}

// Every element within tol of a point, and finite.
bool isFinitePoint(const IntervalBounds& X, int rows, int cols, double tol) {
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const double lo = lowerAt(X, i, j), hi = upperAt(X, i, j);
            if (!std::isfinite(lo) || !(std::fabs(lo - hi) <= tol)) return false;
        }
    return true;
}

MatrixXd lowerMatrix(const IntervalBounds& X, int rows, int cols) {
    MatrixXd m(rows, cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) m(i, j) = lowerAt(X, i, j);
    return m;
}

bool isNonScalarDenseConstant(const ENode* n) { return n->type == kDenseConstNode && !isScalar(n); }

// A dense constant's values (row-major, as nodes store them) as a matrix,
// or an empty matrix when their count does not fit the grid.
MatrixXd denseConstantMatrix(const ENode* n, int rows, int cols) {
    const std::vector<double> v = n->constantValues();
    if (v.size() != static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) return MatrixXd();
    MatrixXd m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m(i, j) = v[static_cast<std::size_t>(i) * cols + j];
    return m;
}

int countAbove(const Eigen::VectorXd& singular, double tol) { return static_cast<int>((singular.array() > tol).count()); }

Range verdict(bool always, bool never) {
    if (always) return {0, 0};
    if (never) return {kInf, kInf};
    return {0, kInf};
}

IntervalBounds fromRange(Range r) { return scalarInterval(r.lo, r.hi); }

Range coneIndicatorBounds(double minNorm, double maxNorm, double tLow, double tHigh) {
    return verdict(maxNorm <= tLow + kIntervalTolerance, minNorm > tHigh + kIntervalTolerance);
}

Range euclideanNormBounds(const std::vector<IntervalBounds>& list) {
    double s1 = 0, s2 = 0;
    for (const IntervalBounds& X : list) {
        const auto [minAbs, maxAbs] = absInterval(X);
        s1 += minAbs.size() ? minAbs.array().square().sum() : 0.0;
        s2 += maxAbs.size() ? maxAbs.array().square().sum() : 0.0;
    }
    return {std::sqrt(s1), std::sqrt(s2)};
}

// -log det of one fixed symmetric matrix; +inf when it is not positive
// definite (a singular matrix has determinant 0).
Range negLogDetPoint(const MatrixXd& values) {
    const MatrixXd m = 0.5 * (values + values.transpose());
    Eigen::LLT<MatrixXd> llt(m);
    if (llt.info() != Eigen::Success) return {kInf, kInf};
    const MatrixXd f = llt.matrixL();
    double v = 0;
    for (Eigen::Index k = 0; k < f.rows(); ++k) v -= 2.0 * std::log(f(k, k));
    return {v, v};
}

// x log(x / y) over x in [a, b], y in [c, d] with 0 <= a, 0 <= c, 0 < d:
// falling in y, convex in x with its least value -y/e at x = y/e.
double xLogXOverY(double x, double y) {
    if (x <= 0) return 0.0;
    if (y <= 0 || std::isinf(x)) return kInf;
    return x * std::log(x / y);
}

Range klTermBounds(double a, double b, double c, double d) {
    const double hi = std::max(xLogXOverY(a, c), xLogXOverY(b, c));
    if (std::isinf(d)) return {b > 0 ? -kInf : 0.0, hi};
    const double turn = d / std::exp(1.0);
    const double lo = (a <= turn && turn <= b) ? -turn : std::min(xLogXOverY(a, d), xLogXOverY(b, d));
    return {lo, hi};
}

Range quadFormBounds(const MatrixXd& Q, const std::vector<double>& lows, const std::vector<double>& highs) {
    Range acc{0, 0};
    const std::size_t n = lows.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const double q = Q(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
            if (q == 0) continue;
            double m, M;
            if (i == j) {
                const double l2 = lows[i] * lows[i], h2 = highs[i] * highs[i];
                m = lows[i] * highs[i] < 0 ? 0.0 : std::min(l2, h2);
                M = std::max(l2, h2);
            } else {
                const double c[4] = {cornerProduct(lows[j], lows[i]), cornerProduct(highs[j], lows[i]),
                                     cornerProduct(lows[j], highs[i]), cornerProduct(highs[j], highs[i])};
                m = *std::min_element(c, c + 4), M = *std::max_element(c, c + 4);
            }
            acc.lo += cornerProduct(q, q > 0 ? m : M);
            acc.hi += cornerProduct(q, q > 0 ? M : m);
        }
    return acc;
}

}  // namespace

IntervalBounds normKindBounds(const FunArgs& args) {
    const NormOrder order = normOrderOf(args.node);
    if (order == NormOrder::kNone) return scalarInterval(0, kInf);
    Range acc{0, 0};
    for (int k = 0; k < args.count(); ++k) {
        const IntervalBounds X = args.at(k);
        if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
        const auto [minAbs, maxAbs] = absInterval(X);
        accumulateNormBounds(order, minAbs, maxAbs, acc);
    }
    return fromRange(acc);
}

IntervalBounds rankBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
    const ENode* x = args.childNode(0);
    if (isScalar(x)) {
        const double lo = lowerAt(X, 0, 0), hi = upperAt(X, 0, 0);
        if (lo > kIntervalTolerance || hi < -kIntervalTolerance) return scalarInterval(1, 1);
        if (std::fabs(lo - hi) < kIntervalTolerance && std::fabs(lo) < kIntervalTolerance) return scalarInterval(0, 0);
        return scalarInterval(0, 1);
    }
    const int R = intervalRows(X), C = intervalCols(X);
    const IntervalBounds anyRank = scalarInterval(0, std::min(R, C));
    MatrixXd m;
    if (isNonScalarDenseConstant(x)) m = denseConstantMatrix(x, R, C);
    else if (isFinitePoint(X, R, C, kIntervalTolerance)) m = lowerMatrix(X, R, C);
    if (m.size() == 0 || !m.allFinite()) return anyRank;
    const int k = countAbove(Eigen::JacobiSVD<MatrixXd>(m).singularValues(), 1e-6);
    return scalarInterval(k, k);
}

IntervalBounds vapnikBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
    const int R = intervalRows(X), C = intervalCols(X);
    Range n{0, frobenius(absInterval(X).second)};
    if (isFinitePoint(X, R, C, kIntervalTolerance)) {
        const MatrixXd a = lowerMatrix(X, R, C);
        const double v = (R == 1 || C == 1) ? frobenius(a) : Eigen::JacobiSVD<MatrixXd>(a).singularValues()(0);
        n = {v, v};
    }
    Range e{0, 0};
    if (args.count() >= 2) {
        const IntervalBounds E = args.at(1);
        if (isEmptyInterval(E)) return emptyInterval(MatrixShape(1, 1));
        e = {lowerAt(E, 0, 0), upperAt(E, 0, 0)};
    }
    IntervalBounds out = unboundedInterval(nodeShape(args.node));
    setLowerAt(out, 0, 0, std::max(0.0, n.lo - e.hi));
    setUpperAt(out, 0, 0, std::max(0.0, n.hi - e.lo));
    return out;
}

IntervalBounds gquadBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
    const int R = intervalRows(X), C = intervalCols(X);
    const std::size_t n = static_cast<std::size_t>(R) * static_cast<std::size_t>(C);
    std::vector<double> lows(n), highs(n);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            lows[static_cast<std::size_t>(r) * C + c] = lowerAt(X, r, c);
            highs[static_cast<std::size_t>(r) * C + c] = upperAt(X, r, c);
        }
    if (args.count() == 1) {
        Range acc{0, 0};
        for (std::size_t i = 0; i < n; ++i) {
            const double l2 = lows[i] * lows[i], h2 = highs[i] * highs[i];
            acc.lo += lows[i] * highs[i] > 0 ? std::min(l2, h2) : 0.0;
            acc.hi += std::max(l2, h2);
        }
        return fromRange(acc);
    }
    const ENode* q = args.childNode(1);
    const bool constant = q->type == kDenseConstNode || q->type == kSparseConstNode || q->type == kScalarConstNode;
    if (!constant) return scalarInterval(-kInf, kInf);
    const MatrixXd Q = denseConstantMatrix(q, static_cast<int>(n), static_cast<int>(n));
    if (Q.size() == 0) return scalarInterval(-kInf, kInf);
    return fromRange(quadFormBounds(Q, lows, highs));
}

// Always when the argument is a fixed semidefinite matrix, or when every
// matrix of the box is diagonally dominant with a non-negative diagonal;
// never when the argument is not square, is a fixed matrix that is not
// semidefinite, or has a diagonal element below 0.  The test is on the
// symmetric part.
IntervalBounds psdIndicatorBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    const int R = intervalRows(X), C = intervalCols(X);
    if (R != C) return scalarInterval(kInf, kInf);
    for (int k = 0; k < R; ++k)
        if (upperAt(X, k, k) < -1e-10) return scalarInterval(kInf, kInf);
    if (isFinitePoint(X, R, R, 1e-12)) {
        const MatrixXd a = lowerMatrix(X, R, R);
        const MatrixXd s = 0.5 * (a + a.transpose());
        const double least = Eigen::SelfAdjointEigenSolver<MatrixXd>(s, Eigen::EigenvaluesOnly).eigenvalues()(0);
        return fromRange(verdict(least >= -1e-10, true));
    }
    const MatrixXd maxAbs = absInterval(X).second;
    bool dominant = true;
    for (int i = 0; i < R && dominant; ++i) {
        double off = 0;
        for (int j = 0; j < R; ++j)
            if (j != i) off += 0.5 * (maxAbs(i, j) + maxAbs(j, i));
        dominant = lowerAt(X, i, i) - off >= -1e-10;
    }
    return fromRange(verdict(dominant, false));
}

IntervalBounds traceBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
    const int n = std::min(intervalRows(X), intervalCols(X));
    Range acc{0, 0};
    for (int k = 0; k < n; ++k) {
        acc.lo += lowerAt(X, k, k);
        acc.hi += upperAt(X, k, k);
    }
    return fromRange(acc);
}

// A box that is not a point is bounded by Hadamard's inequality,
// det X <= prod X_kk for positive definite X.
IntervalBounds logDetBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    if (isEmptyInterval(X)) return emptyInterval(nodeShape(args.node));
    const int n = std::max(X.lower->rows, X.upper->rows);
    if (intervalCols(X) != n) return scalarInterval(-kInf, kInf);
    const ENode* x = args.childNode(0);
    MatrixXd m;
    if (isNonScalarDenseConstant(x)) m = denseConstantMatrix(x, n, n);
    else if (isFinitePoint(X, n, n, 1e-12)) m = lowerMatrix(X, n, n);
    if (m.size() != 0 && m.allFinite()) return fromRange(negLogDetPoint(m));
    double lo = 0;
    for (int k = 0; k < n; ++k) {
        const double d = upperAt(X, k, k);
        if (!(d > 0)) return scalarInterval(kInf, kInf);
        lo -= std::log(d);
    }
    return scalarInterval(lo, kInf);
}

// Every operand before the radius belongs to the ball's argument: the
// 1-norm of a sum of absolute values is a ball over all of them.
IntervalBounds normBallIndicatorBounds(const FunArgs& args) {
    if (args.node->intArgs.empty() || args.count() < 2) return scalarInterval(0, kInf);
    const double r = getDouble(args.node->children.back());
    const int order = args.node->intArgs.front();
    const std::string name = args.node->strArgs.empty() ? std::string() : args.node->strArgs.front();
    const bool two = order != 1 && (order == 2 || name == "fro");
    if (order != 1 && !two && name != "inf") return scalarInterval(0, kInf);
    Range norm{0, 0};
    for (int k = 0; k + 1 < args.count(); ++k) {
        const auto [minAbs, maxAbs] = absInterval(args.at(k));
        if (order == 1) {
            norm.lo += entrySum(minAbs), norm.hi += entrySum(maxAbs);
        } else if (two) {
            norm.lo = std::hypot(norm.lo, frobenius(minAbs)), norm.hi = std::hypot(norm.hi, frobenius(maxAbs));
        } else {
            norm.lo = std::max(norm.lo, largestEntry(minAbs)), norm.hi = std::max(norm.hi, largestEntry(maxAbs));
        }
    }
    return fromRange(coneIndicatorBounds(norm.lo, norm.hi, r, r));
}

IntervalBounds socIndicatorBounds(const FunArgs& args) {
    const int n = args.count();
    if (n < 2) return scalarInterval(0, kInf);
    if (n == 2) {
        const Range norm = euclideanNormBounds({args.at(0)});
        const IntervalBounds T = args.at(1);
        return fromRange(coneIndicatorBounds(norm.lo, norm.hi, lowerAt(T, 0, 0), upperAt(T, 0, 0)));
    }
    double c2 = 0;
    std::vector<IntervalBounds> list;
    for (int k = 0; k + 1 < n; ++k) {
        if (isScalarConstant(args.childNode(k))) {
            const double v = getDouble(args.childNode(k));
            c2 += v * v;
        } else {
            list.push_back(args.at(k));
        }
    }
    const Range norm = euclideanNormBounds(list);
    const ENode* last = args.childNode(n - 1);
    if (isScalarConstant(last)) {
        const double t = getDouble(last);
        // A norm is never below 0: a negative end leaves no point in the
        // cone, whatever t^2 - c2 says.
        if (t < 0) return scalarInterval(kInf, kInf);
        if (t * t < c2) return scalarInterval(0, kInf);
        const double tr = std::sqrt(t * t - c2);
        return fromRange(coneIndicatorBounds(norm.lo, norm.hi, tr, tr));
    }
    const IntervalBounds T = args.at(n - 1);
    return fromRange(coneIndicatorBounds(std::sqrt(norm.lo * norm.lo + c2), std::sqrt(norm.hi * norm.hi + c2),
                                         lowerAt(T, 0, 0), upperAt(T, 0, 0)));
}

// Only x >= 0 and y > 0 carry a value, so an element whose x lies below 0
// or whose y is not above 0 leaves none; otherwise the box is clipped to
// that domain.
IntervalBounds klDivBounds(const FunArgs& args) {
    if (args.count() < 2) return unboundedInterval(nodeShape(args.node));
    const IntervalBounds X = args.at(0), Y = args.at(1);
    MatrixShape s = intervalShape(X);
    if (s.isScalarShape()) s = intervalShape(Y);
    if (isEmptyInterval(X) || isEmptyInterval(Y)) return emptyInterval(s);
    IntervalBounds out = unboundedInterval(s);
    for (int i = 0; i < s.rows; ++i)
        for (int j = 0; j < s.cols; ++j) {
            const double xl = lowerAt(X, i, j), xu = upperAt(X, i, j);
            const double yl = lowerAt(Y, i, j), yu = upperAt(Y, i, j);
            if (xu < 0 || !(yu > 0)) return emptyInterval(s);
            const Range t = klTermBounds(std::max(xl, 0.0), xu, std::max(yl, 0.0), yu);
            setLowerAt(out, i, j, t.lo);
            setUpperAt(out, i, j, t.hi);
        }
    return out;
}

// A vector argument goes onto the diagonal of a square result, a square
// argument gives its diagonal as a column.  Any other argument has no
// diagonal, and nothing is claimed about such a node.
IntervalBounds diagBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    const ENode* x = args.childNode(0);
    if (isScalar(x)) return X;
    const MatrixShape out = nodeShape(args.node);
    const std::vector<int>& d = x->shape;
    const bool vector = d.size() == 1 || (d.size() == 2 && (d[0] == 1 || d[1] == 1));
    if (vector) {
        IntervalBounds P = pointInterval(out, 0.0);
        int s = 0;
        for (int c = 0; c < intervalCols(X); ++c)
            for (int r = 0; r < intervalRows(X); ++r, ++s) {
                if (s >= out.rows || s >= out.cols) continue;
                setLowerAt(P, s, s, lowerAt(X, r, c));
                setUpperAt(P, s, s, upperAt(X, r, c));
            }
        return P;
    }
    if (intervalRows(X) != intervalCols(X)) return unboundedInterval(out);
    if (isEmptyInterval(X)) return emptyInterval(out);
    IntervalBounds R = unboundedInterval(out);
    for (int k = 0; k < intervalCols(X) && k < out.rows; ++k) {
        setLowerAt(R, k, 0, lowerAt(X, k, k));
        setUpperAt(R, k, 0, upperAt(X, k, k));
    }
    return R;
}

}  // namespace kp
