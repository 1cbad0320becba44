// Models built through the exported C interface alone and solved against an
// optimum this file computes by its own means (closed forms, projections,
// one-dimensional searches, small linear algebra).  One table of cases is
// swept by one loop: each case is solved as built and again after a model
// file round trip, and a success must sit at the independent optimum; the
// cases that have no optimum must not end in a success.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "Sdk/zorv.h"

namespace {

using Vec = std::vector<double>;
using Dims = std::vector<int32_t>;
// An operand travels through the builders as a plain index together with one of these kinds, since
// the index alone doesn't say which table it belongs to: var hands out V, dense and scalar D,
// sparse S, param P, and the operators and functions E. A wrong kind still compiles, because both
// halves are int32_t.
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D, P = ZORV_KIND_P, S = ZORV_KIND_S;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The hundreds digit follows the number of operands as the ids are used here: 1xx goes through f1,
// 2xx through f2, 3xx through f3 and 9xx through the variadic call.
enum Fun : int32_t {
    kAbs = 101, kNorm1 = 103, kNorm2 = 104, kFro = 105, kLog = 107, kSquare = 109, kSum = 111, kNormInf = 116,
    kNuc = 121, kMaximum = 201, kMinimum = 202, kPower = 203, kLogistic = 204, kHuber = 205, kBathtub = 207,
    kSqBathtub = 208, kInrange = 301, kScalene = 303, kHstack = 901, kVstack = 902
};

// The product over no dimensions is 1, which is what lets a 0-d constant hold exactly one value:
// scalar passes the shape {} with one number and the size check in dense accepts it. A zero extent
// gives 0.
std::size_t countOf(const Dims& d) {
    std::size_t n = 1;
    for (int32_t e : d) n *= static_cast<std::size_t>(e);
    return n;
}

// ---- a model on one handle, built through the exports ----

class Model {
  public:
    // The checks are EXPECT because gtest's fatal assertions need a function returning void, which
    // a constructor is not. A failed call is thus recorded and the building goes on with what it
    // has.
    Model() {
        EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        quiet(m);
        EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
    }
    ~Model() {
        zorv_destroy(m);
        zorv_destroy_problem_ctx(ctx);
    }
    // The class owns both handles and destroys them, so a copy would destroy the same handles
    // twice.
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Static and taking the handle as an argument, because the round trip creates a second handle
    // outside any Model and it has to run under the same options as the first one.
    static void quiet(ApiModel* model) {
        EXPECT_EQ(zorv_set_int_opt(model, "solver_verbosity_level", 3), 0);
        EXPECT_EQ(zorv_set_int_opt(model, "zorv_max_iteration", 20000), 0);
    }

    // The index starts at -1, so a failed call leaves a value that no successful lookup should
    // return, and the recorded EXPECT points at the first builder that went wrong. The other
    // builders follow the same pattern.
    int32_t var(Dims d) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_var(m, static_cast<int32_t>(d.size()), d.data(), nullptr, 0, &i), 0);
        return i;
    }
    // A parameter has a shape but no values here. They come at solve time from the context,
    // matched by this name, so bind must be called with the same string before solve.
    int32_t param(const char* name, Dims d) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_param(m, static_cast<int32_t>(d.size()), d.data(), name, 0, &i), 0);
        return i;
    }
    // The C call gets a shape and a bare pointer with no length, hence the count is compared with
    // the shape first. Values are in row-major order throughout: for shape {2, 3}, element (1, 0)
    // is v[3].
    int32_t dense(Dims d, Vec v) {
        EXPECT_EQ(v.size(), countOf(d));
        int32_t i = -1;
        EXPECT_EQ(zorv_add_dense(m, static_cast<int32_t>(d.size()), d.data(), v.data(), &i), 0);
        return i;
    }
    // Takes the full row-major array and passes on the nonzero entries with their flat positions.
    // For kA33 that is seven of nine values, at positions 0, 1, 3, 4, 5, 7 and 8.
    int32_t sparse(Dims d, const Vec& full) {
        std::vector<int64_t> idx;
        Vec val;
        for (std::size_t k = 0; k < full.size(); ++k)
            if (full[k] != 0.0) {
                idx.push_back(static_cast<int64_t>(k));
                val.push_back(full[k]);
            }
        int32_t i = -1;
        EXPECT_EQ(zorv_add_sparse(m, static_cast<int32_t>(d.size()), d.data(), static_cast<int64_t>(idx.size()),
                                  idx.data(), val.data(), &i),
                  0);
        return i;
    }
    int32_t scalar(double v) { return dense({}, {v}); }

    using Binary = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);
    // The five operators share one C signature, so one checked call serves them all. Among the
    // wrappers below, mul is the element-wise product and mm the matrix product; swapping them can
    // still give a valid shape when both operands are square.
    int32_t bin(Binary fn, int32_t a, int32_t ka, int32_t b, int32_t kb) {
        int32_t e = -1;
        EXPECT_EQ(fn(m, a, ka, b, kb, &e), 0);
        return e;
    }
    int32_t add(int32_t a, int32_t ka, int32_t b, int32_t kb) { return bin(zorv_add_expr_add, a, ka, b, kb); }
    int32_t sub(int32_t a, int32_t ka, int32_t b, int32_t kb) { return bin(zorv_add_expr_sub, a, ka, b, kb); }
    int32_t mul(int32_t a, int32_t ka, int32_t b, int32_t kb) { return bin(zorv_add_expr_mul, a, ka, b, kb); }
    int32_t div(int32_t a, int32_t ka, int32_t b, int32_t kb) { return bin(zorv_add_expr_div, a, ka, b, kb); }
    int32_t mm(int32_t a, int32_t ka, int32_t b, int32_t kb) { return bin(zorv_add_expr_matmul, a, ka, b, kb); }
    int32_t neg(int32_t a, int32_t ka) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_neg(m, a, ka, &e), 0);
        return e;
    }
    int32_t trans(int32_t a, int32_t ka) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_trans(m, a, ka, &e), 0);
        return e;
    }
    // Elements keep their row-major order, which the expected indices of the cases rely on: X (2 x
    // 3) read as 3 x 2 has the flat elements 0, 2, 4 in its first column.
    int32_t reshape(int32_t a, int32_t ka, Dims d) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_reshape(m, a, ka, static_cast<int32_t>(d.size()), d.data(), &e), 0);
        return e;
    }
    // A stop of -1 picks the single index given in starts and drops that axis: {0, 0} to {-1, 3}
    // on X is a vector of shape [3], while {0, 0} to {1, 3} keeps a 1 x 3 matrix. The cases use
    // both, and the shape of the constants they are combined with depends on it. Omitted steps
    // become 1 on each axis.
    int32_t slice(int32_t a, int32_t ka, Dims starts, Dims stops, Dims steps = {}) {
        if (steps.empty()) steps.assign(starts.size(), 1);
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_slice(m, a, ka, static_cast<int32_t>(starts.size()), starts.data(), stops.data(),
                                      steps.data(), &e),
                  0);
        return e;
    }
    // Applies a function by id to one operand; f2 and f3 do the same for two and three. Whether
    // the result is element-wise or a single number depends on the id, so kAbs needs a sum around
    // it to serve as an objective while kNorm2 does not.
    int32_t f1(int32_t id, int32_t a, int32_t ka) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_unary_fun(m, id, a, ka, &e), 0);
        return e;
    }
    int32_t f2(int32_t id, int32_t a, int32_t ka, int32_t b, int32_t kb) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_binary_fun(m, id, a, ka, b, kb, &e), 0);
        return e;
    }
    int32_t f3(int32_t id, int32_t a, int32_t ka, int32_t b, int32_t kb, int32_t c, int32_t kc) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_ternary_fun(m, id, a, ka, b, kb, c, kc, &e), 0);
        return e;
    }
    int32_t sum(int32_t a, int32_t ka) { return f1(kSum, a, ka); }
    // 0.5 * sum((x - c)^2)
    int32_t halfDistance(int32_t x, int32_t kx, Dims d, const Vec& c) {
        // This term is strongly convex, so adding a convex piece or convex constraints leaves at
        // most one minimiser. That is what allows the cases to compare the returned point element
        // by element and not just the objective.
        const int32_t diff = sub(x, kx, dense(d, c), D);
        return mul(scalar(0.5), D, sum(f1(kSquare, diff, E), E), E);
    }
    void constr(int32_t l, int32_t kl, int32_t sense, int32_t r, int32_t kr) {
        int32_t c = -1;
        EXPECT_EQ(zorv_add_constr(m, l, kl, sense, r, kr, &c), 0);
    }
    void objective(int32_t e) { EXPECT_EQ(zorv_set_objective(m, e), 0); }
    // A binding is given as a flat count of values without a shape; the shape was fixed by param.
    // The 2 x 2 parameter P, for example, is bound to the four row-major values of kA22.
    void bind(const char* name, const Vec& v) {
        EXPECT_EQ(zorv_add_dense_binding(ctx, name, static_cast<int32_t>(v.size()), v.data()), 0);
    }
    // Bindings live in the context, so replacing it drops them and the caller has to bind again
    // before the next solve. The pointer is cleared in between, so a failed creation doesn't leave
    // the destroyed context for the destructor to destroy again.
    void rebind() {
        zorv_destroy_problem_ctx(ctx);
        ctx = nullptr;
        EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
    }

    ApiModel* m = nullptr;
    ProblemCtx* ctx = nullptr;
};

// What a solve reported.
struct Outcome {
    // The defaults are chosen to fail: -1 matches none of the statuses a case accepts, and a NAN
    // objective fails EXPECT_NEAR. A value that could not be read therefore shows up in the checks
    // of a solved case and is not taken for a result.
    int32_t code = -1, status = -1;
    std::string message;
    double objective = NAN;
    Vec x;
};

// Runs the solve and collects what it reported, judging nothing; expectTheCase does that. The
// attribute calls are not checked here because the defaults of Outcome stay in place if they fail.
// The message is copied into a string, so the Outcome doesn't hang on the pointer, and a null one
// becomes the empty string.
Outcome solve(ApiModel* m, ProblemCtx* ctx, int32_t x, std::size_t n) {
    Outcome o;
    const char* message = nullptr;
    o.code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
    o.message = message != nullptr ? message : "";
    zorv_get_int_attr(m, "status", &o.status);
    zorv_get_double_attr(m, "objval", &o.objective);
    // The buffer must have one slot per element of x, which is why a case reports n next to the
    // index. If the solution can't be read, o.x stays empty and the size comparison in
    // expectTheCase stops before any element is compared.
    Vec v(n, NAN);
    if (n > 0 && zorv_get_var_solution(m, x, v.data()) == 0) o.x = v;
    return o;
}

