#include "matrices/MatrixStack.h"

#include "matrices/MatrixBuild.h"
#include "matrices/MatrixSizes.h"

namespace trelm {

MatrixPtr hstackMatrices(const std::vector<MatrixPtr>& list) {
    if (list.empty()) return nullptr;
    const int rows = list.front()->rows;
    std::vector<int> colPtr{0}, rowIdx, c, r;
    std::vector<double> values, v;
    std::int64_t totalCols = 0;
    for (const MatrixPtr& m : list) {
        totalCols += m->cols;
        m->toCSC(c, r, v, kGeneralTag);
        const std::int64_t base = colPtr.back();
        rowCountOrRaise(base + static_cast<std::int64_t>(v.size()));  // 32-bit column pointers
        for (std::size_t k = 1; k < c.size(); ++k) colPtr.push_back(static_cast<int>(base + c[k]));
        rowIdx.insert(rowIdx.end(), r.begin(), r.end());
        values.insert(values.end(), v.begin(), v.end());
    }
    return buildMatrixFromCSCArrays(rows, colCountOrRaise(totalCols), colPtr, rowIdx, values);
}

MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& list) {
    if (list.empty()) return nullptr;
    const int cols = list.front()->cols;
    std::vector<int> rowIdx, colIdx, fresh;
    std::vector<double> values;
    std::int64_t totalRows = 0;
    for (const MatrixPtr& m : list) {
        fresh.clear();
        m->appendTriplets(fresh, colIdx, values);
        for (int r : fresh) rowIdx.push_back(static_cast<int>(r + totalRows));
        totalRows = rowCountOrRaise(totalRows + m->rows);
    }
    MatrixPtr out = buildMatrixFromTriplets(rowIdx, colIdx, values, static_cast<int>(totalRows), cols);
    out->growRows(static_cast<int>(totalRows));
    out->growCols(cols);
    return out;
}

}  // namespace trelm
