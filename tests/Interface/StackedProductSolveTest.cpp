// Matrix products with a stacked (three-axis) operand, solved end to end
// through the exported interface.  A stack multiplies matrix by matrix, its
// batch axes broadcast against the other operand's (NumPy's matmul): a
// constant (dense or sparse) or a parameter stack times a variable, a
// variable stack times one, both stacked, batches of 1 and of 2, one-element
// and one-dimensional operands, in the objective and in constraints; and
// the product read through slices, reshapes and element-wise operators.
//
// The optima come from a reference worked out here with plain loops: the
// product is linear in the variable, so its matrix L (one column per
// variable element) is the product of the data with each unit vector, and
//   min sum(P^2) + rho * sum(v^2) + sum(v)  has  v = -1/2 (L'L + rho I)^-1 1,
//   min sum(v^2) s.t. P(v) == P(v0)          has  v = the least-norm solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace stackedproduct {

using Dims = std::vector<int32_t>;
using Vec = std::vector<double>;

constexpr int32_t kFunSquare = 109;
constexpr double kTol = 2e-4;

std::size_t count(const Dims& d) {
    std::size_t n = 1;
    for (int32_t e : d) n *= static_cast<std::size_t>(e);
    return n;
}

// ---- the reference: NumPy's matmul with plain loops ----

struct Tensor3 {
    Dims dims;
    Vec v;
};

// a @ b: a one-dimensional left operand is a row, a one-dimensional right
// operand a column (both dropped from the result), the batch axes broadcast.
Tensor3 batchedProduct(const Tensor3& a, const Tensor3& b) {
    Dims da = a.dims, db = b.dims;
    const bool rowVector = da.size() == 1, columnVector = db.size() == 1;
    if (rowVector) da.insert(da.begin(), 1);
    if (columnVector) db.push_back(1);
    const int32_t m = da[da.size() - 2], k = da.back(), n = db.back();
    EXPECT_EQ(k, db[db.size() - 2]);
    const std::size_t nb = std::max(da.size(), db.size()) - 2;
    Dims batch(nb, 1);
    auto extent = [](const Dims& d, std::size_t fromLast) {
        return fromLast < d.size() - 2 ? d[d.size() - 3 - fromLast] : 1;
    };
    for (std::size_t p = 0; p < nb; ++p) batch[nb - 1 - p] = std::max(extent(da, p), extent(db, p));
    // The offset of matrix `t` (row-major over `batch`) in an operand.
    auto matrixOffset = [&](const Dims& d, std::size_t t) {
        std::size_t offset = 0, stride = static_cast<std::size_t>(d[d.size() - 2]) * d.back();
        for (std::size_t p = 0; p < nb; ++p) {
            const int32_t e = batch[nb - 1 - p];
            const std::size_t index = t % static_cast<std::size_t>(e);
            t /= static_cast<std::size_t>(e);
            const int32_t own = extent(d, p);
            if (own > 1) offset += index * stride;
            stride *= static_cast<std::size_t>(own);
        }
        return offset;
    };
    Tensor3 out;
    out.dims = batch;
    if (!rowVector) out.dims.push_back(m);
    if (!columnVector) out.dims.push_back(n);
    const std::size_t matrices = count(batch);
    out.v.assign(matrices * static_cast<std::size_t>(m) * n, 0.0);
    for (std::size_t t = 0; t < matrices; ++t) {
        const std::size_t oa = matrixOffset(da, t), ob = matrixOffset(db, t);
        for (int32_t i = 0; i < m; ++i)
            for (int32_t j = 0; j < n; ++j) {
                double s = 0.0;
                for (int32_t q = 0; q < k; ++q) s += a.v[oa + i * k + q] * b.v[ob + q * n + j];
                out.v[(t * m + i) * n + j] = s;
            }
    }
    return out;
}

// Solves M x = r (M n x n, row-major) by elimination with partial pivoting.
Vec solve(Vec M, Vec r) {
    const std::size_t n = r.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t i = c + 1; i < n; ++i)
            if (std::fabs(M[i * n + c]) > std::fabs(M[p * n + c])) p = i;
        EXPECT_GT(std::fabs(M[p * n + c]), 1e-9) << "the reference system is singular";
        for (std::size_t j = 0; j < n; ++j) std::swap(M[c * n + j], M[p * n + j]);
        std::swap(r[c], r[p]);
        for (std::size_t i = c + 1; i < n; ++i) {
            const double f = M[i * n + c] / M[c * n + c];
            for (std::size_t j = c; j < n; ++j) M[i * n + j] -= f * M[c * n + j];
            r[i] -= f * r[c];
        }
    }
    Vec x(n);
    for (std::size_t c = n; c-- > 0;) {
        double s = r[c];
        for (std::size_t j = c + 1; j < n; ++j) s -= M[c * n + j] * x[j];
        x[c] = s / M[c * n + c];
    }
    return x;
}

