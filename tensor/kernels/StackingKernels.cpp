#include "tensor/kernels/StackingKernels.h"

#include <algorithm>
#include <numeric>

#include "runtime/ApiCodes.h"

namespace kernels {

namespace {

bool denseStackResult(const ArgList& args) {
    bool anyWithDims = false;
    for (const Tensor* t : args) {
        if (t->ndim() == 0) continue;
        anyWithDims = true;
        if (t->isDense()) return true;
    }
    return !anyWithDims;
}

// Calls f(index, value) for the stored non-zero elements of t in increasing
// index order (a NaN counts as non-zero).
template <class F>
void forEachNonZeroInOrder(const Tensor& t, F&& f) {
    if (t.isDense()) {
        const DenseTensor& d = *t.dense();
        const uint64_t n = d.numel();
        for (uint64_t i = 0; i < n; ++i)
            if (d.data()[i] != 0.0) f(i, d.data()[i]);
        return;
    }
    const SparseTensor& s = *t.sparse();
    s.sortIndices();
    for (uint64_t e = 0; e < s.nnz(); ++e)
        if (s.valueAt(e) != 0.0) f(s.indexAt(e), s.valueAt(e));
}

// Places every argument's elements through `target(k, i)` (argument k, its
// linear index i) into a result of `shape`.  `ordered` says whether the
// targets come out in increasing order when the arguments are walked in
// turn; otherwise the sparse entries are sorted afterwards.
template <class Target>
void place(const ArgList& args, const TensorShape& shape, Tensor& result, Target&& target, bool ordered) {
    if (denseStackResult(args)) {
        DenseTensor out(shape);
        out.allocate();
        out.fill(0.0);
        for (std::size_t k = 0; k < args.size(); ++k)
            forEachNonZeroInOrder(*args[k], [&](uint64_t i, double v) { *out.at(target(k, i)) = v; });
        result.setDense(std::move(out));
        return;
    }
    std::vector<std::pair<uint64_t, double>> entries;
    for (std::size_t k = 0; k < args.size(); ++k)
        forEachNonZeroInOrder(*args[k], [&](uint64_t i, double v) { entries.emplace_back(target(k, i), v); });
    if (!ordered)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    SparseTensor out(shape);
    out.allocate(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        out.indices()[e] = entries[e].first;
        out.values()[e] = entries[e].second;
    }
    result.setSparse(std::move(out));
}

// Arguments laid one after the other: argument k starts at the sum of the
// element counts before it.
void placeConsecutive(const ArgList& args, const TensorShape& shape, Tensor& result) {
    std::vector<uint64_t> offsets(args.size(), 0);
    for (std::size_t k = 1; k < args.size(); ++k) offsets[k] = offsets[k - 1] + args[k - 1]->numel();
    place(args, shape, result, [&](std::size_t k, uint64_t i) { return offsets[k] + i; }, true);
}

}  // namespace

int32_t evalHstack(ArgList& args, Tensor& result) {
    TensorShape shape;
    if (const int32_t code = hstackShape(argumentShapes(args), shape); code != OKAY) return code;
    if (shape.ndim() <= 1) {
        placeConsecutive(args, shape, result);
        return OKAY;
    }
    // Row blocks side by side: the element at row e and offset j within the
    // row block of argument k goes to e * S + (s_0 + ... + s_(k-1)) + j.
    const uint64_t rows = static_cast<uint64_t>(shape.dim(0));
    std::vector<uint64_t> block(args.size()), before(args.size(), 0);
    for (std::size_t k = 0; k < args.size(); ++k) block[k] = rows == 0 ? 0 : args[k]->numel() / rows;
    for (std::size_t k = 1; k < args.size(); ++k) before[k] = before[k - 1] + block[k - 1];
    const uint64_t total = before.back() + block.back();
    place(args, shape, result,
          [&](std::size_t k, uint64_t i) { return (i / block[k]) * total + before[k] + i % block[k]; }, false);
    return OKAY;
}

int32_t evalVstack(ArgList& args, Tensor& result) {
    TensorShape shape;
    if (const int32_t code = vstackShape(argumentShapes(args), shape); code != OKAY) return code;
    placeConsecutive(args, shape, result);
    return OKAY;
}

}  // namespace kernels