// ---- independent optima ----

double soft(double c, double t) { return c > t ? c - t : (c < -t ? c + t : 0.0); }

// The Euclidean projection onto {|v|_1 <= r} (sort and threshold).
Vec projectL1(const Vec& v, double r) {
    // Every magnitude is lowered by one theta and cut at zero, with theta chosen so that the rest
    // sums to r. For {2, -1, 0.5, 1.5} and r = 1 the sorted magnitudes 2, 1.5, 1, 0.5 give t = 1,
    // 1.25, 1.17, 1; the last one with a[k] > t is 1.25, so the result is {0.75, 0, 0, 0.25}.
    double total = 0;
    for (double e : v) total += std::fabs(e);
    // A point already in the ball must leave here: the threshold formula would give a negative t
    // for it, and soft with a negative t pushes elements outward.
    if (total <= r) return v;
    Vec a(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) a[i] = std::fabs(v[i]);
    std::sort(a.begin(), a.end(), std::greater<>());
    double cum = 0, theta = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        cum += a[k];
        const double t = (cum - r) / static_cast<double>(k + 1);
        if (a[k] > t) theta = t;
    }
    Vec out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = soft(v[i], theta);
    return out;
}

// Also serves matrices under the Frobenius norm, which is this norm of the flattened elements.
// With r = 0 the division is still fine, because n is then greater than 0 unless v is zero, and
// that case has already returned.
Vec projectL2(const Vec& v, double r) {
    double n = 0;
    for (double e : v) n += e * e;
    n = std::sqrt(n);
    if (n <= r) return v;
    Vec out = v;
    for (double& e : out) e *= r / n;
    return out;
}

// The radius has to be nonnegative, since std::clamp has no defined result when its lower bound
// exceeds its upper one.
Vec clip(const Vec& v, double r) {
    Vec out = v;
    for (double& e : out) e = std::clamp(e, -r, r);
    return out;
}

using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Eigen stores matrices by columns unless told otherwise, so the row-major type is needed to read
// the flat vectors of the cases in their own order. The result is a copy and doesn't refer to v.
RowMat asMatrix(const Vec& v, int rows, int cols) { return Eigen::Map<const RowMat>(v.data(), rows, cols); }
Vec asVec(const RowMat& m) { return Vec(m.data(), m.data() + m.size()); }

// The projection of a matrix onto a ball of its singular values: spectral
// (every singular value clipped) or nuclear (their sum in an L1 ball).
Vec projectSingular(const Vec& v, int rows, int cols, double r, bool nuclear) {
    // The thin factors are enough to rebuild the matrix: for 2 x 3 there are two singular values,
    // a 2 x 2 U and a 3 x 2 V. The conversion to MatrixXd changes the storage order but not the
    // matrix.
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(asMatrix(v, rows, cols), Eigen::ComputeThinU | Eigen::ComputeThinV);
    Vec s(svd.singularValues().data(), svd.singularValues().data() + svd.singularValues().size());
    // Both norms depend on the singular values alone, so projecting the matrix comes down to
    // projecting that vector and keeping U and V. The values are nonnegative, and neither
    // projection turns them negative.
    s = nuclear ? projectL1(s, r) : clip(s, r);
    Eigen::VectorXd sv = Eigen::Map<Eigen::VectorXd>(s.data(), static_cast<Eigen::Index>(s.size()));
    RowMat out = svd.matrixU() * sv.asDiagonal() * svd.matrixV().transpose();
    return asVec(out);
}

// Each column (or row) of a row-major matrix in its own L1 ball.
Vec projectLinesL1(const Vec& v, int rows, int cols, double r, bool columns) {
    // The matrix 1-norm is the largest absolute column sum and the infinity norm the largest
    // absolute row sum. Bounding the largest bounds each line, and the squared distance is a sum
    // over lines, so the lines can be projected one at a time.
    Vec out = v;
    const int lines = columns ? cols : rows, len = columns ? rows : cols;
    for (int l = 0; l < lines; ++l) {
        Vec line(static_cast<std::size_t>(len));
        // Maps position k of line l to the flat row-major index. In a 2 x 3 matrix, column 1 is at
        // 1 and 4 and row 1 at 3, 4 and 5.
        auto at = [&](int k) { return static_cast<std::size_t>(columns ? k * cols + l : l * cols + k); };
        for (int k = 0; k < len; ++k) line[static_cast<std::size_t>(k)] = v[at(k)];
        line = projectL1(line, r);
        for (int k = 0; k < len; ++k) out[at(k)] = line[static_cast<std::size_t>(k)];
    }
    return out;
}

// Golden section of a convex function of one variable near c.
double minimiseNear(const std::function<double(double)>& F, double c) {
    // A grid of 4001 points with step 0.01 covers c - 20 to c + 20, so the minimiser has to lie in
    // that range. It comes first because a function such as inrange is infinite over much of it,
    // and golden section started there would compare infinity with infinity and learn nothing
    // about the direction.
    constexpr int kGrid = 4000;
    const double lo0 = c - 20, step = 40.0 / kGrid;
    int best = 0;
    double fBest = kInf;
    for (int k = 0; k <= kGrid; ++k) {
        const double fk = F(lo0 + step * k);
        if (fk < fBest) {
            fBest = fk;
            best = k;
        }
    }
    // For a convex function the minimiser lies within one step of the best grid point, so the
    // search continues on an interval of width 0.02.
    double lo = lo0 + step * (best - 1), hi = lo0 + step * (best + 1);
    // Each pass keeps the fraction 0.618 of the interval. From 0.02 down to 1e-13 takes about 54
    // passes, so the limit of 300 only matters if rounding stops the interval from shrinking.
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 300 && hi - lo > 1e-13; ++it) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (F(a) <= F(b))
            hi = b;
        else
            lo = a;
    }
    return (lo + hi) / 2;
}

// ---- the case table ----

// What a case builds: the variable whose values are compared and its size.
struct Built {
    // The index is used again on the model read back from the file, and n sizes the buffer for its
    // solution.
    int32_t x = -1;
    std::size_t n = 0;
};

// One row of the table. The build function gets a fresh Model and may run long after the row was
// made, so it holds its data by value. Bindings are kept apart from it because they belong to a
// context, which is replaced between the two solves, while the model is built once. A case with no
// optimum leaves xStar empty and fStar NAN.
struct Case {
    std::string what;
    std::function<Built(Model&)> build;
    int32_t status;  // 1: solved at xStar / fStar; otherwise the status expected
    Vec xStar;
    double fStar = NAN;
    std::function<void(Model&)> bindings;  // parameter values, applied to each context
};

const Dims kMat = {2, 3};
// The signs are mixed, the magnitudes lie on both sides of the threshold 1 and no two values are
// equal, so a term that reaches the wrong element gives a different optimum. Soft-thresholding by
// 1 yields {0.5, -1, 0, 2, 0, 1.5}.
const Vec kC = {1.5, -2.0, 0.3, 3.0, -0.4, 2.5};

// 0.5 |X - C|^2 + piece, minimised.
Case proxCase(std::string what, std::function<int32_t(Model&, int32_t)> piece, Vec xStar, double pieceAtStar) {
    // The expected objective is the distance term at xStar plus pieceAtStar, so the caller must
    // pass the piece with its weight already included. Nothing here verifies that xStar is
    // optimal; each caller derives it from the form of its piece.
    double f = pieceAtStar;
    for (std::size_t i = 0; i < kC.size(); ++i) f += 0.5 * (xStar[i] - kC[i]) * (xStar[i] - kC[i]);
    return {std::move(what),
            [piece](Model& s) {
                const int32_t x = s.var(kMat);
                s.objective(s.add(s.halfDistance(x, V, kMat, kC), E, piece(s, x), E));
                return Built{x, kC.size()};
            },
            1, std::move(xStar), f, nullptr};
}

// Soft-thresholding of the listed elements of C by t: the optimum and the
// piece t * sum|.| there.
std::pair<Vec, double> softOn(const std::vector<int>& which, double t) {
    // Elements not listed stay at C, since just the distance term acts on them. For {0, 1, 2} and
    // t = 1 the first row becomes {0.5, -1, 0} and the piece is 1.5. An empty list returns C
    // itself and 0. An index must not be listed twice, or its share of the piece is counted twice.
    Vec x = kC;
    double piece = 0;
    for (int k : which) {
        x[static_cast<std::size_t>(k)] = soft(kC[static_cast<std::size_t>(k)], t);
        piece += t * std::fabs(x[static_cast<std::size_t>(k)]);
    }
    return {x, piece};
}

