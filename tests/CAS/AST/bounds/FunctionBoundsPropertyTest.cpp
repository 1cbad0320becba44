// For random function nodes over random argument boxes, the value of the
// function at random points of the boxes (computed here from its
// definition) lies inside the interval the rules give.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <gtest/gtest.h>

#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "tests/CAS/AST/bounds/FunctionBoundsFixture.h"

namespace {

using ast_test::kInf;
using Eigen::MatrixXd;
using Points = std::vector<MatrixXd>;
// Every reading of the function's value at the points; a matrix may hold
// NaN where the function has no value (outside its domain).
using Readings = std::vector<MatrixXd>;

// GoogleTest builds a new fixture object for each TEST_F, so each of the three tests starts its
// own generator from the same seed. Within a test the trials share one stream of draws: adding a
// draw or a kind changes the boxes and parameters of what comes after it.
class FunctionBoundsProperty : public ast_test::FunctionBoundsTree {
public:
    // The fixed seed makes a failing trial number repeatable with the same standard library. The
    // engine's output is set by the standard but that of the distributions is not, so another
    // library may draw other boxes.
    std::mt19937 rng{20261216u};

    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    // Gives 0 to n - 1, both included, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // The list must not be empty. Callers name V themselves, since it cannot be deduced from a
    // braced list.
    template <class V>
    V choose(const std::vector<V>& v) { return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))]; }

    // A scalar, a column, a row, a wide and a tall matrix. The unequal sides of the last two let a
    // mix-up of rows and columns show.
    Shape anyShape() { return choose<Shape>({{}, {3}, {1, 4}, {2, 3}, {3, 2}}); }
    Shape vectorShape() { return choose<Shape>({{}, {3}, {1, 4}}); }
    // For the definitions that need a diagonal or eigenvalues, which exist here only for equal
    // sides.
    Shape squareShape() { return choose<Shape>({{2, 2}, {3, 3}}); }

    // A random box with lower ends in [a, b) and widths up to w; a quarter
    // of the elements are fixed.
    kp::ENode* box(const Shape& shape, double a = -3, double b = 3, double w = 3) {
        const kp::MatrixShape s(shape);
        std::vector<double> lo, hi;
        for (int k = 0; k < s.rows * s.cols; ++k) {
            lo.push_back(uniform(a, b));
            // The upper end is built on the lower end just pushed, so lo <= hi holds for each
            // element and no box is empty. It may pass b: a lower end of 2.5 with a width of 2
            // gives [2.5, 4.5].
            hi.push_back(lo.back() + (pick(4) == 0 ? 0.0 : uniform(0, w)));
        }
        return arg(shape, lo, hi);
    }
    // A box that is a single point.
    kp::ENode* point(const Shape& shape, double a = -3, double b = 3) {
        const kp::MatrixShape s(shape);
        std::vector<double> v;
        for (int k = 0; k < s.rows * s.cols; ++k) v.push_back(uniform(a, b));
        return fixed(shape, v);
    }

    // One point of every argument box: ends and inner points.
    Points samplePoints() {
        // The points follow the order of given, so pts[k] belongs to child k only if the arguments
        // were made in child order. Braced lists keep that order, because their elements are
        // evaluated from left to right.
        Points pts;
        for (const kp::IntervalBounds& I : given) {
            MatrixXd p(kp::intervalRows(I), kp::intervalCols(I));
            for (int i = 0; i < p.rows(); ++i)
                for (int j = 0; j < p.cols(); ++j) {
                    // Both ends must be finite here: with an infinite one the interpolation below
                    // would not give a usable point. The boxes of this file are all finite.
                    const double lo = kp::lowerAt(I, i, j), hi = kp::upperAt(I, i, j);
                    // One element in five takes its lower end, one in five its upper end and the
                    // rest an inner point. Elements draw separately, so corners and mixed points
                    // both occur; the ends matter because a monotone function takes its extremes
                    // there.
                    const int k = pick(5);
                    p(i, j) = k == 0 ? lo : k == 1 ? hi : lo + uniform(0, 1) * (hi - lo);
                }
            pts.push_back(p);
        }
        return pts;
    }
};

