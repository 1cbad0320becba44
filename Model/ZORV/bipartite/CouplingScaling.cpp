#include "Model/ZORV/bipartite/CouplingScaling.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/bipartite/BipartiteModel.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "matrices/Dense.h"
#include "matrices/DenseData.h"
#include "matrices/MatrixBuild.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

// Passes of the equilibration; each brings the largest entry of every row
// and column closer to 1, and a few of them are all that pays.
constexpr int kPasses = 10;
// One step never scales a row or column by more than the inverse square
// root of these bounds (an empty one is left alone).
constexpr double kSmallestNorm = 1e-4;
constexpr double kLargestNorm = 1e4;
// The scales the iteration may reach in all.
constexpr double kSmallestScale = 1e-6;
constexpr double kLargestScale = 1e6;

// Above these spreads, in decades, the model counts as badly scaled.  They
// were read off the standard test sets.  The rows and columns of the random,
// regression and classification families spread over 1.92 decades at most,
// and there the step costs up to half as many iterations again (up to three
// times on a transportation problem), while the problems it turns from a
// failure into a success spread over 2.19 decades and more.  A quadratic
// diagonal over 3 decades (a regularised least-squares Hessian with empty
// columns) is evened out with a quarter to a fifth of the iterations; below
// 2.4 decades the step slows the quadratic problems down.
constexpr double kBadCouplingSpread = 1.95;
constexpr double kBadDiagonalSpread = 2.8;

enum Side { kX = 0, kZ = 1 };

// One entry of a coupling: row of the dual vector, element of a side.
struct CouplingEntry {
    int row;
    int side;
    int col;
    double value;
};

// One entry of a quadratic piece, both elements on one side.
struct PieceEntry {
    int side;
    int a;
    int b;
    double value;
};

// What the iteration scales: every entry of the couplings and of the
// quadratic pieces, the linear parts, and which elements and rows must
// keep scale 1.
struct ScalingProblem {
    std::vector<CouplingEntry> couplings;
    std::vector<PieceEntry> pieces;
    std::vector<double> linear[2];
    std::vector<char> fixedElement[2];
    std::vector<char> fixedRow;
    // follower[side][j] >= 0: element j is reached by that one coupling
    // entry alone and has no quadratic term (a slack, a bound copy): its
    // scale follows its row's, so that the entry stays ±1 and the row is
    // balanced on its other entries.  -1 otherwise.
    std::vector<int> follower[2];
    // copyRow[i] >= 0: row i has one entry besides its followers' (a bound
    // or a copy of one element): it says nothing about the size of that
    // element, and its scale follows the element's so the entry stays ±1.
    std::vector<int> copyRow;
    bool objectiveSized = true;  // every piece has a size the cost scale can read
};

bool isScalable(const ProximalFunction& f) {
    return dynamic_cast<const QuadPFun*>(&f) != nullptr || dynamic_cast<const BasicPFun*>(&f) != nullptr ||
           dynamic_cast<const VarBoundIndicator*>(&f) != nullptr;
}

void collectPiece(const ProximalFunction& f, int side, ScalingProblem& p) {
    const int first = f.segmentOffset;
    const int count = varElementCount(f);
    if (!isScalable(f)) {
        std::fill_n(p.fixedElement[side].begin() + first, count, 1);
        p.objectiveSized = false;
        return;
    }
    // A weighted quadratic piece over a dense matrix is listed from the
    // matrix it stores, each entry weighted here (the same product the
    // weighted copy holds): the model would copy the whole dense matrix only
    // for its entries to be listed.
    double entryWeight = 1.0;
    PieceQuadraticModel qm;
    if (const auto* quad = dynamic_cast<const QuadPFun*>(&f);
        quad != nullptr && quad->weight != 1.0 && dynamic_cast<const trelm::DenseMat<double>*>(quad->Q.get()) != nullptr) {
        qm = pieceQuadraticModelUnweighted(f);
        entryWeight = quad->weight;
    } else {
        qm = pieceQuadraticModel(f);
    }
    if (!qm.P) {
        // A bound indicator has no size; a separable piece without a
        // quadratic model (an absolute value, a hinge) has one the cost
        // scale does not read.
        if (dynamic_cast<const VarBoundIndicator*>(&f) == nullptr) p.objectiveSized = false;
        return;
    }
    const trelm::MatrixTriplets t = qm.P->toTriplets();
    for (std::size_t k = 0; k < t.values.size(); ++k) {
        const double value = entryWeight == 1.0 ? t.values[k] : t.values[k] * entryWeight;
        if (value != 0.0) p.pieces.push_back({side, first + t.rows[k], first + t.cols[k], value});
    }
    for (std::size_t i = 0; i < qm.q.size(); ++i) p.linear[side][static_cast<std::size_t>(first) + i] += qm.q[i];
}

