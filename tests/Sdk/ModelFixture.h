// The model-building fixture the export tests share: a fresh model per test
// and short helpers that add entities and expressions and fail the test
// when an export refuses them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

// Built-in function ids the tests name.
constexpr int32_t kFunAbs = 101;
constexpr int32_t kFunNorm1 = 103;
constexpr int32_t kFunNorm2 = 104;
constexpr int32_t kFunSum = 111;

// The calls that add entities and expressions to model `m`, for fixtures
// and helpers that own the model in their own way.
class ModelCalls {
public:
    int32_t var(std::vector<int32_t> dims = {}, const char* name = nullptr) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_var(m, static_cast<int32_t>(dims.size()), dims.data(), name, 0, &i), 0);
        return i;
    }
    int32_t param(const char* name, std::vector<int32_t> dims, int32_t attr = 0) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_param(m, static_cast<int32_t>(dims.size()), dims.data(), name, attr, &i), 0);
        return i;
    }
    // A dense constant of the given values, row-major (all 1 when none are
    // given).
    int32_t dense(std::vector<int32_t> dims, std::vector<double> v = {}) {
        if (v.empty()) {
            size_t n = 1;
            for (int32_t d : dims) n *= static_cast<size_t>(d);
            v.assign(n, 1.0);
        }
        int32_t i = -1;
        EXPECT_EQ(zorv_add_dense(m, static_cast<int32_t>(dims.size()), dims.data(), v.data(), &i), 0);
        return i;
    }
    using Binary = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);
    int32_t binary(Binary fn, int32_t r1, int32_t k1, int32_t r2, int32_t k2) {
        int32_t e = -1;
        EXPECT_EQ(fn(m, r1, k1, r2, k2, &e), 0);
        return e;
    }
    // The built-in function `id` of one operand.
    int32_t unary(int32_t id, int32_t ref, int32_t kind) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_unary_fun(m, id, ref, kind, &e), 0);
        return e;
    }
    // sum(operand), the built-in reduction to one element.
    int32_t sum(int32_t ref, int32_t kind) { return unary(kFunSum, ref, kind); }

    ApiModel* m = nullptr;
};

class ModelFixture : public testing::Test, public ModelCalls {
protected:
    void SetUp() override { ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0); }
    void TearDown() override { zorv_destroy(m); }

    // The values of dense constant d of `model` (this test's model when
    // null), row-major; its shape too when asked.
    std::vector<double> denseValues(int32_t d, std::vector<int32_t>* shape = nullptr, ApiModel* model = nullptr) {
        if (model == nullptr) model = m;
        int32_t nd = 0, dd[8];
        EXPECT_EQ(zorv_get_dense(model, d, &nd, dd, nullptr), 0);
        size_t n = 1;
        for (int i = 0; i < nd; ++i) n *= static_cast<size_t>(dd[i]);
        std::vector<double> v(n);
        EXPECT_EQ(zorv_get_dense(model, d, nullptr, nullptr, v.data()), 0);
        if (shape) shape->assign(dd, dd + nd);
        return v;
    }
    int32_t rows(ModelTable t) const { return m->store->rowCount(t); }
    // The row count of every table, to show that a refusal stored nothing.
    std::vector<int32_t> rowCounts() const {
        std::vector<int32_t> r;
        for (int t = 0; t < kModelTableCount; ++t) r.push_back(rows(static_cast<ModelTable>(t)));
        return r;
    }
};