std::vector<Case> selectionCases() {
    std::vector<Case> out;
    // Wraps a selection in the sum of absolute values. The selection is passed on with kind E, so
    // a selector has to return an expression and not the variable itself.
    auto absSum = [](std::function<int32_t(Model&, int32_t)> sel) {
        return [sel](Model& s, int32_t x) { return s.sum(s.f1(kAbs, sel(s, x), E), E); };
    };
    struct Sel {
        const char* what;
        std::function<int32_t(Model&, int32_t)> sel;
        // Flat row-major indices into X of the elements the selection reads. Their order doesn't
        // matter to the two norms applied to them, but the set does: flattening X.T runs through
        // 0, 3, 1, 4, 2, 5, so its first three are {0, 3, 1} and not {0, 1, 2}.
        std::vector<int> which;
    };
    const std::vector<Sel> sels = {
        {"X[0, :]", [](Model& s, int32_t x) { return s.slice(x, V, {0, 0}, {-1, 3}); }, {0, 1, 2}},
        {"X[:, 1]", [](Model& s, int32_t x) { return s.slice(x, V, {0, 1}, {2, -1}); }, {1, 4}},
        {"X[:, 0:3:2]", [](Model& s, int32_t x) { return s.slice(x, V, {0, 0}, {2, 3}, {1, 2}); }, {0, 2, 3, 5}},
        {"X[1:2, 1:3]", [](Model& s, int32_t x) { return s.slice(x, V, {1, 1}, {2, 3}); }, {4, 5}},
        {"X.T[1, :]", [](Model& s, int32_t x) { return s.slice(s.trans(x, V), E, {1, 0}, {-1, 2}); }, {1, 4}},
        {"X.T[:, 1]", [](Model& s, int32_t x) { return s.slice(s.trans(x, V), E, {0, 1}, {3, -1}); }, {3, 4, 5}},
        {"reshape(X, [6])[1:5:2]",
         [](Model& s, int32_t x) { return s.slice(s.reshape(x, V, {6}), E, {1}, {5}, {2}); }, {1, 3}},
        {"reshape(X.T, [6])[0:3]",
         [](Model& s, int32_t x) { return s.slice(s.reshape(s.trans(x, V), E, {6}), E, {0}, {3}); }, {0, 3, 1}},
        {"reshape(X, [3, 2])[:, 0]",
         [](Model& s, int32_t x) { return s.slice(s.reshape(x, V, {3, 2}), E, {0, 0}, {3, -1}); }, {0, 2, 4}},
        {"reshape(X, [3, 2]).T[1, :]",
         [](Model& s, int32_t x) { return s.slice(s.trans(s.reshape(x, V, {3, 2}), E), E, {1, 0}, {-1, 3}); },
         {1, 3, 5}},
        {"-X[0, :]", [](Model& s, int32_t x) { return s.neg(s.slice(x, V, {0, 0}, {-1, 3}), E); }, {0, 1, 2}},
        {"hstack(X[0, :], X[1, 2:3])",
         [](Model& s, int32_t x) {
             // Both parts are vectors, of shapes [3] and [1], because their row axis was dropped
             // by the stop of -1. Joined end to end they hold the elements 0, 1, 2, 5.
             const int32_t refs[2] = {s.slice(x, V, {0, 0}, {-1, 3}), s.slice(x, V, {1, 2}, {-1, 3})};
             const int32_t kinds[2] = {E, E};
             int32_t e = -1;
             EXPECT_EQ(zorv_add_variadic_fun(s.m, kHstack, 2, refs, kinds, &e), 0);
             return e;
         },
         {0, 1, 2, 5}},
        {"vstack(X[1:2, :], X[0:1, :])",
         [](Model& s, int32_t x) {
             // Here the slices keep their row axis, so two 1 x 3 rows are stacked into a 2 x 3
             // matrix with the rows of X exchanged.
             const int32_t refs[2] = {s.slice(x, V, {1, 0}, {2, 3}), s.slice(x, V, {0, 0}, {1, 3})};
             const int32_t kinds[2] = {E, E};
             int32_t e = -1;
             EXPECT_EQ(zorv_add_variadic_fun(s.m, kVstack, 2, refs, kinds, &e), 0);
             return e;
         },
         {0, 1, 2, 3, 4, 5}},
    };
    for (const Sel& sel : sels) {
        auto [x, piece] = softOn(sel.which, 1.0);
        out.push_back(proxCase(std::string("sum(abs(") + sel.what + "))", absSum(sel.sel), x, piece));
    }
    for (const Sel& sel : sels) {
        if (sel.which.size() < 2) continue;
        // norm 2 of the selection, flattened: a radial shrink of those elements.
        Vec x = kC;
        double r = 0;
        for (int k : sel.which) r += kC[static_cast<std::size_t>(k)] * kC[static_cast<std::size_t>(k)];
        r = std::sqrt(r);
        // The minimiser of 0.8 |u| + 0.5 |u - c|^2 is c shortened by 0.8, or zero when c is no
        // longer than that. For the elements {1, 4}, c = (-2, -0.4) has length 2.040, the scale is
        // 0.608 and the result is (-1.216, -0.243).
        const double scale = std::max(0.0, 1.0 - 0.8 / r);
        for (int k : sel.which) x[static_cast<std::size_t>(k)] *= scale;
        const std::size_t count = sel.which.size();
        out.push_back(proxCase(std::string("0.8 norm2(reshape(") + sel.what + "))",
                               [f = sel.sel, count](Model& s, int32_t v) {
                                   // The flattening matters: on a matrix kNorm2 is the spectral
                                   // norm, as the ball cases below use it, while this expected
                                   // value is the Euclidean length of the selected elements.
                                   const int32_t flat =
                                       s.reshape(f(s, v), E, {static_cast<int32_t>(count)});
                                   return s.mul(s.scalar(0.8), D, s.f1(kNorm2, flat, E), E);
                               },
                               x, 0.8 * r * scale));
    }
    // Scaled, shifted and weighted selections.
    {
        // The factor 2 inside the absolute value becomes a weight of 2, hence the threshold 2. No
        // element of the first row exceeds it in magnitude, so the whole row goes to zero and the
        // piece is 0.
        auto [x, piece] = softOn({0, 1, 2}, 2.0);
        out.push_back(proxCase("sum(abs(2 X[0, :]))", [](Model& s, int32_t v) {
            return s.sum(s.f1(kAbs, s.mul(s.scalar(2.0), D, s.slice(v, V, {0, 0}, {-1, 3}), E), E), E);
        }, x, piece));
    }
    {
        // sum(abs(X[1, :] - d)): X[1, j] = d_j + soft(C[1, j] - d_j, 1).
        const Vec d = {1.0, 1.0, -3.0};
        // Substituting u = X - d turns this into plain soft-thresholding around d. With the second
        // row {3, -0.4, 2.5} the differences are 2, -1.4 and 5.5, the thresholded ones 1, -0.4 and
        // 4.5, so the row becomes {2, 0.6, 1.5} and the piece is 5.9.
        Vec x = kC;
        double piece = 0;
        for (int j = 0; j < 3; ++j) {
            const auto k = static_cast<std::size_t>(3 + j);
            x[k] = d[static_cast<std::size_t>(j)] + soft(kC[k] - d[static_cast<std::size_t>(j)], 1.0);
            piece += std::fabs(x[k] - d[static_cast<std::size_t>(j)]);
        }
        out.push_back(proxCase("sum(abs(X[1, :] - d))", [d](Model& s, int32_t v) {
            return s.sum(s.f1(kAbs, s.sub(s.slice(v, V, {1, 0}, {-1, 3}), E, s.dense({3}, d), D), E), E);
        }, x, piece));
    }
    return out;
}

// ---- matrix products: a linear map of X in every orientation ----

// A row-major matrix for the products written out by hand.
struct Mat {
    int r, c;
    Vec v;
    double at(int i, int j) const { return v[static_cast<std::size_t>(i * c + j)]; }
};

// Written as plain loops so that the expected values don't come from the exports being tested. The
// inner dimensions a.c and b.r must agree; this is not checked.
Mat mmul(const Mat& a, const Mat& b) {
    Mat out{a.r, b.c, Vec(static_cast<std::size_t>(a.r * b.c), 0.0)};
    for (int i = 0; i < a.r; ++i)
        for (int j = 0; j < b.c; ++j)
            for (int k = 0; k < a.c; ++k) out.v[static_cast<std::size_t>(i * b.c + j)] += a.at(i, k) * b.at(k, j);
    return out;
}
Mat transposed(const Mat& a) {
    Mat out{a.c, a.r, Vec(a.v.size())};
    for (int i = 0; i < a.r; ++i)
        for (int j = 0; j < a.c; ++j) out.v[static_cast<std::size_t>(j * a.r + i)] = a.at(i, j);
    return out;
}

// None of the square matrices is symmetric, so using a transposed factor changes the result. The
// shapes fit X (2 x 3) or its transpose on one side or the other.
const Mat kA22{2, 2, {1.0, -2.0, 0.5, 3.0}};
const Mat kB32{3, 2, {1.0, 0.0, -1.0, 2.0, 0.5, 1.5}};
const Mat kB23{2, 3, {2.0, -1.0, 0.0, 1.0, 1.0, -0.5}};
const Mat kA33{3, 3, {1.0, 0.5, 0.0, -1.0, 2.0, 1.0, 0.0, 0.25, -1.5}};

// A product over X (2 x 3): how to build it, its value by hand, its shape.
struct Product {
    // The two functions describe one expression twice, and dims ties them together: it must be the
    // shape that build produces, and value must return its elements in row-major order, because
    // the weights and right-hand sides are made with dims and filled from value.
    const char* what;
    std::function<int32_t(Model&, int32_t)> build;
    std::function<Vec(const Vec&)> value;
    Dims dims;
};