// The walks over every coupling entry look at the set-up's deadline once
// per this many entries: a dense coupling of millions of entries is walked
// in a second or more, several times over.
constexpr std::size_t kEntriesBetweenLooks = 4096;

void lookAtDeadline(std::size_t k) {
    if (k % kEntriesBetweenLooks == 0) pollDeadlineStage();
}

// At least the entries a coupling lists: a small dense one is taken as
// full (counting would cost more than the room), anything else counted.
constexpr std::int64_t kCountedFrom = 65536;

std::size_t entryBound(const trelm::Matrix& A) {
    const std::int64_t elements = static_cast<std::int64_t>(A.rows) * A.cols;
    if (elements <= kCountedFrom && dynamic_cast<const trelm::DenseData*>(&A) != nullptr)
        return static_cast<std::size_t>(std::max<std::int64_t>(elements, 0));
    return static_cast<std::size_t>(std::max<std::int64_t>(A.nnz(), 0));
}

// The non-zero elements of a dense coupling of the general structure, read
// in place in the order its triplets list them (by columns, rows ascending):
// no list of triplets is made, which for a coupling of millions of elements
// cost more than the whole measure.
template <class T>
void collectDenseColumns(const T* data, std::int64_t ld, int rows, int cols, int rowOffset, int side, int colOffset,
                         ScalingProblem& p) {
    std::size_t sinceLook = 0;
    for (int j = 0; j < cols; ++j) {
        // One look per kEntriesBetweenLooks elements, at a column's start.
        if (sinceLook >= kEntriesBetweenLooks || j == 0) {
            pollDeadlineStage();
            sinceLook = 0;
        }
        sinceLook += static_cast<std::size_t>(rows);
        const T* col = data + static_cast<std::int64_t>(j) * ld;
        for (int i = 0; i < rows; ++i) {
            const double x = static_cast<double>(col[i]);
            if (x != 0.0) p.couplings.push_back({rowOffset + i, side, colOffset + j, x});
        }
    }
}

void collectMatrix(const trelm::MatrixPtr& A, int rowOffset, int side, int colOffset, ScalingProblem& p) {
    if (!A) return;
    if (const auto* D = dynamic_cast<const trelm::DenseData*>(A.get());
        D != nullptr && A->structureTag() == trelm::kGeneralTag) {
        if (D->isDouble())
            collectDenseColumns(D->doubleData(), D->ld, A->rows, A->cols, rowOffset, side, colOffset, p);
        else
            collectDenseColumns(D->floatData(), D->ld, A->rows, A->cols, rowOffset, side, colOffset, p);
        return;
    }
    const trelm::MatrixTriplets t = A->toTriplets();
    for (std::size_t k = 0; k < t.values.size(); ++k) {
        lookAtDeadline(k);
        if (t.values[k] != 0.0) p.couplings.push_back({rowOffset + t.rows[k], side, colOffset + t.cols[k], t.values[k]});
    }
}

int blockStart(const std::vector<std::int32_t>& offsets, std::int32_t block) {
    return offsets[static_cast<std::size_t>(block)];
}

void markFollowers(ScalingProblem& p) {
    std::vector<int> count[2];
    for (int side = 0; side < 2; ++side) {
        count[side].assign(p.fixedElement[side].size(), 0);
        p.follower[side].assign(p.fixedElement[side].size(), -1);
    }
    for (std::size_t k = 0; k < p.couplings.size(); ++k) {
        lookAtDeadline(k);
        const CouplingEntry& e = p.couplings[k];
        if (++count[e.side][static_cast<std::size_t>(e.col)] == 1) p.follower[e.side][static_cast<std::size_t>(e.col)] = static_cast<int>(k);
    }
    for (const PieceEntry& q : p.pieces) count[q.side][static_cast<std::size_t>(q.a)] = count[q.side][static_cast<std::size_t>(q.b)] = 2;
    for (int side = 0; side < 2; ++side)
        for (std::size_t j = 0; j < count[side].size(); ++j)
            if (count[side][j] != 1 || p.fixedElement[side][j]) p.follower[side][j] = -1;
    std::vector<int> leaders(p.fixedRow.size(), 0);
    p.copyRow.assign(p.fixedRow.size(), -1);
    for (std::size_t k = 0; k < p.couplings.size(); ++k) {
        lookAtDeadline(k);
        const CouplingEntry& e = p.couplings[k];
        if (p.follower[e.side][static_cast<std::size_t>(e.col)] >= 0) continue;
        if (++leaders[static_cast<std::size_t>(e.row)] == 1) p.copyRow[static_cast<std::size_t>(e.row)] = static_cast<int>(k);
    }
    for (std::size_t i = 0; i < leaders.size(); ++i)
        if (leaders[i] != 1 || p.fixedRow[i]) p.copyRow[i] = -1;
}