using Value = std::function<Readings(const Points&)>;
// The node under test and the same function computed from its definition. The value is called
// after the maker has returned, so its lambda holds the drawn parameters by copy; a reference to a
// local would dangle.
struct Trial {
    kp::ENode* node;
    Value value;
};
using P = FunctionBoundsProperty;
// One kind of function: the name labels failures, and each call of make draws a new shape, box and
// parameters, so make is run once per trial.
struct KindCase {
    const char* name;
    std::function<Trial(P&)> make;
};

// Stands for "no value at this point": inside() lets it pass, and checkKinds demands it where the
// interval is empty.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The return type forces the Eigen expression to be evaluated here, while x and f are still alive.
MatrixXd each(const MatrixXd& x, const std::function<double(double)>& f) { return x.unaryExpr(f); }
// Whole-argument functions give a 1 x 1 reading, which checkKinds compares with element (0, 0) of
// the bounds.
MatrixXd scalar(double v) { return MatrixXd::Constant(1, 1, v); }
// A constraint as a function value: 0 where it holds, +inf where it fails.
double indicator(bool holds) { return holds ? 0.0 : kInf; }

// Zero needs its own branch: 0 * log(0) is NaN in floating point, while the limit of x log x at 0
// is 0.
double xLogX(double x) { return x > 0 ? x * std::log(x) : (x == 0 ? 0.0 : kNaN); }
// Eigen sorts singular values from the largest down, so the first is the spectral norm.
double spectral(const MatrixXd& a) { return Eigen::JacobiSVD<MatrixXd>(a).singularValues()(0); }
double nuclear(const MatrixXd& a) { return Eigen::JacobiSVD<MatrixXd>(a).singularValues().sum(); }
bool isVector(const MatrixXd& a) { return a.rows() == 1 || a.cols() == 1; }
// A quadratic form x'Ax depends only on this part of A. Sampled matrices are in general not
// symmetric, so the definiteness checks go through it.
MatrixXd symmetricPart(const MatrixXd& a) { return 0.5 * (a + a.transpose()); }
double leastEigenvalue(const MatrixXd& a) {
    // The solver reads one triangle only, hence the symmetric part, and it sorts eigenvalues
    // upwards, so index 0 is the least.
    return Eigen::SelfAdjointEigenSolver<MatrixXd>(symmetricPart(a), Eigen::EigenvaluesOnly).eigenvalues()(0);
}
// The elements of a vector in order, whichever way it is laid out.
std::vector<double> sequence(const MatrixXd& a) {
    std::vector<double> v;
    // A single index runs along a row or a column alike, so both layouts give the same list.
    if (a.rows() == 1 || a.cols() == 1)
        for (Eigen::Index k = 0; k < a.size(); ++k) v.push_back(a(k));
    else
        for (Eigen::Index k = 0; k < a.cols(); ++k) v.push_back(a(0, k));
    return v;
}