// A 1-d operand counts as a row on the left of a product and as a column on the right, and its
// axis disappears from the result. The hand computation writes it as 1 x n or n x 1, while dims
// gives the shorter shape: g [2] times X is [3], but g [1, 2] times X is [1, 3].
std::vector<Product> products() {
    auto X = [](const Vec& x) { return Mat{2, 3, x}; };
    auto dense = [](Model& s, const Mat& a) { return s.dense({a.r, a.c}, a.v); };
    return {
        {"A @ X", [=](Model& s, int32_t x) { return s.mm(dense(s, kA22), D, x, V); },
         [=](const Vec& x) { return mmul(kA22, X(x)).v; }, {2, 3}},
        {"X @ B", [=](Model& s, int32_t x) { return s.mm(x, V, dense(s, kB32), D); },
         [=](const Vec& x) { return mmul(X(x), kB32).v; }, {2, 2}},
        {"X.T @ A", [=](Model& s, int32_t x) { return s.mm(s.trans(x, V), E, dense(s, kA22), D); },
         [=](const Vec& x) { return mmul(transposed(X(x)), kA22).v; }, {3, 2}},
        {"B @ X.T", [=](Model& s, int32_t x) { return s.mm(dense(s, kB23), D, s.trans(x, V), E); },
         [=](const Vec& x) { return mmul(kB23, transposed(X(x))).v; }, {2, 2}},
        {"(A @ X).T", [=](Model& s, int32_t x) { return s.trans(s.mm(dense(s, kA22), D, x, V), E); },
         [=](const Vec& x) { return transposed(mmul(kA22, X(x))).v; }, {3, 2}},
        {"X @ A33", [=](Model& s, int32_t x) { return s.mm(x, V, dense(s, kA33), D); },
         [=](const Vec& x) { return mmul(X(x), kA33).v; }, {2, 3}},
        {"sparse A33 @ X.T", [=](Model& s, int32_t x) { return s.mm(s.sparse({3, 3}, kA33.v), S, s.trans(x, V), E); },
         [=](const Vec& x) { return mmul(kA33, transposed(X(x))).v; }, {3, 2}},
        {"X @ sparse B", [=](Model& s, int32_t x) { return s.mm(x, V, s.sparse({3, 2}, kB32.v), S); },
         [=](const Vec& x) { return mmul(X(x), kB32).v; }, {2, 2}},
        {"g @ X (g [2])", [=](Model& s, int32_t x) { return s.mm(s.dense({2}, {2.0, -1.0}), D, x, V); },
         [=](const Vec& x) { return mmul(Mat{1, 2, {2.0, -1.0}}, X(x)).v; }, {3}},
        {"X @ h (h [3])", [=](Model& s, int32_t x) { return s.mm(x, V, s.dense({3}, {1.0, 0.5, -2.0}), D); },
         [=](const Vec& x) { return mmul(X(x), Mat{3, 1, {1.0, 0.5, -2.0}}).v; }, {2}},
        {"g [1, 2] @ X", [=](Model& s, int32_t x) { return s.mm(s.dense({1, 2}, {2.0, -1.0}), D, x, V); },
         [=](const Vec& x) { return mmul(Mat{1, 2, {2.0, -1.0}}, X(x)).v; }, {1, 3}},
        {"X @ h [3, 1]", [=](Model& s, int32_t x) { return s.mm(x, V, s.dense({3, 1}, {1.0, 0.5, -2.0}), D); },
         [=](const Vec& x) { return mmul(X(x), Mat{3, 1, {1.0, 0.5, -2.0}}).v; }, {2, 1}},
        {"X[0, :] @ B", [=](Model& s, int32_t x) { return s.mm(s.slice(x, V, {0, 0}, {-1, 3}), E, dense(s, kB32), D); },
         [=](const Vec& x) { return mmul(Mat{1, 3, {x[0], x[1], x[2]}}, kB32).v; }, {2}},
        {"A @ X[:, 2]", [=](Model& s, int32_t x) { return s.mm(dense(s, kA22), D, s.slice(x, V, {0, 2}, {2, -1}), E); },
         [=](const Vec& x) { return mmul(kA22, Mat{2, 1, {x[2], x[5]}}).v; }, {2}},
        {"X[:, 2] @ A", [=](Model& s, int32_t x) { return s.mm(s.slice(x, V, {0, 2}, {2, -1}), E, dense(s, kA22), D); },
         [=](const Vec& x) { return mmul(Mat{1, 2, {x[2], x[5]}}, kA22).v; }, {2}},
        {"B23 @ X[1, :]", [=](Model& s, int32_t x) { return s.mm(dense(s, kB23), D, s.slice(x, V, {1, 0}, {-1, 3}), E); },
         [=](const Vec& x) { return mmul(kB23, Mat{3, 1, {x[3], x[4], x[5]}}).v; }, {2}},
        {"(A @ X) @ B", [=](Model& s, int32_t x) { return s.mm(s.mm(dense(s, kA22), D, x, V), E, dense(s, kB32), D); },
         [=](const Vec& x) { return mmul(mmul(kA22, X(x)), kB32).v; }, {2, 2}},
        {"A @ (X @ B)", [=](Model& s, int32_t x) { return s.mm(dense(s, kA22), D, s.mm(x, V, dense(s, kB32), D), E); },
         [=](const Vec& x) { return mmul(kA22, mmul(X(x), kB32)).v; }, {2, 2}},
        {"B @ reshape(X, [3, 2])", [=](Model& s, int32_t x) { return s.mm(dense(s, kB23), D, s.reshape(x, V, {3, 2}), E); },
         [=](const Vec& x) { return mmul(kB23, Mat{3, 2, x}).v; }, {2, 2}},
        {"reshape(X, [3, 2]) @ A", [=](Model& s, int32_t x) { return s.mm(s.reshape(x, V, {3, 2}), E, dense(s, kA22), D); },
         [=](const Vec& x) { return mmul(Mat{3, 2, x}, kA22).v; }, {3, 2}},
        {"(X - C) @ B", [=](Model& s, int32_t x) {
             return s.mm(s.sub(x, V, s.dense(kMat, {1, 1, 1, 2, 2, 2}), D), E, dense(s, kB32), D); },
         [=](const Vec& x) {
             // The constant has rows of 1 and 2, hence the split at k = 3. This product is affine
             // and not linear: at X = 0 it is already nonzero, and mapMatrix and the formulas
             // after it have to carry that offset.
             Vec y = x;
             for (int k = 0; k < 6; ++k) y[static_cast<std::size_t>(k)] -= k < 3 ? 1.0 : 2.0;
             return mmul(X(y), kB32).v;
         }, {2, 2}},
        {"X[1, :] - d", [=](Model& s, int32_t x) { return s.sub(s.slice(x, V, {1, 0}, {-1, 3}), E, s.dense({3}, {1.0, 1.0, -3.0}), D); },
         [=](const Vec& x) { return Vec{x[3] - 1.0, x[4] - 1.0, x[5] + 3.0}; }, {3}},
        {"X[0, :] + X[1, :]", [=](Model& s, int32_t x) { return s.add(s.slice(x, V, {0, 0}, {-1, 3}), E, s.slice(x, V, {1, 0}, {-1, 3}), E); },
         [=](const Vec& x) { return Vec{x[0] + x[3], x[1] + x[4], x[2] + x[5]}; }, {3}},
        {"X[0, :] - X.T[:, 1]", [=](Model& s, int32_t x) { return s.sub(s.slice(x, V, {0, 0}, {-1, 3}), E, s.slice(s.trans(x, V), E, {0, 1}, {3, -1}), E); },
         [=](const Vec& x) { return Vec{x[0] - x[3], x[1] - x[4], x[2] - x[5]}; }, {3}},
        {"X[:, 0] .* g", [=](Model& s, int32_t x) { return s.mul(s.slice(x, V, {0, 0}, {2, -1}), E, s.dense({2}, {2.0, -1.0}), D); },
         [=](const Vec& x) { return Vec{2.0 * x[0], -x[3]}; }, {2}},
        {"(g @ X)[1:3]", [=](Model& s, int32_t x) { return s.slice(s.mm(s.dense({2}, {2.0, -1.0}), D, x, V), E, {1}, {3}); },
         [=](const Vec& x) { return Vec{2.0 * x[1] - x[4], 2.0 * x[2] - x[5]}; }, {2}},
        {"X[0, :] @ B + X[:, 1]", [=](Model& s, int32_t x) {
             return s.add(s.mm(s.slice(x, V, {0, 0}, {-1, 3}), E, dense(s, kB32), D), E, s.slice(x, V, {0, 1}, {2, -1}), E); },
         [=](const Vec& x) {
             // The second term, X[:, 1], is made of the flat elements 1 and 4, so X[0, 1] enters
             // the result through both terms.
             Vec y = mmul(Mat{1, 3, {x[0], x[1], x[2]}}, kB32).v;
             y[0] += x[1];
             y[1] += x[4];
             return y;
         }, {2}},
        {"P @ X with P a bound parameter", [=](Model& s, int32_t x) { return s.mm(s.param("P", {2, 2}), P, x, V); },
         [=](const Vec& x) { return mmul(kA22, X(x)).v; }, {2, 3}},
    };
}

// The matrix of a linear map of the 6 elements of X (the product minus its
// value at 0), column k the image of unit vector k.
Eigen::MatrixXd mapMatrix(const Product& p) {
    // Since a product is affine in X, its value at a unit vector minus its value at zero is one
    // column of the matrix. For X[:, 0] .* g with g = {2, -1}, column 0 is (2, 0), column 3 is (0,
    // -1) and the others are zero.
    const Vec zero(6, 0.0);
    const Vec at0 = p.value(zero);
    Eigen::MatrixXd M(static_cast<Eigen::Index>(at0.size()), 6);
    for (int k = 0; k < 6; ++k) {
        Vec e(6, 0.0);
        e[static_cast<std::size_t>(k)] = 1.0;
        const Vec y = p.value(e);
        for (std::size_t i = 0; i < y.size(); ++i) M(static_cast<Eigen::Index>(i), k) = y[i] - at0[i];
    }
    return M;
}

// Each product is used three ways: in a linear objective term, in an equality and in an
// inequality. With the product written as M x + y0, all three optima have closed forms. The Eigen
// maps view vectors local to one pass of the loop, so the build functions capture the vectors
// themselves.
std::vector<Case> productCases() {
    std::vector<Case> out;
    const Eigen::Map<const Eigen::VectorXd> c(kC.data(), 6);
    for (const Product& p : products()) {
        const Eigen::MatrixXd M = mapMatrix(p);
        const Vec at0 = p.value(Vec(6, 0.0));
        const Eigen::Map<const Eigen::VectorXd> y0(at0.data(), static_cast<Eigen::Index>(at0.size()));
        // A weight per element of the product, so each orientation counts.
        Vec w(at0.size());
        // The first six weights are 0.5, -0.25, 1, 1.25, -0.5 and 0.75. They differ in size and
        // sign, so a result whose elements are exchanged gives another weighted sum.
        for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.5 + 0.25 * static_cast<double>(i % 4) - (i % 3 == 1 ? 1.0 : 0.0);
        const Eigen::Map<const Eigen::VectorXd> wv(w.data(), static_cast<Eigen::Index>(w.size()));
        auto bindP = [](Model& s) { s.bind("P", kA22.v); };
        // The decision rests on the text of the label. Renaming the parameter product without the
        // word "parameter" would leave P without a value at solve time.
        const bool usesP = std::string(p.what).find("parameter") != std::string::npos;
        {
            // minimise 0.5 |X - C|^2 + sum(W .* prod(X)): X = C - M^T w.
            const Eigen::VectorXd g = M.transpose() * wv;
            // Setting the gradient x - c + M^T w to zero gives x = c - g. The distance term is
            // then half the squared length of g, and the offset y0 changes the objective but not
            // the point.
            const Eigen::VectorXd xs = c - g;
            const double f = 0.5 * g.squaredNorm() + wv.dot(M * xs + y0);
            out.push_back({std::string("objective 0.5 |X - C|^2 + sum(W .* ") + p.what + ")",
                           [p, w](Model& s) {
                               const int32_t x = s.var(kMat);
                               const int32_t lin = s.sum(s.mul(s.dense(p.dims, w), D, p.build(s, x), E), E);
                               s.objective(s.add(s.halfDistance(x, V, kMat, kC), E, lin, E));
                               return Built{x, 6};
                           },
                           1, Vec(xs.data(), xs.data() + 6), f, usesP ? std::function<void(Model&)>(bindP) : nullptr});
        }
        {
            // minimise 0.5 |X - C|^2 s.t. prod(X) == prod(X0): the projection
            // onto the affine set (M may be rank deficient: least squares).
            const Vec x0 = {0.5, 1.0, -1.0, 2.0, 0.0, 1.0};
            // The right-hand side is the product at a known point, so the equality can be met even
            // if rows of M depend on each other. Where M is invertible, as for A @ X, the point is
            // forced and the optimum is x0 itself.
            const Vec b = p.value(x0);
            const Eigen::Map<const Eigen::VectorXd> bv(b.data(), static_cast<Eigen::Index>(b.size()));
            const Eigen::VectorXd r = M * c + y0 - bv;
            // The correction is M^T z with (M M^T) z equal to the residual at c. The complete
            // orthogonal decomposition returns a least-squares solution even when M M^T is
            // singular, where a plain inverse would not exist.
            const Eigen::VectorXd xs = c - M.transpose() * (M * M.transpose()).completeOrthogonalDecomposition().solve(r);
            const double f = 0.5 * (xs - c).squaredNorm();
            out.push_back({std::string("constraint ") + p.what + " == b", [p, b](Model& s) {
                               const int32_t x = s.var(kMat);
                               s.objective(s.halfDistance(x, V, kMat, kC));
                               s.constr(p.build(s, x), E, ZORV_EQ, s.dense(p.dims, b), D);
                               return Built{x, 6};
                           },
                           1, Vec(xs.data(), xs.data() + 6), f, usesP ? std::function<void(Model&)>(bindP) : nullptr});
        }
        {
            // minimise 0.5 |X - C|^2 s.t. sum(W .* prod(X)) <= beta, active.
            const Eigen::VectorXd g = M.transpose() * wv;
            // The bound is 1 below the value at C, so C violates the constraint by exactly 1 and
            // the optimum lies on the boundary. Moving along g by 1 / |g|^2 lowers the weighted
            // sum by 1, which leaves an objective of 0.5 / |g|^2. This needs g to be nonzero.
            const double atC = wv.dot(M * c + y0), beta = atC - 1.0;
            const Eigen::VectorXd xs = c - (1.0 / g.squaredNorm()) * g;
            const double f = 0.5 * (xs - c).squaredNorm();
            out.push_back({std::string("constraint sum(W .* ") + p.what + ") <= beta", [p, w, beta](Model& s) {
                               const int32_t x = s.var(kMat);
                               s.objective(s.halfDistance(x, V, kMat, kC));
                               const int32_t lin = s.sum(s.mul(s.dense(p.dims, w), D, p.build(s, x), E), E);
                               s.constr(lin, E, ZORV_LE, s.scalar(beta), D);
                               return Built{x, 6};
                           },
                           1, Vec(xs.data(), xs.data() + 6), f, usesP ? std::function<void(Model&)>(bindP) : nullptr});
        }
    }
    return out;
}