ScalingProblem collect(const BipartiteModel& m) {
    ScalingProblem p;
    const auto nx = static_cast<std::size_t>(m.xLength());
    const auto nz = static_cast<std::size_t>(m.zLength());
    p.linear[kX].assign(nx, 0.0);
    p.linear[kZ].assign(nz, 0.0);
    p.fixedElement[kX].assign(nx, 0);
    p.fixedElement[kZ].assign(nz, 0);
    p.fixedRow.assign(static_cast<std::size_t>(m.dualLength()), 0);
    for (const ProximalFunctionPtr& f : m.xFunctions) collectPiece(*f, kX, p);
    for (const ProximalFunctionPtr& f : m.zFunctions) collectPiece(*f, kZ, p);
    for (std::size_t k = 0; k < m.scalarCouplings.size(); ++k) {
        const ScalarCoupling& c = m.scalarCouplings[k];
        const int row = static_cast<int>(k);
        if (c.xCoef != 0.0) p.couplings.push_back({row, kX, blockStart(m.xBlockOffsets, c.xBlock), c.xCoef});
        if (c.zCoef != 0.0) p.couplings.push_back({row, kZ, blockStart(m.zBlockOffsets, c.zBlock), c.zCoef});
    }
    const std::size_t ns = m.scalarCouplings.size();
    // Room for every entry at once: a list grown while a dense coupling of
    // millions of entries is read copies all of them at every growth.
    std::size_t stored = p.couplings.size();
    for (const BlockCoupling& c : m.blockCouplings) {
        if (c.xBlock >= 0 && c.xCoef) stored += entryBound(*c.xCoef);
        if (c.zBlock >= 0 && c.zCoef) stored += entryBound(*c.zCoef);
    }
    p.couplings.reserve(stored);
    for (std::size_t t = 0; t < m.blockCouplings.size(); ++t) {
        const BlockCoupling& c = m.blockCouplings[t];
        const int row = m.rowOffsets[ns + t];
        if (c.xBlock >= 0) collectMatrix(c.xCoef, row, kX, blockStart(m.xBlockOffsets, c.xBlock), p);
        if (c.zBlock >= 0) collectMatrix(c.zCoef, row, kZ, blockStart(m.zBlockOffsets, c.zBlock), p);
    }
    for (std::size_t k = 0; k < p.couplings.size(); ++k) {
        lookAtDeadline(k);
        const CouplingEntry& e = p.couplings[k];
        if (p.fixedElement[e.side][static_cast<std::size_t>(e.col)]) p.fixedRow[static_cast<std::size_t>(e.row)] = 1;
    }
    markFollowers(p);
    return p;
}

double stepOf(double norm) {
    if (norm <= 0.0) return 1.0;
    return 1.0 / std::sqrt(std::clamp(norm, kSmallestNorm, kLargestNorm));
}

double clampScale(double s) { return std::clamp(s, kSmallestScale, kLargestScale); }

struct Scales {
    std::vector<double> d[2];
    std::vector<double> e;
    double cost = 1.0;
};

// The largest scaled entry of every column (couplings and pieces) and row.
void entryNorms(const ScalingProblem& p, const Scales& s, std::vector<double> (&col)[2], std::vector<double>& row,
                std::vector<double> (&pieceCol)[2]) {
    for (int side = 0; side < 2; ++side) {
        col[side].assign(s.d[side].size(), 0.0);
        pieceCol[side].assign(s.d[side].size(), 0.0);
    }
    row.assign(s.e.size(), 0.0);
    for (std::size_t k = 0; k < p.couplings.size(); ++k) {
        lookAtDeadline(k);
        const CouplingEntry& c = p.couplings[k];
        const auto r = static_cast<std::size_t>(c.row);
        const auto j = static_cast<std::size_t>(c.col);
        const double v = std::abs(c.value * s.e[r] * s.d[c.side][j]);
        if (p.copyRow[r] >= 0 || p.follower[c.side][j] >= 0) continue;
        row[r] = std::max(row[r], v);
        col[c.side][j] = std::max(col[c.side][j], v);
    }
    for (const PieceEntry& q : p.pieces) {
        const auto a = static_cast<std::size_t>(q.a);
        const auto b = static_cast<std::size_t>(q.b);
        const double v = std::abs(s.cost * q.value * s.d[q.side][a] * s.d[q.side][b]);
        pieceCol[q.side][a] = std::max(pieceCol[q.side][a], v);
        pieceCol[q.side][b] = std::max(pieceCol[q.side][b], v);
    }
}