// Full 2-D convolution, and the other modes as windows of it: "same" keeps
// the window centred by the kernel's half sizes, "valid" the positions where
// the kernel lies inside; correlation is convolution with the kernel turned
// round.
MatrixXd fullConvolution(const MatrixXd& x, const MatrixXd& k) {
    // Each element of x adds a copy of the kernel, scaled by it and shifted to its place, so the
    // sum must start from zero. For [1, 2] and [3, 4] the copies [3, 4, 0] and [0, 6, 8] add up to
    // [3, 10, 8].
    MatrixXd y = MatrixXd::Zero(x.rows() + k.rows() - 1, x.cols() + k.cols() - 1);
    for (Eigen::Index p = 0; p < x.rows(); ++p)
        for (Eigen::Index q = 0; q < x.cols(); ++q) y.block(p, q, k.rows(), k.cols()) += x(p, q) * k;
    return y;
}
MatrixXd convolutionMode(int kind, const MatrixXd& x, const MatrixXd& k) {
    // Relies on the order of the kind constants: the three correlation kinds must come after the
    // three convolution kinds.
    const bool corr = kind >= kp::kFunCorr2dSame;
    // Turned in both directions, so a kernel [1, 2] becomes [2, 1]. The explicit MatrixXd gives
    // both branches of the conditional one type.
    const MatrixXd kk = corr ? MatrixXd(k.reverse()) : k;
    const MatrixXd full = fullConvolution(x, kk);
    // Integer division: a side of 2 has half size 0 and a side of 3 has half size 1.
    const Eigen::Index kr = k.rows(), kc = k.cols(), hr = (kr - 1) / 2, hc = (kc - 1) / 2;
    switch (kind) {
        // With x = [1, 2, 3] and k = [1, 2] the full result is [1, 4, 7, 6]; the window starts at
        // 0 and gives [1, 4, 7].
        case kp::kFunConv2dSame: return full.block(hr, hc, x.rows(), x.cols());
        // An even kernel is not centred, so turning it moves the start of the window. For the same
        // x and k the full result is [2, 5, 8, 3], the start is 2 - 1 - 0 = 1, and the window is
        // [5, 8, 3].
        case kp::kFunCorr2dSame: return full.block(kr - 1 - hr, kc - 1 - hc, x.rows(), x.cols());
        case kp::kFunConv2dValid:
        // Needs a kernel no larger than x in either direction, or the block would have no size.
        // The shapes drawn in variationKinds keep to this.
        case kp::kFunCorr2dValid: return full.block(kr - 1, kc - 1, x.rows() - kr + 1, x.cols() - kc + 1);
        default: return full;
    }
}