// ---- built-in functions in a constraint: projections ----

std::vector<Case> ballCases() {
    std::vector<Case> out;
    const Vec c = {2.0, -1.0, 0.5, 1.5};
    const Dims d4 = {4};
    // Builds the projection of c onto a convex set: cons adds the constraint, and the expected
    // objective is just the distance, as a constraint adds nothing to it. The length of c is about
    // 2.74, so the unit balls cut it off.
    auto ball = [c, d4](std::string what, std::function<void(Model&, int32_t)> cons, Vec xs) {
        double f = 0;
        for (std::size_t i = 0; i < c.size(); ++i) f += 0.5 * (xs[i] - c[i]) * (xs[i] - c[i]);
        return Case{std::move(what),
                    [c, d4, cons](Model& s) {
                        const int32_t x = s.var(d4);
                        s.objective(s.halfDistance(x, V, d4, c));
                        cons(s, x);
                        return Built{x, 4};
                    },
                    1, std::move(xs), f, nullptr};
    };
    // Covers the plain form f(x) <= r. For an element-wise function such as abs the left side has
    // four elements and the one-element bound holds for each of them.
    auto le = [](int32_t id, double r) {
        return [id, r](Model& s, int32_t x) { s.constr(s.f1(id, x, V), E, ZORV_LE, s.scalar(r), D); };
    };
    out.push_back(ball("norm2(x) <= 1", le(kNorm2, 1.0), projectL2(c, 1.0)));
    out.push_back(ball("norm1(x) <= 1", le(kNorm1, 1.0), projectL1(c, 1.0)));
    out.push_back(ball("norminf(x) <= 0.8", le(kNormInf, 0.8), clip(c, 0.8)));
    out.push_back(ball("abs(x) <= 0.8", le(kAbs, 0.8), clip(c, 0.8)));
    // A bound of 0.64 on the square is a bound of 0.8 on the magnitude, so this and the power form
    // share the optimum {0.8, -0.8, 0.5, 0.8} with abs(x) <= 0.8.
    out.push_back(ball("square(x) <= 0.64", le(kSquare, 0.64), clip(c, 0.8)));
    out.push_back(ball("power(x, 2) <= 0.64", [](Model& s, int32_t x) {
        s.constr(s.f2(kPower, x, V, s.scalar(2.0), D), E, ZORV_LE, s.scalar(0.64), D);
    }, clip(c, 0.8)));
    out.push_back(ball("sum(abs(x)) <= 1", [](Model& s, int32_t x) {
        s.constr(s.sum(s.f1(kAbs, x, V), E), E, ZORV_LE, s.scalar(1.0), D);
    }, projectL1(c, 1.0)));
    out.push_back(ball("sum(square(x)) <= 1", [](Model& s, int32_t x) {
        s.constr(s.sum(s.f1(kSquare, x, V), E), E, ZORV_LE, s.scalar(1.0), D);
    }, projectL2(c, 1.0)));
    // From here to norm2(2 x) <= 2 the same unit ball is written with the sides exchanged, the
    // constant moved to the left, or a factor outside or inside the norm. The expected point is
    // therefore the same in each.
    out.push_back(ball("1 >= norm2(x)", [](Model& s, int32_t x) {
        s.constr(s.scalar(1.0), D, ZORV_GE, s.f1(kNorm2, x, V), E);
    }, projectL2(c, 1.0)));
    out.push_back(ball("norm2(x) - 1 <= 0", [](Model& s, int32_t x) {
        s.constr(s.sub(s.f1(kNorm2, x, V), E, s.scalar(1.0), D), E, ZORV_LE, s.scalar(0.0), D);
    }, projectL2(c, 1.0)));
    out.push_back(ball("2 norm2(x) <= 2", [](Model& s, int32_t x) {
        s.constr(s.mul(s.scalar(2.0), D, s.f1(kNorm2, x, V), E), E, ZORV_LE, s.scalar(2.0), D);
    }, projectL2(c, 1.0)));
    out.push_back(ball("norm2(x) / 2 <= 0.5", [](Model& s, int32_t x) {
        s.constr(s.div(s.f1(kNorm2, x, V), E, s.scalar(2.0), D), E, ZORV_LE, s.scalar(0.5), D);
    }, projectL2(c, 1.0)));
    out.push_back(ball("norm2(2 x) <= 2", [](Model& s, int32_t x) {
        s.constr(s.f1(kNorm2, s.mul(s.scalar(2.0), D, x, V), E), E, ZORV_LE, s.scalar(2.0), D);
    }, projectL2(c, 1.0)));
    out.push_back(ball("norm1(x) <= 1 as norm1(x) <= r with r bound", [](Model& s, int32_t x) {
        s.constr(s.f1(kNorm1, x, V), E, ZORV_LE, s.param("r", {}), P);
    }, projectL1(c, 1.0)));
    // The helper leaves the bindings empty, so they are added to the row just pushed. This line
    // has to follow that push directly, or another case receives the value of r.
    out.back().bindings = [](Model& s) { s.bind("r", {1.0}); };
    {
        // Projecting onto a ball around d means projecting c - d onto the centred ball and adding
        // d back. Here c - d = {1, -1, 0.5, 1.5} has length 2.121, and the optimum is about
        // {1.471, -0.471, 0.236, 0.707}.
        const Vec dd = {1.0, 0.0, 0.0, 0.0};
        Vec shifted(4), xs(4);
        for (int i = 0; i < 4; ++i) shifted[static_cast<std::size_t>(i)] = c[static_cast<std::size_t>(i)] - dd[static_cast<std::size_t>(i)];
        shifted = projectL2(shifted, 1.0);
        for (int i = 0; i < 4; ++i) xs[static_cast<std::size_t>(i)] = dd[static_cast<std::size_t>(i)] + shifted[static_cast<std::size_t>(i)];
        out.push_back(ball("norm2(x - d) <= 1", [dd](Model& s, int32_t x) {
            s.constr(s.f1(kNorm2, s.sub(x, V, s.dense({4}, dd), D), E), E, ZORV_LE, s.scalar(1.0), D);
        }, xs));
    }
    {
        // The constraint touches the first two elements only, so the others keep their values from
        // c. The pair (2, -1) has length 2.236 and becomes about (0.894, -0.447).
        Vec xs = c;
        const Vec head = projectL2({c[0], c[1]}, 1.0);
        xs[0] = head[0];
        xs[1] = head[1];
        out.push_back(ball("norm2(x[0:2]) <= 1", [](Model& s, int32_t x) {
            s.constr(s.f1(kNorm2, s.slice(x, V, {0}, {2}), E), E, ZORV_LE, s.scalar(1.0), D);
        }, xs));
    }
    out.push_back(ball("0.5 square(x) <= 0.32", [](Model& s, int32_t x) {
        s.constr(s.mul(s.scalar(0.5), D, s.f1(kSquare, x, V), E), E, ZORV_LE, s.scalar(0.32), D);
    }, clip(c, 0.8)));
    // With radius 0 the feasible set is the origin alone, which has no interior. The optimum is
    // written directly as zeros.
    out.push_back(ball("norm2(x) <= 0", le(kNorm2, 0.0), Vec(4, 0.0)));
    out.push_back(ball("abs(x) <= 0", le(kAbs, 0.0), Vec(4, 0.0)));
    // Matrix balls over X (2 x 3).
    auto mball = [](std::string what, int32_t id, double r, Vec xs) {
        double f = 0;
        for (std::size_t i = 0; i < kC.size(); ++i) f += 0.5 * (xs[i] - kC[i]) * (xs[i] - kC[i]);
        return Case{std::move(what),
                    [id, r](Model& s) {
                        const int32_t x = s.var(kMat);
                        s.objective(s.halfDistance(x, V, kMat, kC));
                        s.constr(s.f1(id, x, V), E, ZORV_LE, s.scalar(r), D);
                        return Built{x, 6};
                    },
                    1, std::move(xs), f, nullptr};
    };
    // On a matrix the same ids mean different sets: kNorm2 bounds the largest singular value,
    // whereas kFro bounds the length of the flattened elements.
    out.push_back(mball("fro(X) <= 1", kFro, 1.0, projectL2(kC, 1.0)));
    out.push_back(mball("norm2(X) <= 1 (spectral)", kNorm2, 1.0, projectSingular(kC, 2, 3, 1.0, false)));
    out.push_back(mball("nuc(X) <= 1", kNuc, 1.0, projectSingular(kC, 2, 3, 1.0, true)));
    // Each column of C is projected by itself: (1.5, 3) becomes (0, 1), (-2, -0.4) becomes (-1, 0)
    // and (0.3, 2.5) becomes (0, 1), so X is {0, -1, 0, 1, 0, 1}.
    out.push_back(mball("norm1(X) <= 1 (columns)", kNorm1, 1.0, projectLinesL1(kC, 2, 3, 1.0, true)));
    out.push_back(mball("norminf(X) <= 1 (rows)", kNormInf, 1.0, projectLinesL1(kC, 2, 3, 1.0, false)));
    out.push_back(mball("abs(X) <= 1", kAbs, 1.0, clip(kC, 1.0)));
    out.push_back(mball("square(X) <= 1", kSquare, 1.0, clip(kC, 1.0)));
    // Element-wise bounds of their own per element: -r <= x <= r.
    auto clipEach = [](const Vec& v, const Vec& r) {
        Vec out = v;
        for (std::size_t i = 0; i < v.size(); ++i) out[i] = std::clamp(v[i], -r[i], r[i]);
        return out;
    };
    {
        // The second radius is larger than |c[1]|, so that element is free while the other three
        // sit on their bounds: the optimum is {0.5, -1, 0.1, 1}.
        const Vec r = {0.5, 2.0, 0.1, 1.0};
        out.push_back(ball("abs(x) <= r with r [4]", [r](Model& s, int32_t x) {
            s.constr(s.f1(kAbs, x, V), E, ZORV_LE, s.dense({4}, r), D);
        }, clipEach(c, r)));
        out.push_back(ball("r >= abs(x) with r [4]", [r](Model& s, int32_t x) {
            s.constr(s.dense({4}, r), D, ZORV_GE, s.f1(kAbs, x, V), E);
        }, clipEach(c, r)));
        const Vec d = {1.0, 0.0, 0.0, 0.0};
        // The box is centred on d, so the clipping happens on c - d and d is added back
        // afterwards. Just d[0] is nonzero, which is why a single element is corrected: 1 is
        // clipped to 0.5 and becomes 1.5.
        Vec xs = clipEach({c[0] - d[0], c[1], c[2], c[3]}, r);
        xs[0] += d[0];
        out.push_back(ball("abs(x - d) <= r with r [4]", [r, d](Model& s, int32_t x) {
            s.constr(s.f1(kAbs, s.sub(x, V, s.dense({4}, d), D), E), E, ZORV_LE, s.dense({4}, r), D);
        }, xs));
    }
    auto mbound = [](std::string what, Dims rd, Vec r, Vec rEach) {
        // The bound comes twice: rd and r are what the model is given, rEach is the same bound
        // written out for the six elements by hand. The two must agree, as the expected point is
        // computed from rEach alone.
        Vec xs = kC;
        double f = 0;
        for (std::size_t i = 0; i < kC.size(); ++i) {
            xs[i] = std::clamp(kC[i], -rEach[i], rEach[i]);
            f += 0.5 * (xs[i] - kC[i]) * (xs[i] - kC[i]);
        }
        return Case{std::move(what),
                    [rd, r](Model& s) {
                        const int32_t x = s.var(kMat);
                        s.objective(s.halfDistance(x, V, kMat, kC));
                        // A constraint's sides share one shape: a smaller R
                        // broadcasts inside the difference.
                        const int32_t bound = s.dense(rd, r);
                        if (rd == kMat) s.constr(s.f1(kAbs, x, V), E, ZORV_LE, bound, D);
                        else s.constr(s.sub(s.f1(kAbs, x, V), E, bound, D), E, ZORV_LE, s.scalar(0.0), D);
                        return Built{x, 6};
                    },
                    1, std::move(xs), f, nullptr};
    };
    out.push_back(mbound("abs(X) <= R with R 2 x 3", kMat, {0.5, 1.0, 2.0, 0.25, 0.5, 3.0},
                         {0.5, 1.0, 2.0, 0.25, 0.5, 3.0}));
    // The three bounds repeat in each row, so C is clipped to {0.5, -1, 0.3} and {0.5, -0.4, 2}.
    // The 2 x 1 bound in the next case holds along a whole row instead.
    out.push_back(mbound("abs(X) - R <= 0 with R [3] over the rows", {3}, {0.5, 1.0, 2.0},
                         {0.5, 1.0, 2.0, 0.5, 1.0, 2.0}));
    out.push_back(mbound("abs(X) - R <= 0 with R 2 x 1 over the columns", {2, 1}, {0.5, 3.0},
                         {0.5, 0.5, 0.5, 3.0, 3.0, 3.0}));
    return out;
}

