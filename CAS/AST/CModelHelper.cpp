#include "CAS/AST/CModelHelper.h"

#include <algorithm>
#include <utility>

#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/storage/SliceIndices.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"
#include "runtime/FreshArrays.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/CModelHelper";

void check(int32_t code, int line) {
    if (code != 0)
        ZORV_RAISE(CPythonGetError, kSource, line, "a constant or a variable of the model could not be read back");
}

// A scratch tensor freed however the read ends.
class Placeholder {
public:
    Placeholder() = default;
    ~Placeholder() {
        if (t != nullptr) zorv_destroy_tensor(t);
    }
    Placeholder(const Placeholder&) = delete;
    Placeholder& operator=(const Placeholder&) = delete;
    // Frees the tensor now; raises on a failed free.
    void free(int line) {
        Tensor* gone = std::exchange(t, nullptr);
        check(zorv_destroy_tensor(gone), line);
    }
    Tensor* t = nullptr;
};

void ensureHandle(ApiModel* model, CEntity& e, int dense, int line) {
    if (e.handleMade) return;
    Tensor* made = nullptr;
    const int32_t code = zorv_create_from_model(&made, model, dense, e.index);
    // A copy stopped at the deadline ends the call as the stage's time limit.
    if (code != 0) checkDeadlineStage();
    check(code, line);
    e.handle = made;
    e.handleMade = true;
}

// Slices the handle through the window into the placeholder.
void sliceInto(Tensor* from, const SliceRange& range, Tensor* to, int line) {
    check(zorv_tensor_slice_op(from, range.dims(), range.start.data(), range.stop.data(), range.step.data(), to),
          line);
}

std::vector<int> tensorDims(Tensor* t, int countLine, int dimsLine) {
    int32_t ndim = 0;
    check(zorv_tensor_get_shape(t, &ndim, nullptr), countLine);
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim > 0 ? ndim : 0), 0);
    check(zorv_tensor_get_shape(t, &ndim, dims.data()), dimsLine);
    return std::vector<int>(dims.begin(), dims.end());
}

// n zeros, written in bands: a large buffer's first touch costs as much as
// a copy, and a stage before the iteration looks at its deadline between
// the bands.
std::vector<double> zerosInBands(std::size_t n) {
    constexpr std::size_t kBand = std::size_t{1} << 16;
    std::vector<double> out;
    out.reserve(n);
    while (out.size() < n) {
        pollDeadlineStage();
        out.resize(std::min(n, out.size() + kBand), 0.0);
    }
    return out;
}

// The values of a constant in storage order, read from n values in row-major
// order.  A large constant is read in bands (a tile row, or a band of a
// vector), between which a stage before the iteration looks at its deadline.
std::vector<double> storageOrderOf(const std::vector<int>& dims, const double* values, std::size_t n) {
    if (dims.size() < 2) {
        constexpr std::size_t kBand = std::size_t{1} << 16;
        std::vector<double> out;
        out.reserve(n);
        for (std::size_t first = 0; first < n; first += kBand) {
            pollDeadlineStage();
            out.insert(out.end(), values + first, values + std::min(n, first + kBand));
        }
        return out;
    }
    const std::size_t R = static_cast<std::size_t>(dims[dims.size() - 2]);
    const std::size_t C = static_cast<std::size_t>(dims[dims.size() - 1]);
    const std::size_t block = R * C;
    std::vector<double> out = zerosInBands(n);
    checkDeadlineStage();
    if (block == 0) return out;
    // Tiles of kTile x kTile elements keep both the rows read and the
    // columns written in cache; a large constant is read once either way.
    constexpr std::size_t kTile = 64;
    for (std::size_t b = 0; b + block <= n; b += block)
        for (std::size_t r0 = 0; r0 < R; r0 += kTile)
            for (std::size_t c0 = 0; c0 < C; c0 += kTile) {
                // A stage before the iteration may read a large constant here.
                pollDeadlineStage();
                const std::size_t rEnd = std::min(R, r0 + kTile), cEnd = std::min(C, c0 + kTile);
                for (std::size_t c = c0; c < cEnd; ++c)
                    for (std::size_t r = r0; r < rEnd; ++r) out[b + c * R + r] = values[b + r * C + c];
            }
    return out;
}

std::vector<double> readWholeDense(ApiModel* model, int index) {
    int32_t ndim = 0;
    check(zorv_get_dense(model, index, &ndim, nullptr, nullptr), 105);
    if (ndim <= 0) {
        double one = 0.0;
        int32_t none = 0;
        check(zorv_get_dense(model, index, &none, nullptr, &one), 112);
        return {one};
    }
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim), 0);
    check(zorv_get_dense(model, index, &ndim, dims.data(), nullptr), 118);
    const std::vector<int> shape(dims.begin(), dims.end());
    // The stored values are read where they lie: a large constant is walked
    // once, into storage order, instead of copied out first.
    const double* stored = nullptr;
    check(zorv_get_dense_ref(model, index, &stored), 122);
    return storageOrderOf(shape, stored, static_cast<std::size_t>(shapeSize(shape)));
}

}  // namespace