std::vector<KindCase> elementKinds() {
    using namespace kp;
    // Makes a case for a function of one argument without parameters. The default box reaches
    // below 0, so kinds such as log and sqrt also meet points and whole boxes outside their
    // domain.
    const auto unary = [](int kind, std::function<double(double)> f, double a = -3, double b = 3) {
        return [=](P& t) {
            return Trial{t.f(kind, {t.box(t.anyShape(), a, b)}), [=](const Points& x) { return Readings{each(x[0], f)}; }};
        };
    };
    return {
        {"abs", unary(kFunAbs, [](double v) { return std::fabs(v); })},
        {"exp", unary(kFunExp, [](double v) { return std::exp(v); })},
        {"square", unary(kFunSquare, [](double v) { return v * v; })},
        {"inverse", unary(kFunInverse, [](double v) { return v == 0 ? kNaN : 1 / v; })},
        {"squaredHinge", unary(kFunSquaredHinge, [](double v) { return v < 1 ? (1 - v) * (1 - v) : 0.0; })},
        {"log", unary(kFunLog, [](double v) { return v > 0 ? std::log(v) : kNaN; })},
        {"-log", unary(kFunNegLog, [](double v) { return v > 0 ? -std::log(v) : kNaN; })},
        {"negEntropy", unary(kFunNegEntropy, xLogX, -1, 3)},
        {"sqrt", unary(kFunSqrt, [](double v) { return v >= 0 ? std::sqrt(v) : kNaN; })},
        {"^", [](P& t) {
             // Even, odd, fractional, negative and zero exponents, since the shape of the power
             // differs between them on negative x.
             const double p = t.choose<double>({2, 3, 4, 2.5, 0.5, -1, -2, 0});
             kp::ENode* n = t.f(kFunPower, {t.box(t.anyShape()), t.constant(p)});
             return Trial{n, [=](const Points& x) {
                              // The solver's |x|^p, and the signed power where it is defined.
                              return Readings{each(x[0], [=](double v) { return std::pow(std::fabs(v), p); }),
                                              each(x[0], [=](double v) { return std::pow(v, p); })};
                          }};
         }},
        {"-x^(1/q)", [](P& t) {
             const double q = t.choose<double>({2, 3, 1.5});
             return Trial{t.f(kFunNegRoot, {t.box(t.anyShape()), t.constant(q)}), [=](const Points& x) {
                              // Negative x counts as outside the domain for odd q too, so the cube
                              // root of a negative number is not a reading.
                              return Readings{each(x[0], [=](double v) { return v >= 0 ? -std::pow(v, 1 / q) : kNaN; })};
                          }};
         }},
        {"huber", [](P& t) {
             const double M = t.uniform(0.2, 2);
             return Trial{t.f(kFunHuber, {t.box(t.anyShape()), t.constant(M)}), [=](const Points& x) {
                              return Readings{each(x[0], [=](double v) {
                                  // The branches meet at |v| = M, where both give M * M / 2. For M
                                  // = 1 and v = -3 the linear one gives 3 - 0.5 = 2.5.
                                  return std::fabs(v) <= M ? 0.5 * v * v : M * std::fabs(v) - 0.5 * M * M;
                              })};
                          }};
         }},
        {"logistic", [](P& t) {
             // A positive c keeps the argument of the logarithm above zero for all v.
             const double c = t.uniform(0.1, 3);
             return Trial{t.f(kFunLogistic, {t.box(t.anyShape()), t.constant(c)}), [=](const Points& x) {
                              return Readings{each(x[0], [=](double v) { return std::log(std::exp(v) + c); })};
                          }};
         }},
        {"bathtub", [](P& t) {
             const double d = t.uniform(0, 2);
             const bool sq = t.pick(2) == 0;
             return Trial{t.f(sq ? kFunSquaredBathtub : kFunBathtub, {t.box(t.anyShape()), t.constant(d)}),
                          [=](const Points& x) {
                              return Readings{each(x[0], [=](double v) {
                                  // How far |v| goes beyond the flat part of half width d. For v =
                                  // 3 and d = 1 it is 2, so the plain kind gives 2 and the squared
                                  // one 0.5 * 4 = 2.
                                  const double e = std::max(0.0, std::fabs(v) - d);
                                  return sq ? 0.5 * e * e : e;
                              })};
                          }};
         }},
        {"scalene", [](P& t) {
             // The slopes may have either sign, so the function can rise, fall, or turn at 0 in
             // either direction. With a = 1 and b = -1 it is -|v|, whose greatest value lies at
             // the kink and not at an end of the box.
             const double a = t.uniform(-2, 2), b = t.uniform(-2, 2);
             return Trial{t.f(kFunScalene, {t.box(t.anyShape()), t.constant(a), t.constant(b)}), [=](const Points& x) {
                              return Readings{each(x[0], [=](double v) { return v < 0 ? a * v : b * v; })};
                          }};
         }},
        {"maximum", [](P& t) {
             const P::Shape s = t.anyShape();
             kp::ENode* x = t.box(s);
             // The second argument has the shape of the first or is a scalar. The two boxes are
             // made in separate statements to keep given in child order.
             kp::ENode* y = t.box(t.pick(2) ? s : P::Shape{});
             return Trial{t.f(kFunMaximum, {x, y}), [](const Points& p) {
                              // A scalar second argument is spread over the grid of the first, as
                              // cwiseMax needs equal sizes.
                              const MatrixXd y = p[1].size() == 1 ? MatrixXd::Constant(p[0].rows(), p[0].cols(), p[1](0, 0))
                                                                  : p[1];
                              return Readings{p[0].cwiseMax(y)};
                          }};
         }},
        {"max", [](P& t) {
             return Trial{t.f(kFunMax, {t.box(t.anyShape())}), [](const Points& x) { return Readings{scalar(x[0].maxCoeff())}; }};
         }},
        {"min", [](P& t) {
             return Trial{t.f(kFunMin, {t.box(t.anyShape())}), [](const Points& x) { return Readings{scalar(x[0].minCoeff())}; }};
         }},
        {"sum_for", [](P& t) {
             return Trial{t.f(kFunSumFor, {t.box(t.anyShape())}), [](const Points& x) { return Readings{scalar(x[0].sum())}; }};
         }},
        {"in_range", [](P& t) {
             const double a = t.uniform(-2, 0), b = a + t.uniform(0, 3);
             // The box lies close to [a, b], so it can be wholly inside, wholly outside or across
             // an end. One element out of range makes the whole indicator +inf.
             return Trial{t.f(kFunInRange, {t.box(t.anyShape(), -2, 1, 1.5), t.constant(a), t.constant(b)}),
                          [=](const Points& x) {
                              return Readings{scalar(indicator(x[0].minCoeff() >= a && x[0].maxCoeff() <= b))};
                          }};
         }},
    };
}

