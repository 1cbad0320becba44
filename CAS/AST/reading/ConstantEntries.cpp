#include "CAS/AST/reading/ConstantEntries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "CAS/AST/ENode.h"
#include "CAS/storage/SliceIndices.h"
#include "Sdk/zorv.h"
#include "runtime/CallDeadline.h"
#include "tensor/SparseTensor.h"
#include "tensor/Tensor.h"

namespace kp {

namespace {

// The entries of a sparse constant's tensor, read in place and in index
// order (the exported getter sorts them the same way before it copies
// them out); none for a missing handle, a dense tensor or no entries.
struct Stored {
    const std::uint64_t* indices = nullptr;
    const double* values = nullptr;
    std::size_t count = 0;

    std::int64_t index(std::size_t k) const { return static_cast<std::int64_t>(indices[k]); }
};

Stored readStored(const ENode* node) {
    const Tensor* t = static_cast<const Tensor*>(node->data);
    const SparseTensor* sparse = t == nullptr || t->isDense() ? nullptr : t->sparse();
    if (sparse == nullptr || sparse->nnz() == 0) return Stored{};
    sparse->sortIndices();
    return Stored{sparse->indices(), sparse->values(), static_cast<std::size_t>(sparse->nnz())};
}

// Every index inside [0, size) and each larger than the one before.
bool strictlyAscendingInside(const Stored& s, std::uint64_t size) {
    for (std::size_t k = 0; k < s.count; ++k) {
        const std::int64_t i = s.index(k);
        if (i < 0 || static_cast<std::uint64_t>(i) >= size) return false;
        if (k > 0 && i <= s.index(k - 1)) return false;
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
    const Stored s = readStored(node);
    if (strictlyAscendingInside(s, out.size)) {
        // One entry per element in order already: the list as it is stored.
        out.index.assign(s.indices, s.indices + s.count);
        out.value.assign(s.values, s.values + s.count);
        return out;
    }
    std::vector<std::size_t> order;
    order.reserve(s.count);
    for (std::size_t k = 0; k < s.count; ++k)
        if (s.index(k) >= 0 && static_cast<std::uint64_t>(s.index(k)) < out.size) order.push_back(k);
    auto before = [&](std::size_t a, std::size_t b) { return s.index(a) < s.index(b); };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
    out.index.reserve(order.size());
    out.value.reserve(order.size());
    for (std::size_t k : order) {
        if (!out.index.empty() && out.index.back() == s.index(k)) {
            out.value.back() = s.values[k];
            continue;
        }
        out.index.push_back(s.index(k));
        out.value.push_back(s.values[k]);
    }
    return out;
}

StoredEntries storedEntriesInOrder(const ENode* node) {
    if (node == nullptr || node->type != kSparseConstNode) return StoredEntries{};
    const Stored s = readStored(node);
    if (s.count == 0 || !strictlyAscendingInside(s, shapeSize(node->shape))) return StoredEntries{};
    return StoredEntries{true, s.indices, s.values, s.count};
}

namespace {

// Elements read between two looks at the call's deadline.
constexpr std::size_t kElementsPerDeadlineCheck = std::size_t{1} << 18;

// Whether one of the first n elements of a dense tensor's own array passes
// the test, read in place; the walk looks at the call's deadline between
// chunks.
template <class Test>
bool denseArrayHolds(const double* data, std::size_t n, Test test) {
    for (std::size_t first = 0; first < n; first += kElementsPerDeadlineCheck) {
        const std::size_t last = std::min(n, first + kElementsPerDeadlineCheck);
        if (std::any_of(data + first, data + last, test)) return true;
        checkCallDeadline("while checking the constants");
    }
    return false;
}

// Whether an element of the constant, as constantValues gives it, passes a
// test that 0 fails; a sparse constant is read in its stored entries only.
template <class Test>
bool constantHolds(const ENode* node, Test test) {
    auto any = [&](const std::vector<double>& v) { return std::any_of(v.begin(), v.end(), test); };
    // A dense constant reads its tensor's elements (zeros past them), so
    // only the tensor's own array can hold such an element.
    const Tensor* t = static_cast<const Tensor*>(node->data);
    const DenseTensor* d = node->type == kDenseConstNode && t != nullptr ? t->dense() : nullptr;
    if (d != nullptr && d->data() != nullptr) {
        const auto n = static_cast<std::uint64_t>(shapeSize(node->shape));
        return denseArrayHolds(d->data(), static_cast<std::size_t>(std::min(n, d->numel())), test);
    }
    if (node->type != kSparseConstNode) return any(node->constantValues());
    // Without such a stored value there is none to find; with one, it may
    // lie outside the shape or be overwritten by a later entry on its element.
    const Stored s = readStored(node);
    return std::any_of(s.values, s.values + s.count, test) && any(constantEntries(node).value);
}

}  // namespace

bool constantHasNaN(const ENode* node) {
    return constantHolds(node, [](double x) { return std::isnan(x); });
}

bool constantHasInfinity(const ENode* node) {
    return constantHolds(node, [](double x) { return std::isinf(x); });
}

}  // namespace kp