std::vector<int> readShape(ApiModel* model, int shapeIndex) {
    int32_t ndim = 0;
    check(zorv_get_shape(model, shapeIndex, &ndim, nullptr), 13);
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim > 0 ? ndim : 0), 0);
    check(zorv_get_shape(model, shapeIndex, &ndim, dims.data()), 15);
    return std::vector<int>(dims.begin(), dims.end());
}

SliceRange readSlice(ApiModel* model, int sliceIndex) {
    int32_t count = 0;
    check(zorv_get_slice(model, sliceIndex, &count, nullptr, nullptr, nullptr), 23);
    const std::size_t n = static_cast<std::size_t>(count > 0 ? count : 0);
    SliceRange r;
    r.start.assign(n, 0);
    r.stop.assign(n, 0);
    r.step.assign(n, 0);
    r.repeat.assign(n, 1);
    check(zorv_get_slice(model, sliceIndex, &count, r.start.data(), r.stop.data(), r.step.data()), 31);
    return r;
}

std::vector<double> readDenseWindow(ApiModel* model, CModelSnapshot& snapshot, int index, const SliceRange& range,
                                    std::vector<int>& dims) {
    CEntity& e = snapshot.denseAt(index);
    ensureHandle(model, e, 1, 43);
    Placeholder p;
    const double one = 1.0;
    check(zorv_create_dense(&p.t, 0, nullptr, &one), 74);
    sliceInto(e.handle, range, p.t, 79);
    dims = tensorDims(p.t, 81, 82);
    std::vector<double> values(static_cast<std::size_t>(shapeSize(dims)), 0.0);
    if (!values.empty()) check(zorv_tensor_get_dense(p.t, values.data()), 90);
    p.free(93);
    return values;
}

void readDenseValues(ApiModel* model, CModelSnapshot& snapshot, int index, const SliceRange& range,
                     std::vector<double>& values) {
    values.clear();
    if (range.empty()) {
        values = readWholeDense(model, index);
        return;
    }
    std::vector<int> dims;
    std::vector<double> window = readDenseWindow(model, snapshot, index, range, dims);
    values = rowMajorToStorage(dims, window);
}

void readSparseEntries(ApiModel* model, CModelSnapshot& snapshot, int index, const SliceRange& range,
                       std::vector<std::int64_t>& indices, std::vector<double>& values) {
    int64_t nnz = 0;
    if (range.empty()) {
        int32_t ndim = 0;
        check(zorv_get_sparse(model, index, &ndim, nullptr, &nnz, nullptr, nullptr), 169);
        std::vector<int32_t> dims(static_cast<std::size_t>(ndim > 0 ? ndim : 0), 0);
        assignFresh(indices, static_cast<std::size_t>(nnz > 0 ? nnz : 0), std::int64_t{0});
        assignFresh(values, indices.size(), 0.0);
        check(zorv_get_sparse(model, index, &ndim, dims.data(), &nnz, indices.data(), values.data()), 175);
        return;
    }
    CEntity& e = snapshot.sparseAt(index);
    ensureHandle(model, e, 0, 58);
    Placeholder p;
    const int64_t zero = 0;
    const double one = 1.0;
    check(zorv_create_sparse(&p.t, 0, nullptr, 1, &zero, &one), 182);
    sliceInto(e.handle, range, p.t, 186);
    int32_t ndim = 0;
    check(zorv_tensor_get_shape(p.t, &ndim, nullptr), 189);
    check(zorv_tensor_get_sparse(p.t, &nnz, nullptr, nullptr), 191);
    assignFresh(indices, static_cast<std::size_t>(nnz > 0 ? nnz : 0), std::int64_t{0});
    assignFresh(values, indices.size(), 0.0);
    check(zorv_tensor_get_sparse(p.t, &nnz, indices.data(), values.data()), 197);
    p.free(199);
}

std::vector<double> rowMajorToStorage(const std::vector<int>& dims, const std::vector<double>& values) {
    if (dims.size() < 2) return values;
    return storageOrderOf(dims, values.data(), values.size());
}

Var buildSlicedVar(CModelSnapshot& snapshot, const Memory& memory, const std::vector<int>& shape,
                   const SliceRange& range) {
    if (!range.isWithin(shape))
        ZORV_RAISE(DimConsistentException, kSource, 281,
                   "a slice reaches outside the variable of the shape " + plainShapeText(shape));
    const SliceRange aligned = range.alignTo(shape);
    IndexRangeList ranges = sliceToRanges(shape, aligned);
    return Var(memory, std::move(ranges), range.resultShape(shape));
}

std::string& threadErrorText() {
    thread_local std::string text;
    return text;
}

}  // namespace kp