std::vector<KindCase> wholeArgumentKinds() {
    using namespace kp;
    return {
        {"norm", [](P& t) {
             const int order = t.pick(6);  // 1, 2, fro, inf, nuc, default
             // Orders 1 and 2 travel as the integer; the others send -1 and are told apart by the
             // name in the string arguments.
             const std::vector<int> ints{order == 0 ? 1 : order == 1 ? 2 : -1};
             const std::vector<std::string> names{order == 2 ? "fro" : order == 3 ? "inf" : order == 4 ? "nuc" : order == 5 ? "default" : ""};
             // Two operands are tried only for orders 1, 2, fro and inf, and only with vector
             // shapes.
             const bool two = order < 4 && t.pick(3) == 0;
             const P::Shape s = two ? t.vectorShape() : t.anyShape();
             P::Nodes args{t.box(s)};
             if (two) args.push_back(t.box(s));
             return Trial{t.f(kFunNorm, args, ints, names), [=](const Points& x) {
                              // Stacks the elements of the operands into one vector. The order
                              // inside it does not matter to the norms taken of it.
                              Eigen::VectorXd all(0);
                              for (const MatrixXd& m : x) {
                                  Eigen::VectorXd v(all.size() + m.size());
                                  v << all, Eigen::Map<const Eigen::VectorXd>(m.data(), m.size());
                                  all = v;
                              }
                              const MatrixXd& a = x[0];
                              if (x.size() > 1) return Readings{scalar(order == 0 ? all.lpNorm<1>() : order == 3 ? all.lpNorm<Eigen::Infinity>() : all.norm())};
                              // Entry-wise and induced readings; they agree on one vector.
                              switch (order) {
                                  // The interval must hold both readings. For the row [1, -2] the
                                  // sum of the entries is 3 and the largest column sum is 2.
                                  case 0: return Readings{scalar(all.lpNorm<1>()), scalar(a.cwiseAbs().colwise().sum().maxCoeff())};
                                  case 1: return Readings{scalar(all.norm()), scalar(spectral(a))};
                                  case 2: return Readings{scalar(all.norm())};
                                  case 3: return Readings{scalar(all.lpNorm<Eigen::Infinity>()), scalar(a.cwiseAbs().rowwise().sum().maxCoeff())};
                                  case 4: return Readings{scalar(nuclear(a))};
                                  default: return Readings{scalar(a.norm()), scalar(spectral(a))};
                              }
                          }};
         }},
        {"rank", [](P& t) {
             const P::Shape s = t.choose<P::Shape>({{}, {2, 3}, {3, 3}});
             kp::ENode* x = t.pick(2) ? t.point(s) : t.box(s);
             if (!s.empty() && t.pick(3) == 0) {  // a fixed matrix of rank 1
                 // Eigen's Random draws from std::rand and not from rng, so these vectors lie
                 // outside the seeded stream.
                 const Eigen::Vector3d u = Eigen::Vector3d::Random(), v = Eigen::Vector3d::Random();
                 std::vector<double> vals;
                 for (int i = 0; i < s[0]; ++i)
                     for (int j = 0; j < s[1]; ++j) vals.push_back(u(i) * v(j));
                 // Drops the interval of the argument made above. If it stayed, it would still be
                 // entry 0 of given, and both the rule and the sampling would read it for the new
                 // child.
                 t.given.pop_back();
                 x = t.fixed(s, vals);
             }
             return Trial{t.f(kFunRank, {x}), [](const Points& p) {
                              // Rounding leaves tiny singular values where exact ones are 0, so
                              // only those above 1e-6 count towards the rank.
                              return Readings{scalar(static_cast<double>(
                                  (Eigen::JacobiSVD<MatrixXd>(p[0]).singularValues().array() > 1e-6).count()))};
                          }};
         }},
        {"vapnik", [](P& t) {
             const P::Shape s = t.anyShape();
             kp::ENode* x = t.pick(2) ? t.point(s) : t.box(s);
             const double eps = t.uniform(0, 2);
             return Trial{t.f(kFunVapnik, {x, t.constant(eps)}), [=](const Points& p) {
                              // The 2-norm for a vector and the largest singular value for a
                              // matrix, then lowered by eps and cut off at 0: (3, 4) with eps = 1
                              // gives 4.
                              const double n = isVector(p[0]) ? p[0].norm() : spectral(p[0]);
                              return Readings{scalar(std::max(0.0, n - eps))};
                          }};
         }},
        {"gquad", [](P& t) {
             const P::Shape s = t.choose<P::Shape>({{3}, {1, 2}, {2, 2}});
             const int n = kp::MatrixShape(s).rows * kp::MatrixShape(s).cols;
             P::Nodes args{t.box(s)};
             if (t.pick(2)) {
                 std::vector<double> q;
                 // Q need be neither symmetric nor definite, so the form can be negative; the
                 // zeros leave some products out.
                 for (int k = 0; k < n * n; ++k) q.push_back(t.pick(3) == 0 ? 0.0 : t.uniform(-2, 2));
                 args.push_back(t.denseArg(q, {n, n}));
             }
             return Trial{t.f(kFunGQuad, args), [=](const Points& p) {
                              Eigen::VectorXd v(n);  // row by row, as the constant's values
                              // Eigen stores by columns, so the row-major index is split by hand:
                              // in a 2 x 2, k = 2 is element (1, 0).
                              for (int k = 0; k < n; ++k) v(k) = p[0](k / p[0].cols(), k % p[0].cols());
                              const MatrixXd Q = p.size() > 1 ? p[1] : MatrixXd::Identity(n, n);
                              return Readings{scalar(v.dot(Q * v))};
                          }};
         }},
        {"indicator_PSD", [](P& t) {
             const P::Shape s = t.squareShape();
             kp::ENode* x = t.pick(3) == 0 ? t.point(s, -1, 3) : t.box(s, -1, 3, 1);
             // The small negative limit accepts a matrix on the border of the cone whose least
             // eigenvalue rounds to just below 0.
             return Trial{t.f(kFunIndicatorPSD, {x}),
                          [](const Points& p) { return Readings{scalar(indicator(leastEigenvalue(p[0]) >= -1e-10))}; }};
         }},
        {"trace", [](P& t) {
             return Trial{t.f(kFunTrace, {t.box(t.squareShape())}), [](const Points& p) { return Readings{scalar(p[0].trace())}; }};
         }},
        {"log_det", [](P& t) {
             const P::Shape s = t.squareShape();
             const int n = s[0];
             std::vector<double> lo, hi;
             const bool fixedBox = t.pick(3) == 0;
             for (int i = 0; i < n; ++i)
                 for (int j = 0; j < n; ++j) {
                     // Diagonals of at least 0.5 against off-diagonals that may reach -0.6 or 1.3
                     // yield both definite and indefinite matrices.
                     lo.push_back(i == j ? t.uniform(0.5, 3) : t.uniform(-0.6, 0.3));
                     hi.push_back(fixedBox ? lo.back() : lo.back() + t.uniform(0, 1));
                 }
             return Trial{t.f(kFunLogDet, {t.arg(s, lo, hi)}), [](const Points& p) {
                              const Eigen::LLT<MatrixXd> llt(symmetricPart(p[0]));
                              // The factorisation fails when the symmetric part is not positive
                              // definite; the function is +inf there. Elsewhere it is minus the
                              // logarithm of the determinant.
                              if (llt.info() != Eigen::Success) return Readings{scalar(kInf)};
                              return Readings{scalar(-std::log(symmetricPart(p[0]).determinant()))};
                          }};
         }},
        {"indicator_Norm", [](P& t) {
             const int order = t.pick(3);  // 1, 2, inf
             const double r = t.uniform(0.5, 4);
             return Trial{t.f(kFunIndicatorNorm, {t.box(t.anyShape(), -2, 1, 1.5), t.constant(r)},
                              {order == 2 ? -1 : order + 1}, {order == 2 ? "inf" : ""}),
                          [=](const Points& p) {
                              // Taken entry by entry for matrices as well, so order 2 is the root
                              // of the sum of squares and not the spectral norm.
                              const double n = order == 0 ? p[0].cwiseAbs().sum() : order == 1 ? p[0].norm() : p[0].cwiseAbs().maxCoeff();
                              return Readings{scalar(indicator(n <= r))};
                          }};
         }},
        {"indicator_SOC", [](P& t) {
             P::Nodes args;
             // The last argument is the bound of the cone and those before it are measured
             // together. The optional constant therefore has to come first.
             if (t.pick(2)) args.push_back(t.constant(t.uniform(-1, 1)));
             args.push_back(t.box(t.vectorShape(), -1, 1, 1));
             args.push_back(t.box({}, 0, 3, 1));
             return Trial{t.f(kFunIndicatorSOC, args), [](const Points& p) {
                              double s2 = 0;
                              for (std::size_t k = 0; k + 1 < p.size(); ++k) s2 += p[k].squaredNorm();
                              return Readings{scalar(indicator(std::sqrt(s2) <= p.back()(0, 0)))};
                          }};
         }},
        {"KL_div", [](P& t) {
             const P::Shape s = t.anyShape();
             kp::ENode* x = t.box(s, -0.5, 3);
             // Kept above 0, so the quotient x / y is finite; x may start below 0 to reach points
             // without a value.
             kp::ENode* y = t.box(s, 0.05, 3);
             return Trial{t.f(kFunKLDiv, {x, y}), [](const Points& p) {
                              return Readings{p[0].binaryExpr(p[1], [](double x, double y) {
                                  return x < 0 ? kNaN : x == 0 ? 0.0 : x * std::log(x / y);
                              })};
                          }};
         }},
        {"diag", [](P& t) {
             const bool vec = t.pick(2) == 0;
             return Trial{t.f(kFunDiag, {t.box(vec ? P::Shape{3} : t.squareShape())}), [=](const Points& p) {
                              // A column of 3 becomes a 3 x 3 with zeros off the diagonal; a
                              // square gives its diagonal as a column.
                              if (vec) return Readings{MatrixXd(p[0].col(0).asDiagonal())};
                              return Readings{MatrixXd(p[0].diagonal())};
                          }};
         }},
    };
}

