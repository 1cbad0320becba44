/*
 * Factorises a sparse symmetric matrix, stored as the upper triangle in compressed columns, into L
 * D L^T and solves with the factor. The steps build on one another: a fill-reducing ordering, the
 * matrix permuted by its inverse, the elimination tree with the column counts of L, the numeric
 * factor, then the triangular solves. A right-hand side has to be permuted before ldlSolve and its
 * result permuted back. The caller owns the arrays, and the tree and counts must come from the
 * same pattern that is factorised.
 */
#include "Model/ZORV/QP/SparseLdl.h"
#include "runtime/SolveLog.h"

#include <cstdio>
#include <limits>

#include <amd.h>

namespace QP {

// On return perm[k] is the old index placed at position k. A negative status still leaves a usable
// permutation, the identity, so a caller may go on with more fill or stop on the returned status.
int amdOrder(int32_t n, const std::vector<int>& colStarts, const std::vector<int>& rowIdx, std::vector<int>& perm) {
    perm.assign(static_cast<std::size_t>(n), 0);
    double control[AMD_CONTROL];
    double info[AMD_INFO];
    amd_defaults(control);
    // Starting from the error status sends a column array of the wrong length to the identity
    // fallback without AMD reading it.
    int status = AMD_INVALID;
    if (colStarts.size() == static_cast<std::size_t>(n) + 1)
        status = amd_order(n, colStarts.data(), rowIdx.data(), perm.data(), control, info);
    if (status < 0) {
        kp::logPrintf("AMD permutatation error.\n");
        for (int32_t i = 0; i < n; ++i) perm[i] = i;
    }
    return status;
}

// Here pinv maps old to new indices, the inverse of what amdOrder returns. Rows within a new
// column follow the order of the walk and need not ascend.
void permuteSymmetric(int32_t n, const std::vector<int>& pinv, std::vector<int>& colStarts, std::vector<int>& rowIdx,
                      std::vector<double>& values, std::vector<int64_t>& newPosition) {
    std::vector<int> starts(static_cast<std::size_t>(n) + 1, 0);
    for (int32_t j = 0; j < n; ++j)
        for (int k = colStarts[j]; k < colStarts[j + 1]; ++k) {
            // An entry may land below the diagonal, so the larger new index becomes its column.
            // With pinv = {2, 0, 1}, the entry in row 0, column 2 maps to the pair 2 and 1 and is
            // stored in row 1, column 2.
            const int a = pinv[j], c = pinv[rowIdx[k]];
            ++starts[(a > c ? a : c) + 1];
        }
    for (int32_t j = 0; j < n; ++j) starts[j + 1] += starts[j];
    std::vector<int> next(starts.begin(), starts.end() - 1);
    std::vector<int> rows(rowIdx.size());
    std::vector<double> vals(values.size());
    newPosition.assign(rowIdx.size(), 0);
    for (int32_t j = 0; j < n; ++j)
        for (int k = colStarts[j]; k < colStarts[j + 1]; ++k) {
            const int a = pinv[j], c = pinv[rowIdx[k]];
            const int p = next[a > c ? a : c]++;
            rows[p] = a < c ? a : c;
            vals[p] = values[k];
            // Lets new values of an unchanged pattern be written straight to their permuted
            // places.
            newPosition[k] = p;
        }
    colStarts.swap(starts);
    rowIdx.swap(rows);
    values.swap(vals);
}

// Returns the number of entries of L below the diagonal, -1 for an empty column or an entry below
// the diagonal, and -2 where the total exceeds 32 bits.
int32_t eliminationTree(int32_t n, const int* colStarts, const int* rowIdx, int* work, int* counts, int* etree) {
    for (int32_t i = 0; i < n; ++i) {
        work[i] = 0;
        counts[i] = 0;
        etree[i] = -1;
        if (colStarts[i] == colStarts[i + 1]) return -1;
    }
    for (int32_t j = 0; j < n; ++j) {
        work[j] = j;
        for (int k = colStarts[j]; k < colStarts[j + 1]; ++k) {
            int i = rowIdx[k];
            if (i > j) return -1;
            // Climbs from row i until a node already marked for column j; each node passed gains
            // one entry in row j of L. With off-diagonal entries (0,1) and (0,2) only, column 2
            // climbs from 0 to 1, which counts the fill-in (2,1): counts are 2, 1, 0 and the total
            // is 3.
            while (work[i] != j) {
                if (etree[i] == -1) etree[i] = j;
                ++counts[i];
                work[i] = j;
                i = etree[i];
            }
        }
    }
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        total += counts[i];
        if (total > std::numeric_limits<int32_t>::max()) return -2;
    }
    return static_cast<int32_t>(total);
}