// The factor that brings the scaled objective to unit size: the larger of
// the mean column size of the quadratic parts and the largest linear
// coefficient becomes 1 (within the step bounds).
double costStep(const ScalingProblem& p, const Scales& s, const std::vector<double> (&pieceCol)[2]) {
    double sum = 0.0, largestLinear = 0.0;
    std::size_t n = 0;
    for (int side = 0; side < 2; ++side)
        for (std::size_t j = 0; j < s.d[side].size(); ++j) {
            sum += pieceCol[side][j];
            ++n;
            largestLinear = std::max(largestLinear, std::abs(s.cost * p.linear[side][j] * s.d[side][j]));
        }
    const double size = std::max(n == 0 ? 0.0 : sum / static_cast<double>(n), largestLinear);
    if (size < kSmallestNorm) return 1.0;
    return 1.0 / std::min(size, kLargestNorm);
}

void followRows(const ScalingProblem& p, Scales& s) {
    for (std::size_t i = 0; i < s.e.size(); ++i)
        if (const int k = p.copyRow[i]; k >= 0) {
            const CouplingEntry& c = p.couplings[static_cast<std::size_t>(k)];
            s.e[i] = clampScale(1.0 / (s.d[c.side][static_cast<std::size_t>(c.col)] * std::abs(c.value)));
        }
    for (int side = 0; side < 2; ++side)
        for (std::size_t j = 0; j < s.d[side].size(); ++j)
            if (const int k = p.follower[side][j]; k >= 0) {
                const CouplingEntry& c = p.couplings[static_cast<std::size_t>(k)];
                s.d[side][j] = clampScale(1.0 / (s.e[static_cast<std::size_t>(c.row)] * std::abs(c.value)));
            }
}

void ruizPass(const ScalingProblem& p, Scales& s) {
    std::vector<double> col[2], row, pieceCol[2];
    entryNorms(p, s, col, row, pieceCol);
    for (int side = 0; side < 2; ++side)
        for (std::size_t j = 0; j < s.d[side].size(); ++j)
            if (!p.fixedElement[side][j] && p.follower[side][j] < 0)
                s.d[side][j] = clampScale(s.d[side][j] * stepOf(std::max(col[side][j], pieceCol[side][j])));
    for (std::size_t i = 0; i < s.e.size(); ++i)
        if (!p.fixedRow[i] && p.copyRow[i] < 0) s.e[i] = clampScale(s.e[i] * stepOf(row[i]));
    followRows(p, s);
    if (!p.objectiveSized) return;
    entryNorms(p, s, col, row, pieceCol);
    s.cost = clampScale(s.cost * costStep(p, s, pieceCol));
}

Scales computeScales(const ScalingProblem& p, std::size_t nx, std::size_t nz, std::size_t m) {
    Scales s;
    s.d[kX].assign(nx, 1.0);
    s.d[kZ].assign(nz, 1.0);
    s.e.assign(m, 1.0);
    for (int pass = 0; pass < kPasses; ++pass) ruizPass(p, s);
    return s;
}

bool allOnes(const double* v, std::size_t n) {
    return std::all_of(v, v + n, [](double e) { return e == 1.0; });
}

