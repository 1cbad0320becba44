/*
 * Routes each call on a handle to its dense or its sparse part, and turns raw caller arrays into
 * handles. Methods test the dense pointer and otherwise dereference the sparse one unchecked, so
 * they depend on one part being present. The setters preserve that state, and type conversion and
 * the checked builders go through them. Those builders run shape checks, then index checks, then
 * pointer checks on values, and touch the output handle last.
 */
#include "tensor/Tensor.h"

#include <algorithm>
#include <utility>

Tensor::Tensor() : dense_(std::make_unique<DenseTensor>()) {}

Tensor::Tensor(DenseTensor&& dense) : dense_(std::make_unique<DenseTensor>(std::move(dense))) {}

Tensor::Tensor(SparseTensor&& sparse) : sparse_(std::make_unique<SparseTensor>(std::move(sparse))) {}

// Builds new part objects instead of taking the pointers, so the source can still answer shape().
// This allocates and may throw, hence no noexcept.
Tensor::Tensor(Tensor&& other) {
    if (other.dense_) dense_ = std::make_unique<DenseTensor>(std::move(*other.dense_));
    if (other.sparse_) sparse_ = std::make_unique<SparseTensor>(std::move(*other.sparse_));
}

Tensor& Tensor::operator=(Tensor&& other) noexcept {
    if (this == &other) return *this;
    if (other.dense_) {
        // Assigning into an existing part reuses its object; otherwise the pointer itself changes
        // hands. Neither path allocates a part object, which noexcept relies on.
        if (dense_) *dense_ = std::move(*other.dense_);
        else dense_ = std::move(other.dense_);
    } else {
        dense_.reset();
    }
    if (other.sparse_) {
        if (sparse_) *sparse_ = std::move(*other.sparse_);
        else sparse_ = std::move(other.sparse_);
    } else {
        sparse_.reset();
    }
    return *this;
}

Tensor::~Tensor() = default;

Tensor Tensor::clone() const {
    if (dense_) return Tensor(dense_->clone());
    return Tensor(sparse_->clone());
}

void Tensor::setDense(DenseTensor&& dense) {
    if (dense_) *dense_ = std::move(dense);
    else dense_ = std::make_unique<DenseTensor>(std::move(dense));
    // Dropped only once the dense part is in place: if make_unique throws, the handle still has
    // its sparse part.
    sparse_.reset();
}

void Tensor::setSparse(SparseTensor&& sparse) {
    if (sparse_) *sparse_ = std::move(sparse);
    else sparse_ = std::make_unique<SparseTensor>(std::move(sparse));
    dense_.reset();
}

void Tensor::toggleType() {
    if (dense_) setSparse(SparseTensor(*dense_));
    else setDense(DenseTensor(*sparse_));
}

// The reference points into the current part, so it dangles once toggleType() deletes that part.
const TensorShape& Tensor::shape() const { return dense_ ? dense_->shape() : sparse_->shape(); }

std::vector<int> Tensor::dimsVector() const {
    const TensorShape& s = shape();
    return std::vector<int>(s.begin(), s.end());
}

double Tensor::firstValue() const {
    if (dense_) return dense_->data() ? dense_->data()[0] : 0.0;
    // Stored position 0, not linear index 0: with the single entry (5, 2.0) this gives 2.0, while
    // elementAt(0) gives 0.
    return sparse_->nnz() ? sparse_->valueAt(0) : 0.0;
}

double Tensor::elementAt(uint64_t i) const {
    if (dense_) return dense_->data()[i];
    return sparse_->elementAt(i);
}

Tensor Tensor::viewAs(const TensorShape& shape) const {
    if (dense_) return Tensor(DenseTensor(shape, const_cast<double*>(dense_->data()), false));
    // The view starts as not sorted, and sorting it reorders the arrays it shares with this
    // tensor.
    SparseTensor view(shape, sparse_->nnz(), const_cast<uint64_t*>(sparse_->indices()),
                      const_cast<double*>(sparse_->values()), false);
    return Tensor(std::move(view));
}