// ---- the cases ----

// One operand of the product: the variable, or data (a dense constant or a
// parameter bound to the same values).
struct Side {
    Dims dims;
    Vec data;  // empty for the variable
    bool variable() const { return data.empty(); }
};

struct Case {
    const char* what;
    Side left, right;
    double rho;      // the weight of sum(v^2) in the objective case
    double optimum;  // the objective case's optimum worked out by hand; NaN when only the reference gives it
};

const double kByReference = std::nan("");

std::vector<Case> cases() {
    const Vec a121 = {1, 2}, a221 = {1, 2, 3, 1};
    const Vec a232 = {1, 2, 0, 1, 1, 1, 2, 0, 1, 3, 0, 1};
    return {
        {"(1,2,1) @ v(1,3)", {{1, 2, 1}, a121}, {{1, 3}, {}}, 0.0, -0.15},
        {"(2,2,1) @ v(1,3)", {{2, 2, 1}, a221}, {{1, 3}, {}}, 0.0, -0.05},
        {"v(3,1) @ (2,1,2)", {{3, 1}, {}}, {{2, 1, 2}, a221}, 0.0, -0.05},
        {"(1,2,2) @ v(2,3)", {{1, 2, 2}, {1, 2, 3, 4}}, {{2, 3}, {}}, 0.0, kByReference},
        {"(2,3,2) @ v(2,2)", {{2, 3, 2}, a232}, {{2, 2}, {}}, 0.0, kByReference},
        {"v(2,3) @ (2,3,2)", {{2, 3}, {}}, {{2, 3, 2}, a232}, 0.0, kByReference},
        {"(2,3,2) @ v(2,2,1)", {{2, 3, 2}, a232}, {{2, 2, 1}, {}}, 0.0, kByReference},
        {"(1,3,2) @ v(2,2,2)", {{1, 3, 2}, {1, 2, 0, 1, 1, 1}}, {{2, 2, 2}, {}}, 0.0, kByReference},
        {"v(2,2,2) @ (1,2,3)", {{2, 2, 2}, {}}, {{1, 2, 3}, {1, 0, 2, 0, 1, 1}}, 0.0, kByReference},
        {"v(1,2,2) @ (2,2,3)", {{1, 2, 2}, {}}, {{2, 2, 3}, {1, 0, 2, 0, 1, 1, 2, 1, 0, 1, 1, 3}}, 0.0, kByReference},
        {"v(3) @ (2,3,2)", {{3}, {}}, {{2, 3, 2}, a232}, 0.0, kByReference},
        {"(2,3,2) @ v(2)", {{2, 3, 2}, a232}, {{2}, {}}, 0.0, kByReference},
        {"v(2,3,2) @ (2)", {{2, 3, 2}, {}}, {{2}, {1, 2}}, 1.0, kByReference},
        {"(3) @ v(2,3,1)", {{3}, {1, 2, 3}}, {{2, 3, 1}, {}}, 1.0, kByReference},
        {"(2,1,3) @ v(3,2)", {{2, 1, 3}, {1, 2, 0, 0, 1, 3}}, {{3, 2}, {}}, 0.5, kByReference},
        {"v(2,1,3) @ (3,2)", {{2, 1, 3}, {}}, {{3, 2}, {1, 2, 0, 1, 3, 1}}, 0.5, kByReference},
        {"v(2,1,3) @ (2,3,1)", {{2, 1, 3}, {}}, {{2, 3, 1}, {1, 2, 0, 0, 1, 3}}, 0.5, kByReference},
        {"v(2,1,1,3) @ (3,2)", {{2, 1, 1, 3}, {}}, {{3, 2}, {1, 2, 0, 1, 3, 1}}, 0.5, kByReference},
        {"v(1,2,2,2) @ (2,1,2,1)", {{1, 2, 2, 2}, {}}, {{2, 1, 2, 1}, {1, 2, 3, 1}}, 0.5, kByReference},
        {"v(1,1,1,1) @ (2,1,2)", {{1, 1, 1, 1}, {}}, {{2, 1, 2}, {-1.25, -0.25, 1, 0}}, 0.0, kByReference},
        {"(1) @ v(2,1,3)", {{1}, {2}}, {{2, 1, 3}, {}}, 0.0, kByReference},
        {"(1) @ v(1,3)", {{1}, {2}}, {{1, 3}, {}}, 0.0, -0.1875},
        {"v(3,1) @ (1)", {{3, 1}, {}}, {{1}, {2}}, 0.0, -0.1875},
        {"(1,1,1) @ v(1,3)", {{1, 1, 1}, {2}}, {{1, 3}, {}}, 0.0, -0.1875},
        {"(2,1,1) @ v(1,3)", {{2, 1, 1}, {2, 1}}, {{1, 3}, {}}, 0.0, -0.15},
        {"v(1) @ (1,1,1,3)", {{1}, {}}, {{1, 1, 1, 3}, {0, 0.5, 2}}, 0.0, kByReference},
        {"(1,1,3,1) @ v(1)", {{1, 1, 3, 1}, {0, 0.5, 2}}, {{1}, {}}, 0.0, kByReference},
        {"I(2,2,2) @ v(2,3)", {{2, 2, 2}, {1, 0, 0, 1, 1, 0, 0, 1}}, {{2, 3}, {}}, 0.0, -0.75},
        {"(2,1,2,1) @ v(1,3)", {{2, 1, 2, 1}, a221}, {{1, 3}, {}}, 0.0, -0.05},
    };
}