// Builds L row by row and returns the number of positive pivots, or -1 at a zero pivot. It needs
// indexWork of 3n entries, markWork and floatWork of n.
int32_t ldlFactor(int32_t n, const int* colStarts, const int* rowIdx, const double* values, int* lColStarts,
                  int* lRowIdx, double* lValues, double* pivots, double* inversePivots, const int* counts,
                  const int* etree, int* markWork, int* indexWork, double* floatWork) {
    int* pattern = indexWork;
    int* stack = indexWork + n;
    int* nextSlot = indexWork + 2 * static_cast<int64_t>(n);
    lColStarts[0] = 0;
    for (int32_t i = 0; i < n; ++i) {
        lColStarts[i + 1] = lColStarts[i] + counts[i];
        markWork[i] = -1;
        floatWork[i] = 0.0;
        pivots[i] = 0.0;
        nextSlot[i] = lColStarts[i];
    }
    int32_t positive = 0;
    for (int32_t k = 0; k < n; ++k) {
        // Pattern of row k of L: the tree paths from the column's entries up
        // to k, children before parents (filled from the end).
        markWork[k] = k;
        int top = n;
        for (int e = colStarts[k]; e < colStarts[k + 1]; ++e) {
            int i = rowIdx[e];
            // Adding rather than assigning sums duplicate entries.
            floatWork[i] += values[e];
            int len = 0;
            while (markWork[i] != k) {
                stack[len++] = i;
                markWork[i] = k;
                i = etree[i];
            }
            while (len > 0) pattern[--top] = stack[--len];
        }
        // The diagonal entry was gathered with the others, so a column without one starts from 0.
        // The slot is cleared because floatWork must be all zero for the next row.
        double d = floatWork[k];
        floatWork[k] = 0.0;
        for (; top < n; ++top) {
            const int c = pattern[top];
            // By now y is L(k,c) times pivot c, as the earlier columns of the row have been
            // subtracted. For the matrix [4 2; 2 3], row 1 has y = 2, l = 0.5 and the pivot 3 -
            // 0.5 * 2 = 2.
            const double y = floatWork[c];
            floatWork[c] = 0.0;
            const int end = nextSlot[c];
            for (int p = lColStarts[c]; p < end; ++p) floatWork[lRowIdx[p]] -= lValues[p] * y;
            const double l = y * inversePivots[c];
            d -= l * y;
            lRowIdx[end] = k;
            lValues[end] = l;
            nextSlot[c] = end + 1;
        }
        pivots[k] = d;
        if (d == 0.0) return -1;
        if (d > 0.0) ++positive;
        inversePivots[k] = 1.0 / d;
    }
    return positive;
}

// Works in place. The unit diagonal of L is not stored, so neither sweep divides. For the factor
// of [4 2; 2 3], x = [6, 5] becomes [6, 2], then [1.5, 1], then [1, 1].
void ldlSolve(int32_t n, const int* lColStarts, const int* lRowIdx, const double* lValues, const double* inversePivots,
              double* x) {
    for (int32_t i = 0; i < n; ++i) {
        const double xi = x[i];
        for (int p = lColStarts[i]; p < lColStarts[i + 1]; ++p) x[lRowIdx[p]] -= lValues[p] * xi;
    }
    for (int32_t i = 0; i < n; ++i) x[i] *= inversePivots[i];
    for (int32_t i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int p = lColStarts[i]; p < lColStarts[i + 1]; ++p) s -= lValues[p] * x[lRowIdx[p]];
        x[i] = s;
    }
}

// Takes a vector into the factor's order, with perm as amdOrder returns it; dst and src must not
// overlap.
void permuteVector(int32_t n, double* dst, const double* src, const int* perm) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[perm[i]];
}

void unpermuteVector(int32_t n, double* dst, const double* src, const int* perm) {
    for (int32_t i = 0; i < n; ++i) dst[perm[i]] = src[i];
}

}  // namespace QP