std::vector<KindCase> variationKinds() {
    using namespace kp;
    return {
        {"TV1D", [](P& t) {
             const P::Shape s = t.choose<P::Shape>({{1, 4}, {4}, {1, 2}});
             const int n = kp::MatrixShape(s).rows * kp::MatrixShape(s).cols;
             const int p = 1 + t.pick(2);
             kp::ENode* x = t.box(s);
             // One weight for all differences, or one for each of the n - 1 differences.
             kp::ENode* w = t.pick(2) ? t.box({}, 0, 2, 1) : t.box({1, n - 1}, 0, 2, 1);
             return Trial{t.f(kFunTV1D, {x, w}, {p}), [=](const Points& pt) {
                              const std::vector<double> v = sequence(pt[0]), ws = sequence(pt[1]);
                              double sum = 0;
                              for (std::size_t i = 0; i + 1 < v.size(); ++i)
                                  sum += ws[ws.size() == 1 ? 0 : i] * std::pow(std::fabs(v[i + 1] - v[i]), p);
                              // The weights sit inside the root. For x = (0, 2, 3), weight 1 and p
                              // = 2 the result is sqrt(4 + 1).
                              return Readings{scalar(std::pow(sum, 1.0 / p))};
                          }};
         }},
        {"TV2D", [](P& t) {
             const int variant = 1 + t.pick(2);
             return Trial{t.f(kFunTV2D, {t.box(t.choose<P::Shape>({{2, 3}, {3, 3}, {1, 4}})), t.constant(variant)}),
                          [=](const Points& pt) {
                              const MatrixXd& x = pt[0];
                              double sum = 0;
                              for (Eigen::Index r = 0; r < x.rows(); ++r)
                                  for (Eigen::Index c = 0; c < x.cols(); ++c) {
                                      const bool down = r + 1 < x.rows(), right = c + 1 < x.cols();
                                      // A difference across the edge is 0. For rows (1, 2) and (3,
                                      // 5), variant 1 adds 2 + 1, 3 and 2 to get 8. Variant 2
                                      // counts only cells with both neighbours, here sqrt(4 + 1),
                                      // so a single row gives 0.
                                      const double dv = down ? x(r + 1, c) - x(r, c) : 0, dh = right ? x(r, c + 1) - x(r, c) : 0;
                                      if (variant == 1) sum += std::fabs(dv) + std::fabs(dh);
                                      else if (down && right) sum += std::sqrt(dv * dv + dh * dh);
                                  }
                              return Readings{scalar(sum)};
                          }};
         }},
        {"convolution and correlation", [](P& t) {
             // Needs the six convolution and correlation kinds to be consecutive, with "same"
             // convolution first.
             const int kind = kFunConv2dSame + t.pick(6);
             const P::Shape xs = t.choose<P::Shape>({{3, 4}, {4, 3}, {3, 3}});
             const P::Shape ks = t.choose<P::Shape>({{2, 2}, {3, 2}, {1, 3}, {3, 3}});
             kp::ENode* x = t.box(xs);
             kp::ENode* k = t.pick(2) ? t.point(ks, -1, 1) : t.box(ks, -1, 1, 1);
             return Trial{t.f(kind, {x, k}), [=](const Points& p) { return Readings{convolutionMode(kind, p[0], p[1])}; }};
         }},
    };
}