const Side& variableSide(const Case& c) { return c.left.variable() ? c.left : c.right; }
const Side& dataSide(const Case& c) { return c.left.variable() ? c.right : c.left; }

// L, one column per element of the variable, row-major over the product.
struct ProductMatrix {
    std::size_t rows = 0, cols = 0;
    Vec at;  // row-major
    Dims dims;
};

ProductMatrix productMatrix(const Case& c) {
    const Side& x = variableSide(c);
    ProductMatrix L;
    L.cols = count(x.dims);
    for (std::size_t j = 0; j < L.cols; ++j) {
        Tensor3 unit{x.dims, Vec(L.cols, 0.0)};
        unit.v[j] = 1.0;
        const Tensor3 data{dataSide(c).dims, dataSide(c).data};
        const Tensor3 p = c.left.variable() ? batchedProduct(unit, data) : batchedProduct(data, unit);
        if (j == 0) {
            L.rows = p.v.size();
            L.at.assign(L.rows * L.cols, 0.0);
            L.dims = p.dims;
        }
        for (std::size_t i = 0; i < L.rows; ++i) L.at[i * L.cols + j] = p.v[i];
    }
    return L;
}

// v = -1/2 (L'L + rho I)^-1 1.
Vec objectiveMinimiser(const ProductMatrix& L, double rho) {
    Vec M(L.cols * L.cols, 0.0);
    for (std::size_t i = 0; i < L.cols; ++i)
        for (std::size_t j = 0; j < L.cols; ++j) {
            double s = i == j ? rho : 0.0;
            for (std::size_t r = 0; r < L.rows; ++r) s += L.at[r * L.cols + i] * L.at[r * L.cols + j];
            M[i * L.cols + j] = s;
        }
    return solve(M, Vec(L.cols, -0.5));
}

// The least-norm solution of L v = d: (L'L)^-1 L'd when L has full column
// rank, else L'(LL')^-1 d (full row rank).
Vec leastNormSolution(const ProductMatrix& L, const Vec& d) {
    if (L.rows >= L.cols) {
        Vec M(L.cols * L.cols, 0.0), r(L.cols, 0.0);
        for (std::size_t i = 0; i < L.cols; ++i) {
            for (std::size_t j = 0; j < L.cols; ++j)
                for (std::size_t q = 0; q < L.rows; ++q)
                    M[i * L.cols + j] += L.at[q * L.cols + i] * L.at[q * L.cols + j];
            for (std::size_t q = 0; q < L.rows; ++q) r[i] += L.at[q * L.cols + i] * d[q];
        }
        return solve(M, r);
    }
    Vec M(L.rows * L.rows, 0.0);
    for (std::size_t i = 0; i < L.rows; ++i)
        for (std::size_t j = 0; j < L.rows; ++j)
            for (std::size_t q = 0; q < L.cols; ++q) M[i * L.rows + j] += L.at[i * L.cols + q] * L.at[j * L.cols + q];
    const Vec y = solve(M, d);
    Vec v(L.cols, 0.0);
    for (std::size_t q = 0; q < L.cols; ++q)
        for (std::size_t i = 0; i < L.rows; ++i) v[q] += L.at[i * L.cols + q] * y[i];
    return v;
}

