// The matrix product.  Slice products run as sparse-matrix products of the
// operands' non-zero entries, so a slice in which either side is all zero is
// never multiplied.  Two dense operands with finite values take a dense
// product per slice instead: it gives the same entries (a zero term adds
// nothing when every value is finite) at dense speed.
#include "tensor/TensorMatmul.h"

#include <cmath>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "tensor/SparseMatrixBridge.h"
#include "tensor/TensorEpsilon.h"
#include "tensor/TensorIterator.h"

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Decides whether the dense product may stand in for the sparse one. With an infinity or NaN
// present, 0 * inf would give NaN in the dense product, where the sparse product skips the term.
bool allFinite(const DenseTensor& t) {
    const double* d = t.data();
    const uint64_t n = t.numel();
    for (uint64_t i = 0; i < n; ++i)
        if (!std::isfinite(d[i])) return false;
    return true;
}

// Shape of t read as a matrix operand: a vector becomes a row (left) or a
// column (right).
TensorShape operandShape(const TensorShape& s, bool left) {
    // A count of -1 puts the new 1 in front and 1 puts it behind, so [4] becomes [1, 4] on the
    // left and [4, 1] on the right.
    TensorShape r(s);
    if (r.ndim() == 1) r.padWithOnes(left ? -1 : 1);
    return r;
}

// lhs and rhs are the broadcast operand shapes from matmulWithOperands, with equal ndim and batch
// axes. a and b keep their own, possibly smaller, batches; out must already be allocated with the
// result shape.
void denseProduct(const DenseTensor& a, const DenseTensor& b, const TensorShape& lhs, const TensorShape& rhs,
                  DenseTensor& out) {
    const int n = lhs.ndim();
    const int m = lhs.dim(n - 2), k = lhs.dim(n - 1), p = rhs.dim(n - 1);
    const TensorShape batch = lhs.subShape(0, n - 2);
    const TensorShape aShape = operandShape(a.shape(), true), bShape = operandShape(b.shape(), false);
    const TensorShape aBatch = aShape.subShape(0, aShape.ndim() - 2);
    const TensorShape bBatch = bShape.subShape(0, bShape.ndim() - 2);
    // Without batch axes the count of an empty shape is 1, so two plain matrices make one slice.
    const uint64_t slices = batch.numel();
    const uint64_t aSize = uint64_t(m) * uint64_t(k), bSize = uint64_t(k) * uint64_t(p), cSize = uint64_t(m) * uint64_t(p);
    const double eps = tensorEpsilon;
    for (uint64_t t = 0; t < slices; ++t) {
        // sourceOffset turns result slice t into the operand's own slice number. For an operand
        // batch of [1] and a result batch of [3] it gives 0 for t = 0, 1 and 2, so the single
        // slice is read three times.
        const double* pa = a.data() + aBatch.sourceOffset(batch, t) * aSize;
        const double* pb = b.data() + bBatch.sourceOffset(batch, t) * bSize;
        double* pc = out.data() + t * cSize;
        Eigen::Map<RowMatrix> c(pc, m, p);
        // With no inner extent every entry is an empty sum, so the freshly allocated slice is set
        // to 0 explicitly.
        if (k == 0) {
            c.setZero();
            continue;
        }
        // noalias lets Eigen write straight into c without a temporary, which needs out not to
        // overlap a or b.
        c.noalias() = Eigen::Map<const RowMatrix>(pa, m, k) * Eigen::Map<const RowMatrix>(pb, k, p);
        // The negated comparison also turns NaN into 0, which finite operands can produce when
        // partial sums overflow. The sparse path drops NaN by its own > eps test, so both paths
        // agree.
        for (uint64_t i = 0; i < cSize; ++i)
            if (!(std::fabs(pc[i]) > eps)) pc[i] = 0.0;
    }
}

}  // namespace