// ---- one-element constants of element-wise functions ----

struct ElementFun {
    const char* what;
    int32_t id;
    double coef;  // the function's weight in the objective
    std::function<double(double u, double a, double b)> f;
    std::vector<Vec> constants;  // one row of 3 values per operand after x, by column
    double lower = -kInf;        // the function's domain
};

// Each function is given a second time as a plain formula, and the expected optimum is found
// numerically from it. The formula takes two constants and those with one operand ignore the
// second. The minimum is concave, so it enters with weight -1, which makes the term convex.
std::vector<Case> broadcastCases() {
    const std::vector<ElementFun> funs = {
        {"huber", kHuber, 1.0,
         [](double u, double d, double) { return std::fabs(u) <= d ? 0.5 * u * u : d * std::fabs(u) - 0.5 * d * d; },
         {{0.5, 1.0, 2.0}}},
        {"maximum", kMaximum, 1.0, [](double u, double b, double) { return std::max(u, b); }, {{0.5, -1.0, 1.0}}},
        {"minimum (negated)", kMinimum, -1.0, [](double u, double b, double) { return std::min(u, b); },
         {{0.5, -1.0, 1.0}}},
        {"bathtub", kBathtub, 1.0, [](double u, double d, double) { return std::max(std::fabs(u) - d, 0.0); },
         {{0.5, 1.0, 0.25}}},
        {"squared_bathtub", kSqBathtub, 1.0,
         [](double u, double d, double) {
             const double t = std::max(std::fabs(u) - d, 0.0);
             return 0.5 * t * t;
         },
         {{0.5, 1.0, 0.25}}},
        {"logistic", kLogistic, 1.0, [](double u, double b, double) { return std::log(b + std::exp(u)); },
         {{1.0, 3.0, 0.5}}},
        {"scalene", kScalene, 1.0, [](double u, double a, double b) { return u < 0 ? a * u : b * u; },
         {{-1.0, -0.5, -2.0}, {1.0, 2.0, 0.5}}},
        {"inrange", kInrange, 1.0,
         [](double u, double lo, double hi) { return u >= lo && u <= hi ? 0.0 : kInf; },
         {{0.0, -1.0, -0.5}, {1.0, 0.5, 2.0}}},
    };
    // Where each constant operand sits: its shape and which of its three
    // values an element (i, j) of the 2 x 3 result reads.
    struct Form {
        // For the forms listed, pick returns 0 and values keeps v[0], so the first of the three
        // constants is the one in use: huber runs with 0.5 and inrange with the interval from 0 to
        // 1. The two functions must stay consistent, since one feeds the expected value and the
        // other the model.
        const char* what;
        Dims dims;
        std::function<int(int i, int j)> pick;  // index into the 3 values
        std::function<Vec(const Vec&)> values;  // the operand's values from the 3
    };
    // One-element operands, in each spelling of one element.
    const std::vector<Form> forms = {
        {"0-d", {}, [](int, int) { return 0; }, [](const Vec& v) { return Vec{v[0]}; }},
        {"[1]", {1}, [](int, int) { return 0; }, [](const Vec& v) { return Vec{v[0]}; }},
        {"[1, 1]", {1, 1}, [](int, int) { return 0; }, [](const Vec& v) { return Vec{v[0]}; }},
    };
    std::vector<Case> out;
    for (const ElementFun& fn : funs)
        for (const Form& form : forms) {
            // minimise coef * sum(f(X, K...)) + 0.5 |X - C|^2 element by element.
            Vec xs(6);
            double f = 0;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j) {
                    const int p = form.pick(i, j);
                    const double a = fn.constants[0][static_cast<std::size_t>(p)];
                    const double b = fn.constants.size() > 1 ? fn.constants[1][static_cast<std::size_t>(p)] : 0.0;
                    const double cij = kC[static_cast<std::size_t>(i * 3 + j)];
                    auto F = [&](double u) { return fn.coef * fn.f(u, a, b) + 0.5 * (u - cij) * (u - cij); };
                    // Objective and constants act on each element separately, so six
                    // one-dimensional searches replace one over six variables. For huber with 0.5,
                    // an element at 3 is in the linear part and moves to 2.5, while one at 0.3 is
                    // in the quadratic part and halves to 0.15.
                    const double u = minimiseNear(F, cij);
                    xs[static_cast<std::size_t>(i * 3 + j)] = u;
                    f += F(u);
                }
            out.push_back({std::string(fn.what) + " with constants " + form.what,
                           [fn, form](Model& s) {
                               const int32_t x = s.var(kMat);
                               std::vector<int32_t> k;
                               for (const Vec& c : fn.constants) k.push_back(s.dense(form.dims, form.values(c)));
                               // The number of constant rows decides between the two-operand and
                               // the three-operand call; their order is the operand order after x.
                               const int32_t e = k.size() == 1 ? s.f2(fn.id, x, V, k[0], D)
                                                               : s.f3(fn.id, x, V, k[0], D, k[1], D);
                               const int32_t piece = s.mul(s.scalar(fn.coef), D, s.sum(e, E), E);
                               s.objective(s.add(s.halfDistance(x, V, kMat, kC), E, piece, E));
                               return Built{x, 6};
                           },
                           1, xs, f, nullptr});
        }
    return out;
}

// ---- weights: zero, negative, folded, and the maximise sense ----

