#include "CAS/AST/ConstantEntries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "CAS/AST/ENode.h"
#include "CAS/SliceIndices.h"
#include "Sdk/zorv.h"
#include "runtime/CallDeadline.h"
#include "tensor/Tensor.h"

namespace kp {

namespace {

struct Stored {
    std::vector<int64_t> indices;
    std::vector<double> values;
};

// The entries of a sparse constant's tensor; none for a missing handle or a
// failed read (constantValues then reads zeros too).
Stored readStored(const ENode* node) {
    Stored s;
    Tensor* t = static_cast<Tensor*>(node->data);
    int64_t nnz = 0;
    if (t == nullptr || zorv_tensor_get_sparse(t, &nnz, nullptr, nullptr) != 0 || nnz <= 0) return s;
    s.indices.assign(static_cast<std::size_t>(nnz), 0);
    s.values.assign(static_cast<std::size_t>(nnz), 0.0);
    if (zorv_tensor_get_sparse(t, &nnz, s.indices.data(), s.values.data()) != 0) return Stored{};
    return s;
}

// Every index inside [0, size) and each larger than the one before.
bool strictlyAscendingInside(const std::vector<int64_t>& indices, std::uint64_t size) {
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (indices[k] < 0 || static_cast<std::uint64_t>(indices[k]) >= size) return false;
        if (k > 0 && indices[k] <= indices[k - 1]) return false;
    }
    return true;
}

ConstantEntries everyElement(const ENode* node) {
    ConstantEntries out;
    out.value = node->constantValues();
    out.size = out.value.size();
    out.index.resize(out.value.size());
    for (std::size_t k = 0; k < out.index.size(); ++k) out.index[k] = static_cast<std::int64_t>(k);
    return out;
}

}  // namespace

ConstantEntries constantEntries(const ENode* node) {
    if (node->type != kSparseConstNode) return everyElement(node);
    ConstantEntries out;
    out.size = shapeSize(node->shape);
    Stored s = readStored(node);
    if (strictlyAscendingInside(s.indices, out.size)) {
        // One entry per element in order already: the list as it is stored.
        out.index = std::move(s.indices);
        out.value = std::move(s.values);
        return out;
    }
    std::vector<std::size_t> order;
    order.reserve(s.indices.size());
    for (std::size_t k = 0; k < s.indices.size(); ++k)
        if (s.indices[k] >= 0 && static_cast<std::uint64_t>(s.indices[k]) < out.size) order.push_back(k);
    auto before = [&](std::size_t a, std::size_t b) { return s.indices[a] < s.indices[b]; };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    out.index.reserve(order.size());
    out.value.reserve(order.size());
    for (std::size_t k : order) {
        if (!out.index.empty() && out.index.back() == s.indices[k]) {
            out.value.back() = s.values[k];
            continue;
        }
        out.index.push_back(s.indices[k]);
        out.value.push_back(s.values[k]);
    }
    return out;
}

namespace {

// Elements read between two looks at the call's deadline.
constexpr std::size_t kElementsPerDeadlineCheck = std::size_t{1} << 18;

// Whether the first n elements of a dense tensor's own array hold a NaN,
// read in place; the walk looks at the call's deadline between chunks.
bool denseArrayHasNaN(const double* data, std::size_t n) {
    for (std::size_t first = 0; first < n; first += kElementsPerDeadlineCheck) {
        const std::size_t last = std::min(n, first + kElementsPerDeadlineCheck);
        if (std::any_of(data + first, data + last, [](double x) { return std::isnan(x); })) return true;
        checkCallDeadline("while checking the constants");
    }
    return false;
}

}  // namespace

bool constantHasNaN(const ENode* node) {
    auto anyNaN = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
    };
    // A dense constant reads its tensor's elements (zeros past them), so
    // only the tensor's own array can hold a NaN.
    const Tensor* t = static_cast<const Tensor*>(node->data);
    const DenseTensor* d = node->type == kDenseConstNode && t != nullptr ? t->dense() : nullptr;
    if (d != nullptr && d->data() != nullptr) {
        const auto n = static_cast<std::uint64_t>(shapeSize(node->shape));
        return denseArrayHasNaN(d->data(), static_cast<std::size_t>(std::min(n, d->numel())));
    }
    if (node->type != kSparseConstNode) return anyNaN(node->constantValues());
    // Without a stored NaN there is none to find; with one, it may lie
    // outside the shape or be overwritten by a later entry on its element.
    return anyNaN(readStored(node).values) && anyNaN(constantEntries(node).value);
}

}  // namespace kp
