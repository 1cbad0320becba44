// A model file keeps the numbers of the model it was written from: every
// double, of any magnitude, reads back bitwise, in each storage form.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFileTestSupport.h"
#include "tests/Sdk/ModelFixture.h"

namespace modelfile_numbers_test {

using modelfile_test::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t bitsOf(double v) {
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(uint64_t b) {
    double v = 0;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Doubles of every magnitude: random bit patterns (normal and subnormal,
// both signs), random values of each binary exponent, neighbours of powers
// of two and ten, and the values a writer is most likely to get wrong.
std::vector<double> numbersOfEveryMagnitude() {
    std::vector<double> v = {
        0.5861122111447352, 1.0 / 3.0, 2.0 / 3.0, 0.1, 0.2, 0.3, 1e20, 1e21, 1e22, 1e23, 5e-324,
        DBL_MIN, DBL_MAX, -DBL_MAX, DBL_EPSILON, 1 + DBL_EPSILON, std::nextafter(DBL_MIN, 0.0),
        kInf, -kInf, 0.0, -0.0, 2147483647.0, 2147483648.0, 9007199254740992.0, 9007199254740993.0,
        123456789012345678.0, 3.14159265358979, M_PI, M_E, 1e-5, 1e-4, 0.0001234, 99999.99999999999,
    };
    std::mt19937_64 rng(20261218);
    for (int i = 0; i < 4000; ++i) {
        double d = fromBits(rng());
        if (std::isfinite(d)) v.push_back(d);
    }
    std::uniform_real_distribution<double> unit(0.5, 1.0);
    for (int e = -1074; e <= 1024; ++e) {
        const double x = std::ldexp(unit(rng), e);
        if (std::isfinite(x) && x != 0) v.push_back(e % 2 ? -x : x);
    }
    for (int e = -1022; e <= 1023; e += 7) {
        const double p = std::ldexp(1.0, e);
        v.push_back(p);
        v.push_back(std::nextafter(p, 0.0));
        v.push_back(std::nextafter(p, kInf));
    }
    for (int e = -320; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        v.push_back(p);
        v.push_back(std::nextafter(p, kInf));
    }
    return v;
}

// A model that reaches one dense and one sparse constant holding `values`:
// x <= D and x >= S, with x of as many elements.
ApiModel* modelHolding(const std::vector<double>& values) {
    ApiModel* m = nullptr;
    EXPECT_EQ(zorv_create(&m, "numbers", nullptr, nullptr), 0);
    const int32_t n[] = {static_cast<int32_t>(values.size())};
    std::vector<int64_t> idx(values.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int64_t>(i);
    int32_t x = -1, d = -1, s = -1;
    EXPECT_EQ(zorv_add_var(m, 1, n, "x", 0, &x), 0);
    EXPECT_EQ(zorv_add_dense(m, 1, n, values.data(), &d), 0);
    EXPECT_EQ(zorv_add_sparse(m, 1, n, n[0], idx.data(), values.data(), &s), 0);
    EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, d, ZORV_KIND_D, nullptr), 0);
    EXPECT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, s, ZORV_KIND_S, nullptr), 0);
    return m;
}

TEST(ModelFileNumbers, EveryDoubleReadsBackBitwiseInEveryStorageForm) {
    const std::vector<double> values = numbersOfEveryMagnitude();
    const size_t n = values.size();
    TempDir tmp;
    ApiModel* m = modelHolding(values);
    for (const char* name : {"n.txt", "n.gz", "n.bz2"}) {
        const std::string path = tmp.path(name);
        ASSERT_EQ(zorv_model_write(m, path.c_str()), 0) << name;
        ApiModel* back = nullptr;
        ASSERT_EQ(zorv_create(&back, nullptr, path.c_str(), nullptr), 0) << name;
        std::vector<double> dense(n, 7.0), sparse(n, 7.0);
        std::vector<int64_t> idx(n, -1);
        int64_t nnz = -1;
        ASSERT_EQ(zorv_get_dense(back, 0, nullptr, nullptr, dense.data()), 0) << name;
        ASSERT_EQ(zorv_get_sparse(back, 0, nullptr, nullptr, &nnz, idx.data(), sparse.data()), 0) << name;
        ASSERT_EQ(nnz, static_cast<int64_t>(n)) << name;
        int wrong = 0;
        for (size_t i = 0; i < n && wrong < 10; ++i) {
            const bool ok = bitsOf(dense[i]) == bitsOf(values[i]) && idx[i] == static_cast<int64_t>(i) &&
                            bitsOf(sparse[i]) == bitsOf(values[i]);
            if (!ok) ++wrong;
            EXPECT_TRUE(ok) << name << ": " << std::hexfloat << values[i] << " read back as " << dense[i]
                            << " (dense) and " << sparse[i] << " (sparse)";
        }
        // The file read back writes the same bytes again.
        const std::string again = tmp.path(std::string("again-") + name);
        ASSERT_EQ(zorv_model_write(back, again.c_str()), 0);
        if (std::string(name) == "n.txt") {
            EXPECT_EQ(modelfile_test::readRaw(again), modelfile_test::readRaw(path));
        }
        zorv_destroy(back);
    }
    zorv_destroy(m);
}

// The text of a number stays the shortest that reads back, in the form the
// writer always used: integers without a point, the exponent form beyond
// the digits, at least two exponent digits.
TEST(ModelFileNumbers, WrittenTextIsTheShortestInTheUsualForm) {
    struct Case { double v; const char* text; };
    const Case cases[] = {
        {0.1, "0.1"}, {1e20, "1e+20"}, {-2.5, "-2.5"}, {100, "100"}, {1e-7, "1e-07"},
        {0.5861122111447352, "0.5861122111447352"}, {1.0 / 3.0, "0.3333333333333333"},
        {3.14159265358979, "3.14159265358979"}, {2147483648.0, "2147483648"},
        {9007199254740993.0, "9007199254740992"}, {1e17, "1e+17"}, {123456789012.5, "123456789012.5"},
        {-kInf, "-inf"}, {kInf, "inf"}, {5e-324, "5e-324"}, {0.0001234, "0.0001234"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        ApiModel* m = modelHolding({c.v});
        const std::string path = tmp.path("one.txt");
        ASSERT_EQ(zorv_model_write(m, path.c_str()), 0);
        const std::string text = modelfile_test::readRaw(path);
        const std::string last = text.substr(text.rfind('\n') + 1);
        EXPECT_EQ(last, std::string("  0 ") + c.text) << c.v;  // the sparse entry line
        zorv_destroy(m);
    }
}

// NaN has no text the reader takes: the write is refused and leaves no
// file; "-inf", written for negative infinity, reads back as it.
TEST(ModelFileNumbers, NanIsRefusedAndMinusInfinityReadsBack) {
    TempDir tmp;
    ApiModel* m = modelHolding({1.5, std::nan("")});
    const std::string path = tmp.path("nan.txt");
    EXPECT_EQ(zorv_model_write(m, path.c_str()), ZORV_IO_BAD_FIELD);
    EXPECT_TRUE(modelfile_test::readRaw(path).empty());
    zorv_destroy(m);

    struct Case { const char* token; double v; };
    const Case cases[] = {{"-inf", -kInf}, {"-INF", -kInf}, {"inf", kInf}, {"+inf", kInf}};
    for (const Case& c : cases) {
        const std::string file = tmp.path("inf.txt");
        modelfile_test::writeRaw(file, std::string("MODEL\nCONSTR\n  LE V0 D0\nVAR\n  () 0 x\nDENSE\n  () 0\n  ") +
                                           c.token);
        ApiModel* back = nullptr;
        ASSERT_EQ(zorv_create(&back, nullptr, file.c_str(), nullptr), 0) << c.token;
        double v = 0;
        ASSERT_EQ(zorv_get_dense(back, 0, nullptr, nullptr, &v), 0);
        EXPECT_EQ(v, c.v) << c.token;
        zorv_destroy(back);
    }
}

// A model read back from its file solves as the model that wrote it:
// min sum((x - c)^2) + sum(d * x) subject to x >= l, with data of all
// seventeen digits.
TEST(ModelFileNumbers, ModelReadBackSolvesToTheSameObjectiveBitwise) {
    const int32_t n = 200;
    std::mt19937_64 rng(81);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(n), d(n), l(n);
    for (int32_t i = 0; i < n; ++i) c[i] = u(rng), d[i] = u(rng) / 3, l[i] = u(rng) * 0.7;
    ApiModel* m = nullptr;
    ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    const int32_t dims[] = {n};
    int32_t x, dc, dd, dl, diff, sq, lin, s1, s2, obj;
    ASSERT_EQ(zorv_add_var(m, 1, dims, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, c.data(), &dc), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, d.data(), &dd), 0);
    ASSERT_EQ(zorv_add_dense(m, 1, dims, l.data(), &dl), 0);
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, dc, ZORV_KIND_D, &diff), 0);
    ASSERT_EQ(zorv_add_expr_mul(m, diff, ZORV_KIND_E, diff, ZORV_KIND_E, &sq), 0);
    ASSERT_EQ(zorv_add_expr_mul(m, dd, ZORV_KIND_D, x, ZORV_KIND_V, &lin), 0);
    ASSERT_EQ(zorv_add_unary_fun(m, kFunSum, sq, ZORV_KIND_E, &s1), 0);
    ASSERT_EQ(zorv_add_unary_fun(m, kFunSum, lin, ZORV_KIND_E, &s2), 0);
    ASSERT_EQ(zorv_add_expr_add(m, s1, ZORV_KIND_E, s2, ZORV_KIND_E, &obj), 0);
    ASSERT_EQ(zorv_set_objective(m, obj), 0);
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, dl, ZORV_KIND_D, nullptr), 0);

    TempDir tmp;
    for (const char* name : {"qp.txt", "qp.gz", "qp.bz2"}) {
        const std::string path = tmp.path(name);
        ASSERT_EQ(zorv_model_write(m, path.c_str()), 0);
        ApiModel* back = nullptr;
        ASSERT_EQ(zorv_create(&back, nullptr, path.c_str(), nullptr), 0);
        double objval[2] = {0, 0};
        ApiModel* models[2] = {m, back};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(zorv_set_int_opt(models[k], "solver_verbosity_level", 3), 0);
            ProblemCtx* ctx = nullptr;
            ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
            const char* message = nullptr;
            ASSERT_EQ(zorv_optimize(models[k], ctx, nullptr, nullptr, &message), 0) << message;
            zorv_destroy_problem_ctx(ctx);
            ASSERT_EQ(zorv_get_double_attr(models[k], "objval", &objval[k]), 0);
        }
        EXPECT_EQ(bitsOf(objval[1]), bitsOf(objval[0]))
            << name << ": " << std::hexfloat << objval[1] << " against " << objval[0];
        zorv_destroy(back);
    }
    zorv_destroy(m);
}

}  // namespace modelfile_numbers_test
