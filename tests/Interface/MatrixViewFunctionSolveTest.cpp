// Every built-in that reads its argument as a matrix, applied to a view of a
// variable (a reshape, a slice with an offset or a step, a transpose, and
// compositions of these), is the function of the matrix the view forms.
//
// Each case solves
//     min coef * sum(W .* f(a M - D, constants)) + 0.5 |V - A|^2,   M a view of V,
// (a = 1 and D = 0 unless the case names them) or, for a bound,
//     min 0.5 |V - A|^2  s.t.  f(M) <= b,
// and the same model written on a plain r x c variable X in place of M,
// with C in place of A, where A holds C at the elements the view reads and
// other numbers elsewhere.  The elements the view does not read sit at A at
// the optimum, so both optima are equal, and V read through the view is X.
// "objval" must be the objective recomputed by the kernels at the returned
// point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"
#include "tests/Interface/TensorKernelSupport.h"

namespace {

using kernelexpr::countOf;
using kernelexpr::Dims;
using kernelexpr::tensorOf;
using kernelexpr::Vec;

// ---- the functions ----

struct Operand {
    Dims dims;
    Vec values;
};

struct FunctionCase {
    const char* what;
    int32_t id;
    int r, c;    // the argument's shape
    Vec centre;  // C, r x c row-major
    double coef;
    std::vector<Operand> constants;
    Vec weights;  // W over f's result, or none
    Dims weightDims;
    double alpha = 1.0;  // f reads alpha * M - D ...
    Vec offset;          // ... D, r x c row-major, or none
    double bound = NAN;  // f(M) <= bound, coef unused, or none
};

bool isBound(const FunctionCase& k) { return !std::isnan(k.bound); }

// ---- the views ----

class ViewModel;

// A view of an r x c matrix M: the shape of V, the expression M of V, and
// the row-major position in V of M(i, j).
struct ViewCase {
    const char* what;
    std::function<Dims(int r, int c)> varDims;
    std::function<int32_t(ViewModel&, int32_t v, int r, int c)> view;
    std::function<std::size_t(int i, int j, int r, int c)> at;
};

class ViewModel : public SolveModel {
  public:
    ViewModel() {
        EXPECT_EQ(zorv_set_double_opt(m, "termination_absolute_error_threshold", 1e-9), 0);
        EXPECT_EQ(zorv_set_double_opt(m, "termination_relative_error_threshold", 1e-9), 0);
        EXPECT_EQ(zorv_set_double_opt(m, "termination_relative_primal_dual_gap", 1e-9), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 50000), 0);
    }