Vec times(const ProductMatrix& L, const Vec& v) {
    Vec out(L.rows, 0.0);
    for (std::size_t i = 0; i < L.rows; ++i)
        for (std::size_t j = 0; j < L.cols; ++j) out[i] += L.at[i * L.cols + j] * v[j];
    return out;
}

// ---- the model ----

enum class DataAs { Constant, SparseConstant, Parameter };

class StackModel : public SolveModel {
  public:
    // The case's product; the variable goes to *x.
    int32_t product(const Case& c, DataAs as, int32_t* x) {
        *x = var(variableSide(c).dims);
        const Side& d = dataSide(c);
        int32_t ref = -1, kind = ZORV_KIND_D;
        if (as == DataAs::Constant) {
            ref = dense(d.dims, d.data);
        } else if (as == DataAs::SparseConstant) {
            std::vector<int64_t> at;
            Vec values;
            for (std::size_t k = 0; k < d.data.size(); ++k)
                if (d.data[k] != 0.0) at.push_back(static_cast<int64_t>(k)), values.push_back(d.data[k]);
            EXPECT_EQ(zorv_add_sparse(m, static_cast<int32_t>(d.dims.size()), d.dims.data(),
                                      static_cast<int64_t>(at.size()), at.data(), values.data(), &ref),
                      0);
            kind = ZORV_KIND_S;
        } else {
            ref = param("A", d.dims);
            kind = ZORV_KIND_P;
            EXPECT_EQ(zorv_add_dense_binding(ctx, "A", static_cast<int32_t>(d.data.size()), d.data.data()), 0);
        }
        return c.left.variable() ? matmul(*x, ZORV_KIND_V, ref, kind) : matmul(ref, kind, *x, ZORV_KIND_V);
    }
    int32_t sumOfSquares(int32_t ref, int32_t kind) { return sum(unary(kFunSquare, ref, kind), ZORV_KIND_E); }
};

const char* dataName(DataAs as) {
    return as == DataAs::Constant ? "constant" : as == DataAs::SparseConstant ? "sparse constant" : "parameter";
}

const DataAs kEveryData[] = {DataAs::Constant, DataAs::SparseConstant, DataAs::Parameter};

// minimise sum(P^2) + rho sum(v^2) + sum(v).
TEST(StackedProductSolve, TheBatchedProductInTheObjectiveReachesTheReferenceOptimum) {
    for (const Case& c : cases())
        for (DataAs as : kEveryData) {
            SCOPED_TRACE(std::string(c.what) + ", data as a " + dataName(as));
            const ProductMatrix L = productMatrix(c);
            const Vec want = objectiveMinimiser(L, c.rho);
            double optimum = 0.0;
            for (double w : want) optimum += 0.5 * w;
            if (!std::isnan(c.optimum)) {
                EXPECT_NEAR(optimum, c.optimum, 1e-12) << "the reference";
            }

            StackModel s;
            int32_t x = -1;
            const int32_t p = s.product(c, as, &x);
            int32_t f = s.add(s.sumOfSquares(p, ZORV_KIND_E), ZORV_KIND_E, s.sum(x, ZORV_KIND_V), ZORV_KIND_E);
            if (c.rho != 0.0)
                f = s.add(f, ZORV_KIND_E,
                          s.mul(s.scalar(c.rho), ZORV_KIND_D, s.sumOfSquares(x, ZORV_KIND_V), ZORV_KIND_E),
                          ZORV_KIND_E);
            s.objective(f);
            const SolveModel::Result r = s.optimize();
            if (r.code != 0 || r.status != 1) {
                ADD_FAILURE() << "code " << r.code << ", status " << r.status << ": " << r.message;
                continue;
            }
            EXPECT_NEAR(r.objective, optimum, kTol * (1.0 + std::fabs(optimum)));
            const Vec got = s.values(x, want.size());
            for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 10 * kTol) << "element " << k;
        }
}