// diag(r) A diag(c), a new matrix (A itself when both scales are 1).  A
// matrix with one entry per row stays one (a scaled identity scaled
// uniformly stays a scaled identity).
trelm::MatrixPtr scaledMatrix(const trelm::MatrixPtr& A, const double* r, const double* c) {
    const auto rows = static_cast<std::size_t>(A->rows);
    const auto cols = static_cast<std::size_t>(A->cols);
    if (allOnes(r, rows) && allOnes(c, cols)) return A;
    switch (A->kind()) {
    case trelm::kZeroMatKind: return A;
    case trelm::kDenseKind:
    case trelm::kCSCKind:
    case trelm::kCOOKind: {
        trelm::MatrixPtr out = A->clone();
        out->scaleRows(1.0, r);
        out->scaleCols(1.0, c);
        return out;
    }
    default: break;
    }
    if (const auto* perm = dynamic_cast<const trelm::RowPermutationAble*>(A.get())) {
        std::vector<trelm::RowEntry> entries(rows);
        bool uniform = A->kind() == trelm::kScaleMatrixKind;
        for (std::size_t i = 0; i < rows; ++i) {
            const trelm::RowEntry e = perm->rowEntry(static_cast<int>(i));
            entries[i] = {e.col, e.value * r[i] * c[static_cast<std::size_t>(e.col)]};
            uniform = uniform && r[i] * c[i] == r[0] * c[0];
        }
        if (uniform) return std::make_shared<trelm::ScaleMatrix>(entries[0].value, A->rows);
        return std::make_shared<trelm::RowPermutationMatrix>(A->rows, A->cols, std::move(entries));
    }
    trelm::MatrixTriplets t = A->toTriplets();
    for (std::size_t k = 0; k < t.values.size(); ++k)
        t.values[k] *= r[static_cast<std::size_t>(t.rows[k])] * c[static_cast<std::size_t>(t.cols[k])];
    trelm::MatrixPtr out = trelm::buildMatrixFromTriplets(t.rows, t.cols, t.values, A->rows, A->cols);
    out->setStructureTag(A->structureTag());
    return out;
}

// r .* R as a dense column (R itself when r is all 1 or R is zero).
trelm::MatrixPtr scaledColumn(const trelm::MatrixPtr& R, const double* r, std::size_t rows) {
    if (allOnes(r, rows) || R->isZero()) return R;
    std::vector<double> v(rows);
    for (std::size_t i = 0; i < rows; ++i) v[i] = R->at(static_cast<int>(i), 0) * r[i];
    return std::make_shared<trelm::DenseMat<double>>(static_cast<int>(rows), 1, std::move(v));
}

void scaleCouplings(BipartiteModel& m, const Scales& s) {
    for (std::size_t k = 0; k < m.scalarCouplings.size(); ++k) {
        ScalarCoupling& c = m.scalarCouplings[k];
        const double e = s.e[k];
        c.xCoef *= e * s.d[kX][static_cast<std::size_t>(blockStart(m.xBlockOffsets, c.xBlock))];
        c.zCoef *= e * s.d[kZ][static_cast<std::size_t>(blockStart(m.zBlockOffsets, c.zBlock))];
        c.rhs *= e;
    }
    const std::size_t ns = m.scalarCouplings.size();
    for (std::size_t t = 0; t < m.blockCouplings.size(); ++t) {
        BlockCoupling& c = m.blockCouplings[t];
        const double* e = s.e.data() + m.rowOffsets[ns + t];
        if (c.xBlock >= 0 && c.xCoef)
            c.xCoef = scaledMatrix(c.xCoef, e, s.d[kX].data() + blockStart(m.xBlockOffsets, c.xBlock));
        if (c.zBlock >= 0 && c.zCoef)
            c.zCoef = scaledMatrix(c.zCoef, e, s.d[kZ].data() + blockStart(m.zBlockOffsets, c.zBlock));
        c.rhs = scaledColumn(c.rhs, e, static_cast<std::size_t>(m.blockCouplingRows[t]));
    }
}

// f(D x̂) for a quadratic piece: D Q D and D q; the cost scale goes into
// the weight.
ProximalFunctionPtr scaledQuadratic(const QuadPFun& f, const double* d, double cost) {
    auto out = std::make_shared<QuadPFun>(f);
    const auto n = static_cast<std::size_t>(varElementCount(f));
    if (f.Q) out->Q = scaledMatrix(f.Q, d, d);
    if (f.q) {
        const bool broadcast = f.q->rows == 1 && f.q->cols == 1;
        std::vector<double> q(n);
        for (std::size_t i = 0; i < n; ++i) q[i] = (broadcast ? f.q->at(0, 0) : f.q->at(0, static_cast<int>(i))) * d[i];
        out->q = std::make_shared<trelm::DenseMat<double>>(1, static_cast<int>(n), std::move(q));
    }
    out->weight *= cost;
    return out;
}