std::vector<Case> weightCases() {
    std::vector<Case> out;
    auto absPiece = [](Model& s, int32_t x) { return s.sum(s.f1(kAbs, x, V), E); };
    {
        // A zero weight has to remove the term completely, so the expected point is C and the
        // piece is 0.
        auto [x, piece] = softOn({}, 0.0);
        out.push_back(proxCase("0 * sum(abs(X))", [absPiece](Model& s, int32_t v) {
            return s.mul(s.scalar(0.0), D, absPiece(s, v), E);
        }, x, piece));
    }
    {
        auto [x, piece] = softOn({0, 1, 2, 3, 4, 5}, 1.0);
        out.push_back(proxCase("-(-sum(abs(X)))", [absPiece](Model& s, int32_t v) {
            return s.neg(s.neg(absPiece(s, v), E), E);
        }, x, piece));
        out.push_back(proxCase("sum(abs(X)) - 0 * sum(X)", [absPiece](Model& s, int32_t v) {
            return s.sub(absPiece(s, v), E, s.mul(s.scalar(0.0), D, s.sum(v, V), E), E);
        }, x, piece));
    }
    {
        // All three spellings amount to a weight of 0.5; in the last one the sign disappears in
        // the absolute value. The optimum is {1, -1.5, 0, 2.5, 0, 2} and the piece 3.5.
        auto [x, piece] = softOn({0, 1, 2, 3, 4, 5}, 0.5);
        out.push_back(proxCase("sum(abs(X)) / 2", [absPiece](Model& s, int32_t v) {
            return s.div(absPiece(s, v), E, s.scalar(2.0), D);
        }, x, piece));
        out.push_back(proxCase("sum(abs(X) * 0.5)", [](Model& s, int32_t v) {
            return s.sum(s.mul(s.f1(kAbs, v, V), E, s.scalar(0.5), D), E);
        }, x, piece));
        out.push_back(proxCase("sum(abs(-0.5 X))", [](Model& s, int32_t v) {
            return s.sum(s.f1(kAbs, s.mul(s.scalar(-0.5), D, v, V), E), E);
        }, x, piece));
    }
    // Weights per element, some zero, on X read as a vector: X = soft(C, w).
    for (const Vec& w : {Vec{0.0, 1.0, 2.0, 0.0, 0.5, 3.0}, Vec{0.5, 1.0, 2.0, 0.25, 0.5, 3.0}}) {
        // Each element has its own threshold, and a zero weight leaves its element at C. With the
        // first weights the optimum is {1.5, -1, 0, 3, 0, 0} and the piece is 1.
        Vec x(6);
        double piece = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            x[i] = soft(kC[i], w[i]);
            piece += w[i] * std::fabs(x[i]);
        }
        out.push_back(proxCase(std::string("sum(w .* abs(reshape(X, [6])))") + (w[0] == 0.0 ? " with zero weights" : ""),
                               [w](Model& s, int32_t v) {
                                   return s.sum(s.mul(s.dense({6}, w), D, s.f1(kAbs, s.reshape(v, V, {6}), E), E), E);
                               },
                               x, piece));
    }
    // The same weights in X's own shape, and over X read as 3 x 2: each
    // weight still meets the element it sits over in row-major order.
    for (const Vec& w : {Vec{0.0, 1.0, 2.0, 0.0, 0.5, 3.0}, Vec{0.5, 1.0, 2.0, 0.25, 0.5, 3.0}}) {
        Vec x(6);
        double piece = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            x[i] = soft(kC[i], w[i]);
            piece += w[i] * std::fabs(x[i]);
        }
        // The suffix keeps the labels of the two weight vectors apart, both in the failure trace
        // and for the filter by name.
        const std::string zeros = w[0] == 0.0 ? " with zero weights" : "";
        out.push_back(proxCase("sum(W .* abs(X)) with W 2 x 3" + zeros, [w](Model& s, int32_t v) {
            return s.sum(s.mul(s.dense(kMat, w), D, s.f1(kAbs, v, V), E), E);
        }, x, piece));
        out.push_back(proxCase("sum(abs(X) .* W) with W 2 x 3" + zeros, [w](Model& s, int32_t v) {
            return s.sum(s.mul(s.f1(kAbs, v, V), E, s.dense(kMat, w), D), E);
        }, x, piece));
        out.push_back(proxCase("sum(W .* abs(reshape(X, [3, 2]))) with W 3 x 2" + zeros, [w](Model& s, int32_t v) {
            return s.sum(s.mul(s.dense({3, 2}, w), D, s.f1(kAbs, s.reshape(v, V, {3, 2}), E), E), E);
        }, x, piece));
    }
    {
        // A negative weight on a square that the distance term outweighs:
        // -0.25 u^2 + 0.5 (u - c)^2 is least at u = 2c.
        Vec x(6);
        // The curvature left over is 1 - 0.5 = 0.5, so the whole objective stays convex although
        // this term alone is not. For c = 1.5 the optimum is 3, the piece contributes -2.25 and
        // the distance 1.125.
        double piece = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            x[i] = 2 * kC[i];
            piece -= 0.25 * x[i] * x[i];
        }
        out.push_back(proxCase("-0.25 * sum(square(X))", [](Model& s, int32_t v) {
            return s.mul(s.scalar(-0.25), D, s.sum(s.f1(kSquare, v, V), E), E);
        }, x, piece));
    }
    {
        // maximise -(sum|X| + 0.5 |X - C|^2): the same point, the objective negated.
        auto [x, piece] = softOn({0, 1, 2, 3, 4, 5}, 1.0);
        // The value is summed here and not by proxCase, since that helper builds a minimisation
        // and the sign of the whole objective is turned in this case.
        double f = piece;
        for (std::size_t i = 0; i < 6; ++i) f += 0.5 * (x[i] - kC[i]) * (x[i] - kC[i]);
        out.push_back({"maximise -(sum(abs(X)) + 0.5 |X - C|^2)",
                       [](Model& s) {
                           const int32_t v = s.var(kMat);
                           const int32_t e = s.add(s.sum(s.f1(kAbs, v, V), E), E, s.halfDistance(v, V, kMat, kC), E);
                           // Negating the expression and switching the sense to maximise cancel
                           // out for the point but not for the value, so the reported objective is
                           // expected to be -f.
                           s.objective(s.neg(e, E));
                           zorv_set_minsense(s.m, 0);
                           return Built{v, 6};
                       },
                       1, x, -f, nullptr});
    }
    {
        // maximise 2 sum(log x) - 0.5 |x - c|^2: x = (c + sqrt(c^2 + 8)) / 2.
        const Vec c = {1.0, 0.5, 2.0};
        // Stationarity, 2 / x = x - c, gives x^2 - c x - 2 = 0, and the positive root is the one
        // in the domain of the logarithm. For c = 1 it is 2, where both sides equal 1.
        Vec x(3);
        double f = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            x[i] = (c[i] + std::sqrt(c[i] * c[i] + 8)) / 2;
            f += 2 * std::log(x[i]) - 0.5 * (x[i] - c[i]) * (x[i] - c[i]);
        }
        out.push_back({"maximise 2 sum(log(x)) - 0.5 |x - c|^2",
                       [c](Model& s) {
                           const int32_t v = s.var({3});
                           const int32_t lg = s.mul(s.scalar(2.0), D, s.sum(s.f1(kLog, v, V), E), E);
                           s.objective(s.sub(lg, E, s.halfDistance(v, V, {3}, c), E));
                           zorv_set_minsense(s.m, 0);
                           return Built{v, 3};
                       },
                       1, x, f, nullptr});
    }
    return out;
}

// ---- models without an optimum ----

std::vector<Case> verdictCases() {
    // Status 2 is expected where the constraints contradict each other and status 3 where the
    // objective can improve without limit. There is no point or value to compare, so xStar is
    // empty and fStar NAN.
    std::vector<Case> out;
    auto verdict = [](std::string what, int32_t status, std::function<void(Model&, int32_t)> build) {
        return Case{std::move(what),
                    [build](Model& s) {
                        const int32_t x = s.var({3});
                        build(s, x);
                        return Built{x, 3};
                    },
                    status, {}, NAN, nullptr};
    };
    out.push_back(verdict("min sum(x) s.t. sum(abs(x)) <= 1, sum(x) >= 5", 2, [](Model& s, int32_t x) {
        s.objective(s.sum(x, V));
        s.constr(s.sum(s.f1(kAbs, x, V), E), E, ZORV_LE, s.scalar(1.0), D);
        s.constr(s.sum(x, V), E, ZORV_GE, s.scalar(5.0), D);
    }));
    out.push_back(verdict("min sum(x) s.t. abs(x) <= r, r with a negative element", 2, [](Model& s, int32_t x) {
        s.objective(s.sum(x, V));
        s.constr(s.f1(kAbs, x, V), E, ZORV_LE, s.dense({3}, {1.0, -0.5, 2.0}), D);
    }));
    out.push_back(verdict("min norm2(x) s.t. x >= 1, x[0] <= 0", 2, [](Model& s, int32_t x) {
        s.objective(s.f1(kNorm2, x, V));
        s.constr(x, V, ZORV_GE, s.scalar(1.0), D);
        s.constr(s.slice(x, V, {0}, {1}), E, ZORV_LE, s.scalar(0.0), D);
    }));
    // Each constraint can be met alone, but inside the unit ball x[0] + x[1] is at most the square
    // root of 2, about 1.414, and so can't reach 2.
    out.push_back(verdict("min sum(x) s.t. norm2(x) <= 1, x[0] + x[1] >= 2", 2, [](Model& s, int32_t x) {
        s.objective(s.sum(x, V));
        s.constr(s.f1(kNorm2, x, V), E, ZORV_LE, s.scalar(1.0), D);
        s.constr(s.sum(s.slice(x, V, {0}, {2}), E), E, ZORV_GE, s.scalar(2.0), D);
    }));
    out.push_back(verdict("min x[0] s.t. x[1] >= 0", 3, [](Model& s, int32_t x) {
        s.objective(s.sum(s.slice(x, V, {0}, {1}), E));
        s.constr(s.slice(x, V, {1}, {2}), E, ZORV_GE, s.scalar(0.0), D);
    }));
    // The column sums of A are 1, -3 and 1, so raising x[1] lowers the objective without end while
    // x >= 0 still holds.
    out.push_back(verdict("min sum(A @ x) s.t. x >= 0 with A summing to negative", 3, [](Model& s, int32_t x) {
        s.objective(s.sum(s.mm(s.dense({2, 3}, {1, -2, 0, 0, -1, 1}), D, x, V), E));
        s.constr(x, V, ZORV_GE, s.scalar(0.0), D);
    }));
    // Only x[0] has an upper bound. A larger x[1] relaxes the first constraint, and x[2] appears
    // in none, so the sum grows without limit.
    out.push_back(verdict("maximise sum(x) s.t. x[0] - x[1] <= 1, x <= 5 only on x[0]", 3, [](Model& s, int32_t x) {
        s.objective(s.sum(x, V));
        zorv_set_minsense(s.m, 0);
        s.constr(s.sub(s.slice(x, V, {0}, {1}), E, s.slice(x, V, {1}, {2}), E), E, ZORV_LE, s.scalar(1.0), D);
        s.constr(s.slice(x, V, {0}, {1}), E, ZORV_LE, s.scalar(5.0), D);
    }));
    // Along x = t (1, 1, 1) the absolute values add 3t and the linear term takes away 6t, so the
    // objective is -3t and falls forever.
    out.push_back(verdict("min sum(abs(x)) - 2 sum(x)", 3, [](Model& s, int32_t x) {
        s.objective(s.sub(s.sum(s.f1(kAbs, x, V), E), E, s.mul(s.scalar(2.0), D, s.sum(x, V), E), E));
    }));
    // The linear term has slope 2 in x[0], more than the slope 1 of the norm: at x = (-t, 0, 0)
    // the objective is t - 2t = -t.
    out.push_back(verdict("min norm2(x) + sum(A @ x), |A^T 1| > 1", 3, [](Model& s, int32_t x) {
        s.objective(s.add(s.f1(kNorm2, x, V), E, s.sum(s.mm(s.dense({1, 3}, {2, 0, 0}), D, x, V), E), E));
    }));
    return out;
}

