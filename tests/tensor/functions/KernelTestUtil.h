// Helpers for the kernel tests: building dense and sparse constants and
// evaluating built-ins through the registry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Sdk/ApiTypes.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace kerneltest {

using Dims = std::vector<int>;
using Values = std::vector<double>;

inline const double kInf = std::numeric_limits<double>::infinity();

inline Tensor dense(const Dims& dims, Values values) {
    return makeDenseTensor(static_cast<int>(dims.size()), dims.data(), values.data(), true);
}

inline Tensor sparse(const Dims& dims, std::vector<uint64_t> indices, Values values) {
    return makeSparseTensor(static_cast<int>(dims.size()), dims.data(), indices.size(), indices.data(),
                            values.data(), true);
}

// The sparse form of a dense tensor (elements not 0).
inline Tensor toSparse(const Tensor& t) {
    Tensor s = t.clone();
    if (s.isDense()) s.toggleType();
    return s;
}

inline Tensor scalar(double v) { return dense({}, {v}); }

// Every element in index order (a sparse tensor read through its entries).
inline Values elements(const Tensor& t) {
    Values out(t.numel(), 0.0);
    if (t.isDense()) {
        for (uint64_t i = 0; i < t.numel(); ++i) out[i] = t.dense()->data()[i];
    } else {
        const SparseTensor& s = *t.sparse();
        for (uint64_t e = 0; e < s.nnz(); ++e) out[s.indexAt(e)] = s.valueAt(e);
    }
    return out;
}

inline Dims dimsOf(const Tensor& t) { return t.dimsVector(); }

// Evaluates built-in `id` on the arguments through the registry.
inline int32_t evalFn(int32_t id, std::vector<Tensor*> args, Tensor& out) { return functionEval(id, args, out); }

// Zeros, infinities and NaNs must match exactly, other values within tol
// (relative above 1).
inline void expectValues(const Values& actual, const Values& expected, double tol = 1e-12) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << "element " << i;
        else if (std::isinf(expected[i]) || expected[i] == 0.0)
            EXPECT_EQ(actual[i], expected[i]) << "element " << i;
        else
            EXPECT_NEAR(actual[i], expected[i], tol * std::max(1.0, std::fabs(expected[i]))) << "element " << i;
    }
}

}  // namespace kerneltest
