// Dense tensors for checking a solve with the tensor kernels: a handle
// freed with its last owner, a copy, the values back, and the element count
// of a shape.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "Sdk/zorv.h"

namespace kernelexpr {

using Vec = std::vector<double>;
using Dims = std::vector<int32_t>;

inline std::size_t countOf(const Dims& d) {
    std::size_t n = 1;
    for (int32_t e : d) n *= static_cast<std::size_t>(e);
    return n;
}

using TensorPtr = std::shared_ptr<Tensor>;

inline TensorPtr tensorOf(const Dims& dims, const Vec& values) {
    Tensor* t = nullptr;
    EXPECT_EQ(zorv_create_dense(&t, static_cast<int32_t>(dims.size()), dims.data(), values.data()), 0);
    return TensorPtr(t, zorv_destroy_tensor);
}

inline TensorPtr copyOf(const TensorPtr& t) {
    Tensor* out = nullptr;
    EXPECT_EQ(zorv_tensor_copy(&out, t.get()), 0);
    return TensorPtr(out, zorv_destroy_tensor);
}

inline Vec valuesOf(const TensorPtr& t) {
    int32_t nd = 0, dims[8];
    EXPECT_EQ(zorv_tensor_get_shape(t.get(), &nd, dims), 0);
    Vec v(countOf(Dims(dims, dims + nd)));
    EXPECT_EQ(zorv_tensor_get_dense(t.get(), v.data()), 0);
    return v;
}

}  // namespace kernelexpr