// ---- a smaller constant broadcast against the variable in a constraint ----

// R is given in four shapes that broadcast to X's 2 x 3 by the tensor rules:
// [3] and [1, 3] over the rows, [2, 1] over the columns, a 0-d everywhere.
struct SmallConstant {
    std::string name;
    Dims dims;
    Vec values;
};

// R broadcast to the row-major 2 x 3 layout of X.
Vec broadcastToMat(const SmallConstant& r) {
    // The layout is recognised from the number of values: three are read by column, two by row and
    // a single one everywhere. This works because X has different numbers of rows and columns. The
    // [2, 1] constant {1, -0.5} becomes {1, 1, 1, -0.5, -0.5, -0.5}.
    Vec out(6);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            std::size_t k = 0;
            if (r.values.size() == 3) k = static_cast<std::size_t>(j);
            if (r.values.size() == 2) k = static_cast<std::size_t>(i);
            out[static_cast<std::size_t>(i * 3 + j)] = r.values[k];
        }
    return out;
}

std::vector<Case> broadcastConstantCases() {
    const std::vector<SmallConstant> shapes = {{"[3]", {3}, {1.0, -1.0, 2.0}},
                                               {"[1,3]", {1, 3}, {1.0, -1.0, 2.0}},
                                               {"[2,1]", {2, 1}, {1.0, -0.5}},
                                               {"0-d", {}, {0.7}}};
    const Vec d = {2.0, 0.0, -1.0, 1.0, 3.0, 0.5};
    std::vector<Case> out;
    // The counterpart of proxCase for a constraint: the objective is the distance term alone, so f
    // is taken from xs with nothing added.
    auto withX = [](std::string what, std::function<void(Model&, int32_t)> cons, Vec xs) {
        double f = 0;
        for (std::size_t i = 0; i < kC.size(); ++i) f += 0.5 * (xs[i] - kC[i]) * (xs[i] - kC[i]);
        return Case{std::move(what),
                    [cons](Model& s) {
                        const int32_t x = s.var(kMat);
                        s.objective(s.halfDistance(x, V, kMat, kC));
                        cons(s, x);
                        return Built{x, kC.size()};
                    },
                    1, std::move(xs), f, nullptr};
    };
    for (const SmallConstant& r : shapes) {
        const Vec rb = broadcastToMat(r);
        // The three optima hold element by element: an upper bound takes the smaller of C and R,
        // the equality fixes X at D - R whatever C is, and the box clips C. For R = {1, -1, 2}
        // over the rows they are {1, -2, 0.3, 1, -1, 2}, {1, 1, -3, 0, 4, -1.5} and {1, -1, 0.3,
        // 1, -0.4, 2}.
        Vec below(6), eq(6), box(6);
        for (std::size_t i = 0; i < 6; ++i) {
            below[i] = std::min(kC[i], rb[i]);
            eq[i] = d[i] - rb[i];
            box[i] = std::clamp(kC[i], -std::fabs(rb[i]), std::fabs(rb[i]));
        }
        SmallConstant a = r;  // nonnegative for the box -|R| <= X <= |R|
        // The two halves of the box together require R >= |X|, so a negative element such as -1
        // would leave no feasible point. Taking absolute values here matches the fabs in the
        // expected box.
        for (double& v : a.values) v = std::fabs(v);
        out.push_back(withX("X - R <= 0, R " + r.name, [r](Model& s, int32_t x) {
            s.constr(s.sub(x, V, s.dense(r.dims, r.values), D), E, ZORV_LE, s.scalar(0.0), D);
        }, below));
        out.push_back(withX("R - X >= 0, R " + r.name, [r](Model& s, int32_t x) {
            s.constr(s.sub(s.dense(r.dims, r.values), D, x, V), E, ZORV_GE, s.scalar(0.0), D);
        }, below));
        out.push_back(withX("X + R == D, R " + r.name, [r, d](Model& s, int32_t x) {
            s.constr(s.add(x, V, s.dense(r.dims, r.values), D), E, ZORV_EQ, s.dense(kMat, d), D);
        }, eq));
        out.push_back(withX("vstack(R - X, R + X) >= 0, R " + r.name, [a](Model& s, int32_t x) {
            // These names are expression indices and hide the vector of the same name outside.
            // Each difference broadcasts R to 2 x 3 before the stacking, so the constraint covers
            // twelve elements, two for every element of X.
            const int32_t below = s.sub(s.dense(a.dims, a.values), D, x, V);
            const int32_t above = s.add(s.dense(a.dims, a.values), D, x, V);
            const int32_t refs[] = {below, above};
            const int32_t kinds[] = {E, E};
            int32_t e = -1;
            EXPECT_EQ(zorv_add_variadic_fun(s.m, kVstack, 2, refs, kinds, &e), 0);
            s.constr(e, E, ZORV_GE, s.scalar(0.0), D);
        }, box));
        // The term has slope 1 in each element, so the optimum is C - 1 for any R. R changes the
        // value only, and there it counts once per element of X after broadcasting, which is why
        // the sum uses rb and not the short list.
        out.push_back(proxCase("objective 0.5|X - C|^2 + sum(X + R), R " + r.name, [r](Model& s, int32_t x) {
            return s.sum(s.add(x, V, s.dense(r.dims, r.values), D), E);
        }, [] { Vec v = kC; for (double& e : v) e -= 1.0; return v; }(), [&] {
            double t = 0;
            for (std::size_t i = 0; i < 6; ++i) t += kC[i] - 1.0 + rb[i];
            return t;
        }()));
    }
    return out;
}

std::vector<Case> allCases() {
    std::vector<Case> all;
    // The loop variable is a copy of each part, so its cases can be moved out. A new group of
    // cases runs only once it is added to this list.
    for (auto part : {selectionCases(), productCases(), ballCases(), broadcastCases(), weightCases(), verdictCases(),
                      broadcastConstantCases()})
        for (Case& c : part) all.push_back(std::move(c));
    return all;
}

// The checks of one solve against the case.
void expectTheCase(const Case& k, const Outcome& o) {
    // The fatal checks return from this function and not from the test, so after a failed first
    // solve the file round trip of the same case is still tried. Code, status and size are checked
    // before the loop, which would otherwise index xStar with an unrelated length.
    if (k.status == 1) {
        ASSERT_EQ(o.code, 0) << o.message;
        ASSERT_EQ(o.status, 1) << o.message;
        ASSERT_EQ(o.x.size(), k.xStar.size());
        // The objective tolerance grows with the expected value but not below 1e-3, so an optimum
        // near zero is not held to an impossible relative accuracy: for 10 it is 0.01. The
        // elements are compared with a fixed 2e-3.
        const double scale = std::max(1.0, std::fabs(k.fStar));
        EXPECT_NEAR(o.objective, k.fStar, 1e-3 * scale);
        for (std::size_t i = 0; i < o.x.size(); ++i) EXPECT_NEAR(o.x[i], k.xStar[i], 2e-3) << "element " << i;
        return;
    }
    // No optimum: the verdict, or a limit where the iteration cannot tell;
    // never a success.
    EXPECT_EQ(o.code, 0) << o.message;
    EXPECT_TRUE(o.status == k.status || o.status == 4 || o.status == 5) << o.status << " " << o.message;
}

std::string temporaryModelPath() {
    std::string name = (std::filesystem::temp_directory_path() / "zorv-roundtrip-XXXXXX").string();
    // mkstemp writes the unique letters into the string itself and needs the six X at its very
    // end, so the suffix can only be added afterwards. Just the name is used, hence the descriptor
    // is closed at once.
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    return std::string(name) + ".zrv";
}

TEST(IndependentOptimumSolve, EveryCaseReachesItsOwnOptimumAsBuiltAndAfterAModelFileRoundTrip) {
    // ZORV_SOLVE_CASE=<text> runs only the cases whose name holds the text.
    const char* only = std::getenv("ZORV_SOLVE_CASE");
    for (const Case& k : allCases()) {
        if (only != nullptr && k.what.find(only) == std::string::npos) continue;
        SCOPED_TRACE(k.what);
        Model s;
        const Built b = k.build(s);
        // Parameter values must be in the context before the solve. For the many cases without
        // parameters the function is empty and the test for it skips the call.
        if (k.bindings) k.bindings(s);
        const Outcome first = solve(s.m, s.ctx, b.x, b.n);
        {
            SCOPED_TRACE("as built");
            expectTheCase(k, first);
        }
        const std::string path = temporaryModelPath();
        // The file is written from the handle that has already been solved. A failure here is
        // fatal and ends the whole test, so later cases don't run; the checks inside expectTheCase
        // don't have that effect.
        ASSERT_EQ(zorv_model_write(s.m, path.c_str()), 0);
        ApiModel* again = nullptr;
        ASSERT_EQ(zorv_create(&again, nullptr, path.c_str(), nullptr), 0);
        // The second handle is new, so it gets the options of the first one explicitly.
        Model::quiet(again);
        // The sense is copied from the first handle, so that a maximised case is solved in the
        // same direction whatever the file holds about it.
        zorv_set_minsense(again, zorv_is_minsense(s.m));
        // The second solve starts from an empty context with the values bound afresh, so it can't
        // lean on anything the first solve left there.
        s.rebind();
        if (k.bindings) k.bindings(s);
        // The index b.x comes from the model as built and is used on the one read back, so the
        // file has to preserve the numbering of variables as well as the mathematics.
        const Outcome second = solve(again, s.ctx, b.x, b.n);
        {
            SCOPED_TRACE("after a round trip through " + path);
            expectTheCase(k, second);
            // The two solves are compared with each other far more tightly, at 1e-6, than either
            // is with the reference at 1e-3: a small change in a coefficient on its way through
            // the file could pass the looser check. Both must have succeeded, or the difference
            // would say nothing.
            if (k.status == 1 && first.status == 1 && second.status == 1) {
                EXPECT_NEAR(second.objective, first.objective, 1e-6 * std::max(1.0, std::fabs(first.objective))); }
        }
        // This handle isn't owned by a Model, so it is released by hand, once per case.
        zorv_destroy(again);
        std::remove(path.c_str());
    }
}

}  // namespace