// Σ c_i h(a_i d_i x̂_i − b_i): the element scale times D.
ProximalFunctionPtr scaledSeparable(const BasicPFun& f, const double* d, double cost) {
    auto out = std::make_shared<BasicPFun>(f);
    const auto n = static_cast<std::size_t>(varElementCount(f));
    if (!allOnes(d, n) && !f.isZero()) {
        std::vector<double> a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = (f.scale ? detail::paramAt(*f.scale, static_cast<int>(i)) : 1.0) * d[i];
        out->setScale(std::make_shared<trelm::DenseMat<double>>(static_cast<int>(n), 1, std::move(a)));
    }
    out->weight *= cost;
    return out;
}

// l / d ≤ x̂ ≤ u / d.
ProximalFunctionPtr scaledBounds(const VarBoundIndicator& f, const double* d) {
    auto out = std::make_shared<VarBoundIndicator>(f);
    for (BoundEntry& b : out->entries) {
        const double s = d[b.element];
        b.lower /= s;
        b.upper /= s;
    }
    return out;
}

ProximalFunctionPtr scaledPiece(const ProximalFunctionPtr& f, const double* d, double cost) {
    if (const auto* q = dynamic_cast<const QuadPFun*>(f.get())) return scaledQuadratic(*q, d, cost);
    if (const auto* b = dynamic_cast<const BasicPFun*>(f.get())) return scaledSeparable(*b, d, cost);
    if (const auto* v = dynamic_cast<const VarBoundIndicator*>(f.get())) return scaledBounds(*v, d);
    if (cost == 1.0) return f;
    ProximalFunctionPtr out = f->clone();
    out->weight *= cost;
    return out;
}

void scalePieces(std::vector<ProximalFunctionPtr>& functions, const std::vector<double>& d, double cost) {
    for (ProximalFunctionPtr& f : functions) f = scaledPiece(f, d.data() + f->segmentOffset, cost);
}

// log10(largest / smallest) of the positive values, 0 when there are none.
double decades(const std::vector<double>& values) {
    double lo = 0.0, hi = 0.0;
    for (double v : values) {
        if (!(v > 0.0) || !std::isfinite(v)) continue;
        lo = lo == 0.0 ? v : std::min(lo, v);
        hi = std::max(hi, v);
    }
    return lo > 0.0 ? std::log10(hi / lo) : 0.0;
}

}  // namespace

CouplingSpread measureCouplingSpread(const BipartiteModel& model) {
    const ScalingProblem p = collect(model);
    Scales unit;
    unit.d[kX].assign(p.linear[kX].size(), 1.0);
    unit.d[kZ].assign(p.linear[kZ].size(), 1.0);
    unit.e.assign(p.fixedRow.size(), 1.0);
    std::vector<double> col[2], row, pieceCol[2];
    entryNorms(p, unit, col, row, pieceCol);
    std::vector<double> columns, diagonal;
    for (int side = 0; side < 2; ++side)
        for (std::size_t j = 0; j < col[side].size(); ++j)
            if (!p.fixedElement[side][j] && p.follower[side][j] < 0)
                columns.push_back(std::max(col[side][j], pieceCol[side][j]));
    for (const PieceEntry& q : p.pieces)
        if (q.a == q.b) diagonal.push_back(std::abs(q.value));
    CouplingSpread out;
    out.rows = decades(row);
    out.columns = decades(columns);
    out.diagonal = decades(diagonal);
    return out;
}

bool isBadlyScaled(const CouplingSpread& spread) {
    return std::max(spread.rows, spread.columns) > kBadCouplingSpread || spread.diagonal > kBadDiagonalSpread;
}

void CouplingScaling::unscale(const std::vector<double>& scale, std::vector<double>& v) {
    for (std::size_t i = 0; i < scale.size() && i < v.size(); ++i) v[i] *= scale[i];
}

std::vector<double> CouplingScaling::dualFactors() const {
    std::vector<double> out(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) out[j] = 1.0 / (objective * x[j]);
    return out;
}

CouplingScaling equilibrateCouplings(BipartiteModel& model) {
    const ScalingProblem problem = collect(model);
    const Scales s = computeScales(problem, problem.linear[kX].size(), problem.linear[kZ].size(),
                                   problem.fixedRow.size());
    scaleCouplings(model, s);
    scalePieces(model.xFunctions, s.d[kX], s.cost);
    scalePieces(model.zFunctions, s.d[kZ], s.cost);
    CouplingScaling out;
    out.x = s.d[kX];
    out.z = s.d[kZ];
    out.objective = s.cost;
    return out;
}

}  // namespace kp
