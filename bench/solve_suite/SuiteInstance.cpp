/*
 * Builds a QP block by block and evaluates points against it. Adding blocks fixes the extent of P
 * and q, and each row group then takes its column count from that extent, which is why the blocks
 * must all come first. The stacked forms join the groups in the order they were added, so A, l and
 * u agree row for row.
 */
#include "bench/solve_suite/SuiteInstance.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace suite {

void Triplets::multiplyAdd(const std::vector<double>& x, std::vector<double>& y) const {
    for (size_t k = 0; k < v.size(); ++k) y[static_cast<size_t>(r[k])] += v[k] * x[static_cast<size_t>(c[k])];
}

int32_t Instance::numRows() const {
    int32_t m = 0;
    for (const RowGroup& g : groups) m += g.a.rows;
    return m;
}

size_t Instance::nnz() const {
    size_t n = p.nnz();
    for (const RowGroup& g : groups) n += g.a.nnz();
    return n;
}

int32_t Instance::addBlock(const std::string& blockName, int32_t blockSize) {
    if (!groups.empty()) throw std::logic_error("suite: blocks come before the row groups");
    // The old column count is the new block's offset: sizes 10 and 5 get offsets 0 and 10, and P
    // becomes 15 x 15.
    blocks.push_back({blockName, blockSize, p.cols});
    p.rows = p.cols = p.cols + blockSize;
    q.resize(static_cast<size_t>(p.cols), 0.0);
    return static_cast<int32_t>(blocks.size()) - 1;
}

RowGroup& Instance::addGroup(const std::string& groupName, int32_t rows, RowKind kind) {
    RowGroup g;
    g.name = groupName;
    g.a.rows = rows;
    g.a.cols = numVars();
    g.kind = kind;
    const bool lower = kind != RowKind::Upper, upper = kind != RowKind::Lower;
    g.l.assign(static_cast<size_t>(rows), lower ? 0.0 : -kInf);
    g.u.assign(static_cast<size_t>(rows), upper ? 0.0 : kInf);
    groups.push_back(std::move(g));
    // The reference points into the groups vector, so it must not be used after another group is
    // added.
    return groups.back();
}

void Instance::addBounds(const std::string& groupName, int32_t block, double lo, double hi) {
    const Block& b = blocks.at(static_cast<size_t>(block));
    // Equal finite bounds still give Range, never Equal; 0 and kInf give Lower.
    const RowKind kind = lo == -kInf ? RowKind::Upper : hi == kInf ? RowKind::Lower : RowKind::Range;
    RowGroup& g = addGroup(groupName, b.size, kind);
    g.boundOf = block;
    for (int32_t i = 0; i < b.size; ++i) g.a.add(i, b.offset + i, 1.0);
    std::fill(g.l.begin(), g.l.end(), lo);
    std::fill(g.u.begin(), g.u.end(), hi);
}

Triplets Instance::stackedA() const {
    Triplets a;
    a.cols = numVars();
    for (const RowGroup& g : groups) {
        // a.rows still counts only the earlier groups here, so it serves as the row offset: after
        // a group of 3 rows, row 0 of the next lands in row 3.
        for (size_t k = 0; k < g.a.nnz(); ++k) a.add(a.rows + g.a.r[k], g.a.c[k], g.a.v[k]);
        a.rows += g.a.rows;
    }
    return a;
}

std::vector<double> Instance::stackedL() const {
    std::vector<double> l;
    for (const RowGroup& g : groups) l.insert(l.end(), g.l.begin(), g.l.end());
    return l;
}

std::vector<double> Instance::stackedU() const {
    std::vector<double> u;
    for (const RowGroup& g : groups) u.insert(u.end(), g.u.begin(), g.u.end());
    return u;
}

double Instance::objective(const std::vector<double>& x) const {
    std::vector<double> px(x.size(), 0.0);
    p.multiplyAdd(x, px);
    double f = 0.0;
    // The half relies on P storing both triangles: with P = [[2, 1], [1, 2]], q = 0 and x = (1,
    // 1), px is (3, 3) and f is 3.
    for (size_t i = 0; i < x.size(); ++i) f += 0.5 * x[i] * px[i] + q[i] * x[i];
    return f;
}

double Instance::maxViolation(const std::vector<double>& x) const {
    double worst = 0.0;
    for (const RowGroup& g : groups) {
        std::vector<double> ax(static_cast<size_t>(g.a.rows), 0.0);
        g.a.multiplyAdd(x, ax);
        for (size_t i = 0; i < ax.size(); ++i) {
            // A NaN value counts as an infinite violation.
            const double over = std::max(g.l[i] - ax[i], ax[i] - g.u[i]);
            worst = std::isnan(ax[i]) ? kInf : std::max(worst, over);
        }
    }
    return worst;
}

}  // namespace suite