Tensor makeDenseTensor(int ndim, const int* dims, double* data, bool copy) {
    return Tensor(DenseTensor(TensorShape(ndim, dims), data, copy));
}

Tensor makeSparseTensor(int ndim, const int* dims, uint64_t nnz, uint64_t* indices, double* values, bool copy) {
    return Tensor(SparseTensor(TensorShape(ndim, dims), nnz, indices, values, copy));
}

// ---- checked builders of caller data ----

TensorInputCheck checkShapeInput(int ndim, const int* dims) {
    // Tested before the pointer, so ndim 0 passes with null dims.
    if (ndim < 0) return TensorInputCheck::NegativeSize;
    if (ndim > 0 && !dims) return TensorInputCheck::NullPointer;
    switch (TensorShape::checkDims(ndim, dims)) {
        case TensorShape::Check::Ok: return TensorInputCheck::Ok;
        case TensorShape::Check::NegativeExtent: return TensorInputCheck::NegativeSize;
        case TensorShape::Check::TooManyElements: return TensorInputCheck::TooManyElements;
    }
    return TensorInputCheck::TooManyElements;
}

TensorInputCheck checkSparseIndices(const TensorShape& shape, int64_t nnz, const int64_t* indices) {
    if (nnz < 0) return TensorInputCheck::NegativeSize;
    if (nnz > 0 && !indices) return TensorInputCheck::NullPointer;
    const uint64_t n = shape.numel();
    if (n == TensorShape::kInvalidCount) return TensorInputCheck::TooManyElements;
    // For a shape with no elements n is 0 and every index fails, so only nnz 0 is accepted.
    for (int64_t k = 0; k < nnz; ++k)
        if (indices[k] < 0 || static_cast<uint64_t>(indices[k]) >= n) return TensorInputCheck::IndexOutOfRange;
    if (hasRepeatedIndex(nnz, indices)) return TensorInputCheck::RepeatedIndex;
    return TensorInputCheck::Ok;
}

bool hasRepeatedIndex(int64_t nnz, const int64_t* indices) {
    if (nnz < 2) return false;
    // 2, 5, 9 brings k to 3 and ends here; 5, 2, 5 stops at k = 1, and the sorted copy 2, 5, 5
    // shows the repeat.
    int64_t k = 1;
    while (k < nnz && indices[k - 1] < indices[k]) ++k;
    if (k == nnz) return false;  // strictly increasing: the common case
    std::vector<int64_t> sorted(indices, indices + nnz);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

TensorInputCheck makeDenseFromCaller(Tensor& out, int ndim, const int* dims, const double* values) {
    const TensorInputCheck c = checkShapeInput(ndim, dims);
    if (c != TensorInputCheck::Ok) return c;
    TensorShape shape(ndim, dims);
    // Null values pass only for an empty shape; a shape without dimensions has one element and
    // needs a value.
    if (shape.numel() > 0 && !values) return TensorInputCheck::NullPointer;
    out.setDense(DenseTensor(shape, const_cast<double*>(values), true));
    return TensorInputCheck::Ok;
}

TensorInputCheck makeSparseFromCaller(Tensor& out, int ndim, const int* dims, int64_t nnz,
                                      const int64_t* indices, const double* values) {
    TensorInputCheck c = checkShapeInput(ndim, dims);
    if (c != TensorInputCheck::Ok) return c;
    TensorShape shape(ndim, dims);
    c = checkSparseIndices(shape, nnz, indices);
    if (c != TensorInputCheck::Ok) return c;
    if (nnz > 0 && !values) return TensorInputCheck::NullPointer;
    // Backs the pointer cast below, which reads the caller's signed indices in place as unsigned
    // ones.
    static_assert(sizeof(int64_t) == sizeof(uint64_t));
    // Every index was checked to be 0 or more, so the bits read the same unsigned.
    SparseTensor t(shape, static_cast<uint64_t>(nnz),
                   reinterpret_cast<uint64_t*>(const_cast<int64_t*>(indices)), const_cast<double*>(values), true);
    out.setSparse(std::move(t));
    return TensorInputCheck::Ok;
}