// minimise sum(v^2) s.t. P(v) == P(v0): the least-norm v with that product.
TEST(StackedProductSolve, TheBatchedProductInAnEqualityConstraintHoldsElementByElement) {
    for (const Case& c : cases())
        for (DataAs as : kEveryData) {
            SCOPED_TRACE(std::string(c.what) + ", data as a " + dataName(as));
            const ProductMatrix L = productMatrix(c);
            Vec v0(L.cols);
            for (std::size_t k = 0; k < v0.size(); ++k)
                v0[k] = 1.0 + 0.5 * static_cast<double>(k % 3) - 0.25 * static_cast<double>(k);
            const Vec d = times(L, v0);
            const Vec want = leastNormSolution(L, d);
            double optimum = 0.0;
            for (double w : want) optimum += w * w;

            StackModel s;
            int32_t x = -1;
            const int32_t p = s.product(c, as, &x);
            s.constr(p, ZORV_KIND_E, ZORV_EQ, s.dense(L.dims, d), ZORV_KIND_D);
            s.objective(s.sumOfSquares(x, ZORV_KIND_V));
            const SolveModel::Result r = s.optimize();
            if (r.code != 0 || r.status != 1) {
                ADD_FAILURE() << "code " << r.code << ", status " << r.status << ": " << r.message;
                continue;
            }
            EXPECT_NEAR(r.objective, optimum, kTol * (1.0 + optimum));
            const Vec got = s.values(x, want.size());
            for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 10 * kTol) << "element " << k;
            const Vec held = times(L, got);
            for (std::size_t k = 0; k < d.size(); ++k) EXPECT_NEAR(held[k], d[k], 10 * kTol) << "product element " << k;
        }
}

// ---- the product read through other operators ----

// Q, element k: scale[k] * P[index[k]] + offset[k], for P = A @ v with A
// (2,3,2) and v (2,2).
struct Reading {
    const char* what;
    std::function<int32_t(StackModel&, int32_t p)> build;
    std::vector<std::size_t> index;
    Vec scale, offset;
};

std::vector<int32_t> sliceSpec(StackModel& s, int32_t ref, std::vector<int32_t> starts, std::vector<int32_t> stops) {
    const std::vector<int32_t> steps(starts.size(), 1);
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, ref, ZORV_KIND_E, static_cast<int32_t>(starts.size()), starts.data(),
                                  stops.data(), steps.data(), &e),
              0);
    return {e};
}

std::vector<Reading> readings() {
    const auto plain = [](std::vector<std::size_t> index) {
        return Reading{"", nullptr, index, Vec(index.size(), 1.0), Vec(index.size(), 0.0)};
    };
    std::vector<std::size_t> all(12);
    for (std::size_t k = 0; k < 12; ++k) all[k] = k;
    std::vector<Reading> out;
    Reading r = plain({7, 9, 11});
    r.what = "P[1, :, 1]";
    r.build = [](StackModel& s, int32_t p) { return sliceSpec(s, p, {1, 0, 1}, {-1, 3, -1})[0]; };
    out.push_back(r);
    r = plain({2, 3, 4, 5, 8, 9, 10, 11});
    r.what = "P[:, 1:3, :]";
    r.build = [](StackModel& s, int32_t p) { return sliceSpec(s, p, {0, 1, 0}, {2, 3, 2})[0]; };
    out.push_back(r);
    r = plain({6, 7});
    r.what = "P[1, 0:1, :]";
    r.build = [](StackModel& s, int32_t p) { return sliceSpec(s, p, {1, 0, 0}, {-1, 1, 2})[0]; };
    out.push_back(r);
    r = plain(all);
    r.what = "reshape(P, (4, 3))";
    r.build = [](StackModel& s, int32_t p) {
        const std::vector<int32_t> dims = {4, 3};
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_reshape(s.m, p, ZORV_KIND_E, 2, dims.data(), &e), 0);
        return e;
    };
    out.push_back(r);
    // W (3, 1) repeats over the batch and the columns; c (2, 1, 2) over the rows.
    r = plain(all);
    r.what = "W .* P + c";
    for (std::size_t k = 0; k < 12; ++k) {
        r.scale[k] = 1.0 + static_cast<double>((k / 2) % 3);
        r.offset[k] = k / 6 == 0 ? (k % 2 == 0 ? 1.0 : -1.0) : (k % 2 == 0 ? 0.5 : 2.0);
    }
    r.build = [](StackModel& s, int32_t p) {
        const int32_t w = s.dense({3, 1}, {1, 2, 3});
        const int32_t c = s.dense({2, 1, 2}, {1, -1, 0.5, 2});
        return s.add(s.mul(w, ZORV_KIND_D, p, ZORV_KIND_E), ZORV_KIND_E, c, ZORV_KIND_D);
    };
    out.push_back(r);
    return out;
}