bool inside(double v, double lo, double hi) {
    if (std::isnan(v)) return true;  // no value at this point
    // Without this line an infinite v would make the tolerance infinite too, and a finite upper
    // end would pass.
    if (v == kInf) return hi == kInf;
    // Grows with the size of the value, to absorb rounding in the rules and in the definitions.
    const double tol = 1e-9 * (1 + std::fabs(v));
    return lo <= v + tol && v <= hi + tol;
}

void checkKinds(P& t, const std::vector<KindCase>& kinds) {
    for (const KindCase& kc : kinds) {
        SCOPED_TRACE(kc.name);
        for (int trial = 0; trial < 40; ++trial) {
            // Must come before make: the rules look up child k as entry k of given, so intervals
            // left from the last trial would be read instead of the new ones.
            t.given.clear();
            const Trial tr = kc.make(t);
            const kp::IntervalBounds B = t.boundsOf(tr.node);
            // ASSERT returns from checkKinds at the first failure, so the remaining kinds of the
            // list are not run. Validity is checked before the bounds are read.
            ASSERT_TRUE(B.isValid());
            // An empty interval says the function has no value anywhere in the boxes.
            const bool none = kp::isEmptyInterval(B);
            for (int s = 0; s < 25; ++s) {
                const Points pts = t.samplePoints();
                for (const MatrixXd& r : tr.value(pts)) {
                    if (none) {
                        // One element without a value is enough to empty the whole interval, so
                        // one NaN in the reading suffices.
                        ASSERT_TRUE(r.array().isNaN().any()) << "a value where the interval is empty, trial " << trial;
                        continue;
                    }
                    // A 1 x 1 reading is exempt from the shape check and is compared at (0, 0)
                    // only.
                    if (r.size() > 1) {
                        ASSERT_EQ(kp::intervalRows(B), r.rows());
                        ASSERT_EQ(kp::intervalCols(B), r.cols());
                    }
                    for (Eigen::Index i = 0; i < r.rows(); ++i)
                        for (Eigen::Index j = 0; j < r.cols(); ++j) {
                            const double lo = kp::lowerAt(B, static_cast<int>(i), static_cast<int>(j));
                            const double hi = kp::upperAt(B, static_cast<int>(i), static_cast<int>(j));
                            ASSERT_TRUE(inside(r(i, j), lo, hi))
                                << r(i, j) << " outside [" << lo << ", " << hi << "] at (" << i << ", " << j
                                << "), trial " << trial;
                        }
                }
            }
        }
    }
}

TEST_F(FunctionBoundsProperty, ElementWiseValuesLieInsideTheirIntervals) { checkKinds(*this, elementKinds()); }

TEST_F(FunctionBoundsProperty, WholeArgumentValuesLieInsideTheirIntervals) { checkKinds(*this, wholeArgumentKinds()); }

TEST_F(FunctionBoundsProperty, VariationAndConvolutionValuesLieInsideTheirIntervals) {
    checkKinds(*this, variationKinds());
}

}  // namespace