    int32_t reshape(int32_t ref, int32_t kind, const Dims& dims) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_reshape(m, ref, kind, int32_t(dims.size()), dims.data(), &e), 0);
        return e;
    }
    // ref[starts[0]:stops[0]:steps[0], starts[1]:stops[1]:steps[1]].
    int32_t slice(int32_t ref, int32_t kind, const Dims& starts, const Dims& stops, const Dims& steps) {
        int32_t e = -1;
        EXPECT_EQ(
            zorv_add_expr_slice(m, ref, kind, int32_t(starts.size()), starts.data(), stops.data(), steps.data(), &e),
            0);
        return e;
    }
    // hstack(a, b) of two expressions.
    int32_t hstack(int32_t a, int32_t b) {
        const int32_t refs[2] = {a, b}, kinds[2] = {ZORV_KIND_E, ZORV_KIND_E};
        int32_t e = -1;
        EXPECT_EQ(zorv_add_variadic_fun(m, 901, 2, refs, kinds, &e), 0);
        return e;
    }
    int32_t transpose(int32_t ref, int32_t kind) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_trans(m, ref, kind, &e), 0);
        return e;
    }

    // coef * sum(W .* f(alpha * arg - D)) + 0.5 sum((x - centre)^2), or
    // 0.5 sum((x - centre)^2) under f(arg) <= bound.
    void build(const FunctionCase& k, int32_t arg, int32_t argKind, int32_t x, const Dims& xDims, const Vec& centre) {
        if (k.alpha != 1.0) {
            arg = mul(scalar(k.alpha), ZORV_KIND_D, arg, argKind);
            argKind = ZORV_KIND_E;
        }
        if (!k.offset.empty()) {
            arg = sub(arg, argKind, dense({k.r, k.c}, k.offset), ZORV_KIND_D);
            argKind = ZORV_KIND_E;
        }
        std::vector<int32_t> refs{arg}, kinds{argKind};
        for (const Operand& o : k.constants) {
            refs.push_back(dense(o.dims, o.values));
            kinds.push_back(ZORV_KIND_D);
        }
        int32_t f = -1;
        if (refs.size() == 1) {
            f = unary(k.id, refs[0], kinds[0]);
        } else {
            EXPECT_EQ(zorv_add_binary_fun(m, k.id, refs[0], kinds[0], refs[1], kinds[1], &f), 0);
        }
        if (!k.weights.empty()) f = mul(dense(k.weightDims, k.weights), ZORV_KIND_D, f, ZORV_KIND_E);
        const int32_t diff = sub(x, ZORV_KIND_V, dense(xDims, centre), ZORV_KIND_D);
        const int32_t quad =
            mul(scalar(0.5), ZORV_KIND_D, sum(unary(109, diff, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
        if (isBound(k)) {
            constr(f, ZORV_KIND_E, ZORV_LE, scalar(k.bound), ZORV_KIND_D);
            objective(quad);
            return;
        }
        const int32_t scaled = mul(scalar(k.coef), ZORV_KIND_D, sum(f, ZORV_KIND_E), ZORV_KIND_E);
        objective(add(scaled, ZORV_KIND_E, quad, ZORV_KIND_E));
    }
};

// ---- the kernels' value ----

// sum(W .* f(alpha * M - D)) by the kernels, M r x c row-major; NaN when
// the kernel refuses.
double kernelValue(const FunctionCase& k, const Vec& matrix) {
    Vec operand = matrix;
    for (std::size_t p = 0; p < operand.size(); ++p)
        operand[p] = k.alpha * matrix[p] - (k.offset.empty() ? 0.0 : k.offset[p]);
    const kernelexpr::TensorPtr first = tensorOf({k.r, k.c}, operand);
    int32_t code = 0;
    if (k.constants.empty()) {
        code = zorv_tensor_unary_fun(k.id, first.get());
    } else {
        const kernelexpr::TensorPtr second = tensorOf(k.constants[0].dims, k.constants[0].values);
        code = zorv_tensor_binary_fun(k.id, first.get(), second.get());
    }
    if (code != 0) return NAN;
    const Vec f = kernelexpr::valuesOf(first);
    double s = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) s += (k.weights.empty() ? 1.0 : k.weights[i]) * f[i];
    return s;
}

// The function's part of the objective; 0 for a bound, whose value the
// caller checks against the bound.
double functionPart(const FunctionCase& k, const Vec& matrix) {
    return isBound(k) ? 0.0 : k.coef * kernelValue(k, matrix);
}

// The bound holds at the point (to the solver's tolerance).
void expectWithinBound(const FunctionCase& k, const Vec& matrix) {
    if (!isBound(k)) return;
    EXPECT_LE(kernelValue(k, matrix), k.bound + 1e-5 * std::max(1.0, k.bound)) << "the bound";
}

double halfSquaredDistance(const Vec& x, const Vec& y) {
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += 0.5 * (x[i] - y[i]) * (x[i] - y[i]);
    return s;
}

// ---- the table ----

std::vector<FunctionCase> functionCases() {
    const Vec m23{1.0, -2.0, 0.5, 3.0, 0.4, -1.2};
    const Vec m33{1.0, 0.2, -0.5, 0.4, 2.0, 0.3, -1.0, 0.6, 1.5};
    const Vec spd33{2.0, 0.5, 0.1, 0.5, 1.5, -0.3, 0.1, -0.3, 1.0};
    const Vec m34{1.0, 2.5, -0.5, 0.3, 2.0, 0.1, 1.7, -1.0, -0.6, 1.4, 0.9, 2.2};
    const Operand k22{{2, 2}, {1.0, -0.5, 0.25, 2.0}};
    const Vec d23{0.5, 1.0, -0.3, 2.0, -1.5, 0.2};
    const Vec d34{0.2, -0.4, 1.0, 0.0, 0.6, 0.3, -0.8, 1.1, 0.0, 0.5, -0.2, 0.9};
    return {
        {"norm 1 (largest column sum)", 103, 2, 3, m23, 1.0, {}, {}, {}, 1.0, {}, NAN},
        {"norm 2 (largest singular value)", 104, 2, 3, m23, 1.0, {}, {}, {}, 1.0, {}, NAN},
        {"Frobenius norm", 105, 2, 3, m23, 1.3, {}, {}, {}, 1.0, {}, NAN},
        {"norm inf (largest row sum)", 116, 2, 3, m23, 1.0, {}, {}, {}, 1.0, {}, NAN},
        {"norm without order (Frobenius)", 117, 2, 3, m23, 1.3, {}, {}, {}, 1.0, {}, NAN},
        {"nuclear norm", 121, 2, 3, m23, 1.1, {}, {}, {}, 1.0, {}, NAN},
        {"vapnik of a matrix", 209, 2, 3, m23, 0.8, {{{}, {0.5}}}, {}, {}, 1.0, {}, NAN},
        {"tv2d p=1", 223, 3, 4, m34, 0.6, {{{}, {1.0}}}, {}, {}, 1.0, {}, NAN},
        {"tv2d p=2", 223, 3, 4, m34, 0.6, {{{}, {2.0}}}, {}, {}, 1.0, {}, NAN},
        {"log_det (negated)", 113, 3, 3, spd33, -1.0, {}, {}, {}, 1.0, {}, NAN},
        {"trace", 114, 3, 3, m33, 0.7, {}, {}, {}, 1.0, {}, NAN},
        {"diag, weighted", 112, 3, 3, m33, 0.9, {}, {1.0, 2.0, -0.5}, {3}, 1.0, {}, NAN},
        {"conv2d same, weighted", 210, 2, 3, m23, 0.5, {k22}, {1, 2, 0.5, -1, 3, 1}, {2, 3}, 1.0, {}, NAN},
        {"corr2d valid, weighted", 221, 2, 3, m23, 0.5, {k22}, {1.5, -0.7}, {1, 2}, 1.0, {}, NAN},
        {"norm 2 of 2 M - D", 104, 2, 3, m23, 1.0, {}, {}, {}, 2.0, d23, NAN},
        {"norm inf of 2 M - D", 116, 2, 3, m23, 1.0, {}, {}, {}, 2.0, d23, NAN},
        {"nuclear norm of 2 M - D", 121, 2, 3, m23, 1.1, {}, {}, {}, 2.0, d23, NAN},
        {"vapnik of -M + D", 209, 2, 3, m23, 0.8, {{{}, {0.5}}}, {}, {}, -1.0, d23, NAN},
        {"tv2d p=1 of 2 M - D", 223, 3, 4, m34, 0.6, {{{}, {1.0}}}, {}, {}, 2.0, d34, NAN},
        {"norm 1 at most 2", 103, 2, 3, m23, 0.0, {}, {}, {}, 1.0, {}, 2.0},
        {"norm 2 at most 2", 104, 2, 3, m23, 0.0, {}, {}, {}, 1.0, {}, 2.0},
        {"norm inf at most 2", 116, 2, 3, m23, 0.0, {}, {}, {}, 1.0, {}, 2.0},
        {"nuclear norm at most 3", 121, 2, 3, m23, 0.0, {}, {}, {}, 1.0, {}, 3.0},
        {"Frobenius norm at most 2", 105, 2, 3, m23, 0.0, {}, {}, {}, 1.0, {}, 2.0},
    };
}

std::vector<ViewCase> viewCases() {
    using M = ViewModel;
    constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E;
    return {
        {"reshape of a vector", [](int r, int c) { return Dims{r * c}; },
         [](M& s, int32_t v, int r, int c) {
             return s.reshape(v, V, {r, c});
         },
         [](int i, int j, int, int c) { return std::size_t(i * c + j); }},
        {"row slice",
         [](int r, int c) {
             return Dims{r + 2, c};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.slice(v, V, {1, 0}, {1 + r, c}, {1, 1});
         },
         [](int i, int j, int, int c) { return std::size_t((i + 1) * c + j); }},
        {"column slice",
         [](int r, int c) {
             return Dims{r, c + 2};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.slice(v, V, {0, 1}, {r, 1 + c}, {1, 1});
         },
         [](int i, int j, int, int c) { return std::size_t(i * (c + 2) + j + 1); }},
        {"step-2 row slice from row 1",
         [](int r, int c) {
             return Dims{2 * r, c};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.slice(v, V, {1, 0}, {2 * r, c}, {2, 1});
         },
         [](int i, int j, int, int c) { return std::size_t((2 * i + 1) * c + j); }},
        {"step-2 column slice",
         [](int r, int c) {
             return Dims{r, 2 * c};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.slice(v, V, {0, 0}, {r, 2 * c}, {1, 2});
         },
         [](int i, int j, int, int c) { return std::size_t(i * 2 * c + 2 * j); }},
        {"slice with an offset on both axes",
         [](int r, int c) {
             return Dims{r + 1, c + 2};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.slice(v, V, {1, 2}, {r + 1, c + 2}, {1, 1});
         },
         [](int i, int j, int, int c) { return std::size_t((i + 1) * (c + 2) + j + 2); }},
        {"transpose",
         [](int r, int c) {
             return Dims{c, r};
         },
         [](M& s, int32_t v, int, int) { return s.transpose(v, V); },
         [](int i, int j, int r, int) { return std::size_t(j * r + i); }},
        {"transpose of a reshape", [](int r, int c) { return Dims{r * c}; },
         [](M& s, int32_t v, int r, int c) {
             return s.transpose(s.reshape(v, V, {c, r}), E);
         },
         [](int i, int j, int r, int) { return std::size_t(j * r + i); }},
        {"transpose of a column slice",
         [](int r, int c) {
             return Dims{c, r + 1};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.transpose(s.slice(v, V, {0, 1}, {c, r + 1}, {1, 1}), E);
         },
         [](int i, int j, int r, int) { return std::size_t(j * (r + 1) + i + 1); }},
        {"reshape of a slice of a vector", [](int r, int c) { return Dims{r * c + 3}; },
         [](M& s, int32_t v, int r, int c) {
             return s.reshape(s.slice(v, V, {2}, {2 + r * c}, {1}), E, {r, c});
         },
         [](int i, int j, int, int c) { return std::size_t(2 + i * c + j); }},
        {"reshape of a matrix",
         [](int r, int c) {
             return Dims{c, r};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.reshape(v, V, {r, c});
         },
         [](int i, int j, int, int c) { return std::size_t(i * c + j); }},
        {"reshape of a transpose",
         [](int r, int c) {
             return Dims{r, c};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.reshape(s.transpose(v, V), E, {r, c});
         },
         [](int i, int j, int r, int c) {
             const int k = i * c + j;  // row-major in the c x r transpose
             return std::size_t((k % r) * c + k / r);
         }},
        {"hstack of two column slices, the last column first",
         [](int r, int c) {
             return Dims{r, c + 1};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.hstack(s.slice(v, V, {0, c}, {r, c + 1}, {1, 1}), s.slice(v, V, {0, 0}, {r, c - 1}, {1, 1}));
         },
         [](int i, int j, int, int c) { return std::size_t(i * (c + 1) + (j == 0 ? c : j - 1)); }},
        {"step-2 slice of a transpose",
         [](int r, int c) {
             return Dims{2 * c, r};
         },
         [](M& s, int32_t v, int r, int c) {
             return s.slice(s.transpose(v, V), E, {0, 0}, {r, 2 * c}, {1, 2});
         },
         [](int i, int j, int r, int) { return std::size_t(2 * j * r + i); }},
    };
}

// Numbers for the elements no view reads.
Vec filler(std::size_t n) {
    Vec a(n);
    for (std::size_t k = 0; k < n; ++k) a[k] = 1.5 * std::sin(0.7 * double(k) + 0.3);
    return a;
}

struct Solved {
    SolveModel::Result result;
    Vec point;
};

Solved solvePlain(const FunctionCase& k) {
    ViewModel s;
    const Dims dims{k.r, k.c};
    const int32_t x = s.var(dims);
    s.build(k, x, ZORV_KIND_V, x, dims, k.centre);
    Solved out;
    out.result = s.optimize();
    out.point = s.values(x, k.centre.size());
    return out;
}

void expectViewSolvedAsPlain(const FunctionCase& k, const ViewCase& w, const Solved& plain) {
    ViewModel s;
    const Dims dims = w.varDims(k.r, k.c);
    const std::size_t n = countOf(dims);
    Vec a = filler(n);
    std::vector<bool> read(n, false);
    for (int i = 0; i < k.r; ++i)
        for (int j = 0; j < k.c; ++j) {
            const std::size_t p = w.at(i, j, k.r, k.c);
            a[p] = k.centre[std::size_t(i * k.c + j)];
            read[p] = true;
        }
    const int32_t v = s.var(dims);
    s.build(k, w.view(s, v, k.r, k.c), ZORV_KIND_E, v, dims, a);
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 1) << r.message;
    const Vec got = s.values(v, n);
    Vec matrix(k.centre.size());
    for (int i = 0; i < k.r; ++i)
        for (int j = 0; j < k.c; ++j) matrix[std::size_t(i * k.c + j)] = got[w.at(i, j, k.r, k.c)];
    const double scale = std::max(1.0, std::fabs(plain.result.objective));
    EXPECT_NEAR(r.objective, plain.result.objective, 1e-4 * scale) << "against the plain variable's optimum";
    const double atGot = functionPart(k, matrix) + halfSquaredDistance(got, a);
    EXPECT_NEAR(r.objective, atGot, 1e-6 * std::max(1.0, std::fabs(atGot))) << "objval against the kernels";
    expectWithinBound(k, matrix);
    for (std::size_t p = 0; p < k.centre.size(); ++p)
        EXPECT_NEAR(matrix[p], plain.point[p], 1e-3) << "M element " << p << " (row-major)";
    for (std::size_t p = 0; p < n; ++p)
        if (!read[p]) {
            EXPECT_NEAR(got[p], a[p], 1e-3) << "V element " << p << " the view does not read";
        }
}

// ZORV_VIEW_CASE=<part of a function case name> runs only the matching
// functions.
TEST(MatrixViewFunctionSolve, EveryMatrixBuiltinOfEveryViewIsTheFunctionOfTheViewedMatrix) {
    const char* only = std::getenv("ZORV_VIEW_CASE");
    for (const FunctionCase& k : functionCases()) {
        if (only != nullptr && std::string(k.what).find(only) == std::string::npos) continue;
        SCOPED_TRACE(k.what);
        const Solved plain = solvePlain(k);
        ASSERT_EQ(plain.result.status, 1) << "the plain model: " << plain.result.message;
        const double atPlain = functionPart(k, plain.point) + halfSquaredDistance(plain.point, k.centre);
        EXPECT_NEAR(plain.result.objective, atPlain, 1e-6 * std::max(1.0, std::fabs(atPlain)));
        expectWithinBound(k, plain.point);
        for (const ViewCase& w : viewCases()) {
            SCOPED_TRACE(w.what);
            expectViewSolvedAsPlain(k, w, plain);
        }
    }
}

}  // namespace
