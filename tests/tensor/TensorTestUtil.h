// Small builders and readers shared by the tensor tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "tensor/Tensor.h"

namespace tensor_test {

inline Tensor dense(const std::vector<int>& dims, std::vector<double> values) {
    return makeDenseTensor(static_cast<int>(dims.size()), dims.data(), values.data(), true);
}

inline Tensor sparse(const std::vector<int>& dims, std::vector<uint64_t> idx, std::vector<double> values) {
    return makeSparseTensor(static_cast<int>(dims.size()), dims.data(), idx.size(), idx.data(), values.data(), true);
}

// Every element in index order, whatever the storage.
inline std::vector<double> elements(const Tensor& t) {
    if (t.isDense()) return std::vector<double>(t.dense()->data(), t.dense()->data() + t.numel());
    return elements(Tensor(DenseTensor(*t.sparse())));
}

// The stored entries of a sparse tensor in stored order.
inline std::vector<std::pair<uint64_t, double>> entries(const Tensor& t) {
    std::vector<std::pair<uint64_t, double>> out;
    const SparseTensor& s = *t.sparse();
    for (uint64_t k = 0; k < s.nnz(); ++k) out.emplace_back(s.indexAt(k), s.valueAt(k));
    return out;
}

// A random tensor of the shape with about density of its elements non-zero,
// in the storage asked for (sparse entries in shuffled order).
inline Tensor randomTensor(std::mt19937& rng, const std::vector<int>& dims, double density, bool asSparse) {
    TensorShape shape(static_cast<int>(dims.size()), dims.data());
    std::vector<double> v(shape.numel(), 0.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> val(-4, 4);
    for (double& x : v)
        if (u(rng) < density) x = val(rng) + 0.5;
    Tensor t = dense(dims, v);
    if (!asSparse) return t;
    t.toggleType();
    SparseTensor& s = *t.sparse();
    std::vector<uint64_t> order(s.nnz());
    for (uint64_t k = 0; k < s.nnz(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<uint64_t> idx;
    std::vector<double> vals;
    for (uint64_t k : order) idx.push_back(s.indexAt(k)), vals.push_back(s.valueAt(k));
    return sparse(dims, idx, vals);
}

}  // namespace tensor_test