TensorResult tensorMatmul(const Tensor& a, const Tensor& b) {
    TensorResult result;
    TensorShape shape(a.shape()), lhs, rhs;
    // On success this call turns shape into the result shape and fills lhs and rhs.
    if (!shape.matmulWithOperands(b.shape(), lhs, rhs) || !shape.isValid()) return result;
    const double eps = tensorEpsilon;

    if (a.isDense() && b.isDense() && allFinite(*a.dense()) && allFinite(*b.dense())) {
        DenseTensor out(shape);
        out.allocate();
        denseProduct(*a.dense(), *b.dense(), lhs, rhs, out);
        result.value.setDense(std::move(out));
        result.ok = true;
        return result;
    }

    const int n = lhs.ndim();
    const int aRows = lhs.dim(n - 2), aCols = lhs.dim(n - 1);
    const int bRows = rhs.dim(n - 2), bCols = rhs.dim(n - 1);
    const uint64_t aSize = uint64_t(aRows) * uint64_t(aCols), bSize = uint64_t(bRows) * uint64_t(bCols);

    // Sort the operands themselves, not only the views over their arrays, so
    // their sorted flags stay true to their order.
    if (!a.isDense()) a.sparse()->sortIndices();
    if (!b.isDense()) b.sparse()->sortIndices();
    // The iterators keep references to va and vb, so the views must stay alive as long as ia and
    // ib do.
    Tensor va = a.viewAs(operandShape(a.shape(), true));
    Tensor vb = b.viewAs(operandShape(b.shape(), false));
    TensorIterator ia(va, true), ib(vb, true);
    ia.setTarget(lhs);
    ib.setTarget(rhs);

    std::vector<uint64_t> outIdx;
    std::vector<double> outVal;
    // An operand slice of size 0 has no entries and would make collectSlice divide by 0. The first
    // next() on each side is required because collectSlice starts from the current position.
    if (aSize && bSize && ia.next() && ib.next()) {
        std::vector<uint64_t> la, lb, lc;
        std::vector<double> xa, xb, xc;
        uint64_t p = 0, q = 0;
        bool moreA = ia.collectSlice(la, xa, aSize, p);
        bool moreB = ib.collectSlice(lb, xb, bSize, q);
        for (;;) {
            bool matched = true;
            // Slice numbers only grow on both sides, so the side that is behind moves on until
            // they match. With entries of a in slices 0 and 2 and of b in 1 and 2, p goes 0 to 2,
            // then q goes 1 to 2, and only slice 2 is multiplied.
            while (p != q) {
                if (p < q) {
                    // A false moreA means the slice now held was the last of a, so no later slice
                    // of b can match.
                    if (!moreA) { matched = false; break; }
                    moreA = ia.collectSlice(la, xa, aSize, p);
                } else {
                    if (!moreB) { matched = false; break; }
                    moreB = ib.collectSlice(lb, xb, bSize, q);
                }
            }
            if (!matched) break;
            RowSparseMatrix ma(aRows, aCols), mb(bRows, bCols);
            buildSparseMatrixFromLists(aCols, la, xa, ma);
            buildSparseMatrixFromLists(bCols, lb, xb, mb);
            const RowSparseMatrix mc = ma * mb;
            int r = 0, c = 0;
            sparseMatrixToLists(mc, r, c, lc, xc);
            // Places the slice in the result: slice 2 of 3 by 4 products starts at 24.
            const uint64_t base = p * uint64_t(r) * uint64_t(c);
            for (size_t e = 0; e < lc.size(); ++e)
                if (std::fabs(xc[e]) > eps) {
                    outIdx.push_back(base + lc[e]);
                    outVal.push_back(xc[e]);
                }
            if (!moreA || !moreB) break;
            moreA = ia.collectSlice(la, xa, aSize, p);
            moreB = ib.collectSlice(lb, xb, bSize, q);
        }
    }

    if (a.isDense()) {
        DenseTensor out(shape);
        out.allocate();
        // Only surviving entries are written below, so every other position needs its 0 from here.
        out.fill(0.0);
        for (size_t e = 0; e < outIdx.size(); ++e) out.data()[outIdx[e]] = outVal[e];
        result.value.setDense(std::move(out));
    } else {
        SparseTensor out(shape);
        out.allocate(outIdx.size());
        for (size_t e = 0; e < outIdx.size(); ++e) {
            out.indices()[e] = outIdx[e];
            out.values()[e] = outVal[e];
        }
        result.value.setSparse(std::move(out));
    }
    result.ok = true;
    return result;
}