// minimise sum((Q - t)^2) + sum(v^2) + sum(v): with Q = S L v + o,
// (L'S'SL + I) v = L'S'(t - o) - 1/2.
TEST(StackedProductSolve, TheProductReadThroughOtherOperatorsKeepsItsElements) {
    const Case c = {
        "(2,3,2) @ v(2,2)", {{2, 3, 2}, {1, 2, 0, 1, 1, 1, 2, 0, 1, 3, 0, 1}}, {{2, 2}, {}}, 1.0, kByReference};
    const ProductMatrix L = productMatrix(c);
    for (const Reading& rd : readings()) {
        SCOPED_TRACE(rd.what);
        const std::size_t n = rd.index.size();
        Vec t(n);
        for (std::size_t k = 0; k < n; ++k) t[k] = 0.5 * static_cast<double>(k % 4) - 1.0;
        // The reading's own matrix and the right-hand side.
        Vec M(L.cols * L.cols, 0.0), rhs(L.cols, -0.5);
        for (std::size_t i = 0; i < L.cols; ++i) {
            M[i * L.cols + i] += 1.0;
            for (std::size_t k = 0; k < n; ++k) {
                const double li = rd.scale[k] * L.at[rd.index[k] * L.cols + i];
                rhs[i] += li * (t[k] - rd.offset[k]);
                for (std::size_t j = 0; j < L.cols; ++j)
                    M[i * L.cols + j] += li * rd.scale[k] * L.at[rd.index[k] * L.cols + j];
            }
        }
        const Vec want = solve(M, rhs);
        double optimum = 0.0;
        const Vec p = times(L, want);
        for (std::size_t k = 0; k < n; ++k) {
            const double q = rd.scale[k] * p[rd.index[k]] + rd.offset[k] - t[k];
            optimum += q * q;
        }
        for (double w : want) optimum += w * w + w;

        StackModel s;
        int32_t x = -1;
        const int32_t q = rd.build(s, s.product(c, DataAs::Constant, &x));
        int32_t nd = 0, dims[8];
        ASSERT_EQ(zorv_get_expr(s.m, q, nullptr, &nd, dims, nullptr, nullptr, nullptr, nullptr), 0);
        const int32_t target = s.dense(Dims(dims, dims + nd), t);
        const int32_t gap = s.sumOfSquares(s.sub(q, ZORV_KIND_E, target, ZORV_KIND_D), ZORV_KIND_E);
        const int32_t ridge = s.add(s.sumOfSquares(x, ZORV_KIND_V), ZORV_KIND_E, s.sum(x, ZORV_KIND_V), ZORV_KIND_E);
        s.objective(s.add(gap, ZORV_KIND_E, ridge, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        EXPECT_NEAR(r.objective, optimum, kTol * (1.0 + std::fabs(optimum)));
        const Vec got = s.values(x, want.size());
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 10 * kTol) << "element " << k;
    }
}

// minimise sum((x - 1)^2) + sum((y - 2)^2) + 0.1 sum(x @ y), both
// variables: the bilinear sum is sum over i, j of x_i y_j b_ij with b_ij the
// sum of the product of unit tensors, and the gradient vanishes at
//   2 x + 0.1 B y = 2,  0.1 B' x + 2 y = 4.
TEST(StackedProductSolve, TheSumOfAProductOfTwoVariableStacksIsTheirBilinearForm) {
    const std::vector<std::pair<Dims, Dims>> shapes = {
        {{2, 1, 2}, {2, 2, 1}}, {{2, 2}, {2, 2, 3}}, {{2, 3, 2}, {2}}, {{2}, {2, 2, 2}}, {{1, 2, 2}, {2, 2, 1}}};
    for (const auto& [dx, dy] : shapes) {
        SCOPED_TRACE("x " + std::to_string(dx.size()) + " axes, y " + std::to_string(dy.size()) + " axes, " +
                     std::to_string(count(dx)) + " and " + std::to_string(count(dy)) + " elements");
        const std::size_t nx = count(dx), ny = count(dy), n = nx + ny;
        Vec M(n * n, 0.0), rhs(n);
        for (std::size_t i = 0; i < n; ++i) {
            M[i * n + i] = 2.0;
            rhs[i] = i < nx ? 2.0 : 4.0;
        }
        for (std::size_t i = 0; i < nx; ++i)
            for (std::size_t j = 0; j < ny; ++j) {
                Tensor3 ex{dx, Vec(nx, 0.0)}, ey{dy, Vec(ny, 0.0)};
                ex.v[i] = 1.0;
                ey.v[j] = 1.0;
                double b = 0.0;
                for (double e : batchedProduct(ex, ey).v) b += e;
                M[i * n + nx + j] = M[(nx + j) * n + i] = 0.1 * b;
            }
        const Vec z = solve(M, rhs);
        double optimum = 0.0;
        for (std::size_t i = 0; i < n; ++i) optimum += (z[i] - (i < nx ? 1.0 : 2.0)) * (z[i] - (i < nx ? 1.0 : 2.0));
        for (std::size_t i = 0; i < nx; ++i)
            for (std::size_t j = 0; j < ny; ++j) optimum += M[i * n + nx + j] * z[i] * z[nx + j];

        StackModel s;
        const int32_t x = s.var(dx), y = s.var(dy);
        const int32_t gx = s.sumOfSquares(s.sub(x, ZORV_KIND_V, s.scalar(1.0), ZORV_KIND_D), ZORV_KIND_E);
        const int32_t gy = s.sumOfSquares(s.sub(y, ZORV_KIND_V, s.scalar(2.0), ZORV_KIND_D), ZORV_KIND_E);
        const int32_t b = s.mul(s.scalar(0.1), ZORV_KIND_D,
                                s.sum(s.matmul(x, ZORV_KIND_V, y, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E);
        s.objective(s.add(s.add(gx, ZORV_KIND_E, gy, ZORV_KIND_E), ZORV_KIND_E, b, ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        EXPECT_NEAR(r.objective, optimum, kTol * (1.0 + std::fabs(optimum)));
        const Vec gotX = s.values(x, nx), gotY = s.values(y, ny);
        for (std::size_t k = 0; k < nx; ++k) EXPECT_NEAR(gotX[k], z[k], 10 * kTol) << "x element " << k;
        for (std::size_t k = 0; k < ny; ++k) EXPECT_NEAR(gotY[k], z[nx + k], 10 * kTol) << "y element " << k;
    }
}

// The functions of one value per matrix refuse a stack wherever they
// appear, naming its shape (docs/functions.md says so): a variable stack or
// the stack a product makes.
TEST(StackedProductSolve, FunctionsOfOneValuePerMatrixRefuseAStackByItsShape) {
    const int32_t ids[] = {103, 104, 105, 113, 116, 121};
    for (const bool ofProduct : {false, true})
        for (const bool inConstraint : {false, true})
            for (const int32_t id : ids) {
                SCOPED_TRACE("function " + std::to_string(id) + (ofProduct ? " of (2,3,1) @ v(1,3)" : " of v(2,3,3)") +
                             (inConstraint ? " in a constraint" : " in the objective"));
                StackModel s;
                const int32_t x = s.var(ofProduct ? Dims{1, 3} : Dims{2, 3, 3});
                int32_t arg = x, kind = ZORV_KIND_V;
                if (ofProduct) {
                    arg = s.matmul(s.dense({2, 3, 1}, {1, 2, 3, -1, 1, 2}), ZORV_KIND_D, x, ZORV_KIND_V);
                    kind = ZORV_KIND_E;
                }
                const int32_t f = s.unary(id, arg, kind);
                const int32_t squares = s.sumOfSquares(s.sub(x, ZORV_KIND_V, s.scalar(1.0), ZORV_KIND_D), ZORV_KIND_E);
                if (inConstraint) {
                    s.constr(f, ZORV_KIND_E, id == 113 ? ZORV_GE : ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
                    s.objective(squares);
                } else {
                    const int32_t total = s.sum(f, ZORV_KIND_E);
                    s.objective(id == 113 ? s.sub(squares, ZORV_KIND_E, total, ZORV_KIND_E)
                                          : s.add(squares, ZORV_KIND_E, total, ZORV_KIND_E));
                }
                const SolveModel::Result r = s.optimize();
                EXPECT_EQ(r.code, 36);
                EXPECT_EQ(r.message.rfind("Unknown exception: ", 0), 0u) << r.message;
                EXPECT_NE(r.message.find("[2, 3, 3]"), std::string::npos) << r.message;
                EXPECT_NE(r.message.find("a stack of matrices"), std::string::npos) << r.message;
            }
}

// minimise sum((v - 1)^2) s.t. A @ v <= 1 (or v @ A <= 1): each element of
// v meets the rows of its largest positive entry, c v <= 1, so v = min(1,
// 1 / c) and the optimum adds (v - 1)^2.
TEST(StackedProductSolve, TheBatchedProductInAnInequalityBindsItsLargestEntry) {
    struct Bound {
        const char* what;
        Side left, right;
        double v;  // every element's optimum
    };
    const Bound bounds[] = {
        {"(1,2,1) @ v(1,3) <= 1", {{1, 2, 1}, {1, 2}}, {{1, 3}, {}}, 0.5},
        {"v(3,1) @ (1,1,2) <= 1", {{3, 1}, {}}, {{1, 1, 2}, {1, 2}}, 0.5},
        {"(2,2,1) @ v(1,3) <= 1", {{2, 2, 1}, {1, 2, 4, -1}}, {{1, 3}, {}}, 0.25},
        {"v(1) @ (1,1,1,3) <= 1", {{1}, {}}, {{1, 1, 1, 3}, {0, 0.5, 2}}, 0.5},
        {"(1,1,3,1) @ v(1) <= 1", {{1, 1, 3, 1}, {0, 0.5, 0}}, {{1}, {}}, 1.0},
    };
    for (const Bound& c : bounds) {
        SCOPED_TRACE(c.what);
        const Case asCase = {c.what, c.left, c.right, 0.0, kByReference};
        StackModel s;
        int32_t x = -1;
        const int32_t p = s.product(asCase, DataAs::Constant, &x);
        s.constr(p, ZORV_KIND_E, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
        s.objective(s.sumOfSquares(s.sub(x, ZORV_KIND_V, s.scalar(1.0), ZORV_KIND_D), ZORV_KIND_E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        const std::size_t n = count(variableSide(asCase).dims);
        EXPECT_NEAR(r.objective, static_cast<double>(n) * (c.v - 1.0) * (c.v - 1.0), kTol);
        for (double v : s.values(x, n)) EXPECT_NEAR(v, c.v, 10 * kTol);
    }
}

// Models the tensor-operation fuzzer found (a heap read past a block under
// the address sanitizer, a wrong optimum without it): a one-element
// variable of more axes than the data, or one that multiplies a stack or a
// sparse row as a number, or a one that multiplies a stack of other unit
// axes, in the objective min sum(P^2) + sum(v^2) + sum(v)
// or bound by P <= 1 under min sum(v^2) + sum(v).
TEST(StackedProductSolve, OneElementVariablesTimesStacksFoundByFuzzing) {
    struct Found {
        const char* what;
        Side left, right;
        DataAs as;
        bool inConstraint;
        double optimum;
    };
    const Found found[] = {
        // (1.25^2 + 0.25^2 + 1) v^2 + v: v = -1 / 5.25, the optimum -1 / 10.5.
        {"v(1,1,1,1) @ (2,1,2)", {{1, 1, 1, 1}, {}}, {{2, 1, 2}, {-1.25, -0.25, 0, 0}}, DataAs::Constant, false,
         -1.0 / 10.5},
        // 0.5 v <= 1 and v <= 1 do not bind: v = -1/2.
        {"v(1) @ (1,1,1,3) <= 1", {{1}, {}}, {{1, 1, 1, 3}, {0, 0.5, 0}}, DataAs::Constant, true, -0.25},
        {"v(1,1,1,1) @ sparse (1,1,1,2) <= 1", {{1, 1, 1, 1}, {}}, {{1, 1, 1, 2}, {0, 1}}, DataAs::SparseConstant,
         true, -0.25},
        {"v(1,1) @ sparse (1,2) <= 1", {{1, 1}, {}}, {{1, 2}, {0, 1}}, DataAs::SparseConstant, true, -0.25},
        // A one times v: 2 v^2 + v over 9 elements.
        {"[1] @ v(3,1,1,3)", {{1}, {1}}, {{3, 1, 1, 3}, {}}, DataAs::Constant, false, -1.125},
    };
    for (const Found& c : found) {
        SCOPED_TRACE(c.what);
        const Case asCase = {c.what, c.left, c.right, 0.0, kByReference};
        StackModel s;
        int32_t x = -1;
        const int32_t p = s.product(asCase, c.as, &x);
        const int32_t ridge = s.add(s.sumOfSquares(x, ZORV_KIND_V), ZORV_KIND_E, s.sum(x, ZORV_KIND_V), ZORV_KIND_E);
        if (c.inConstraint) {
            s.constr(p, ZORV_KIND_E, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
            s.objective(ridge);
        } else {
            s.objective(s.add(s.sumOfSquares(p, ZORV_KIND_E), ZORV_KIND_E, ridge, ZORV_KIND_E));
        }
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        EXPECT_NEAR(r.objective, c.optimum, kTol);
    }
}

}  // namespace stackedproduct
