/*
 * Keeps solver state in flat arrays for block operator tests. Adding a block or coupling appends
 * zeros to those arrays and records where they start, and the block getters and setters copy
 * slices in and out through these offsets. Appending may reallocate the arrays, so blocks and
 * couplings must be added before anything keeps a pointer into them. The quadratic piece supplies
 * a value function but no proximal map, and the hooks pass its P and q on as a model.
 */
#include "BlockProxTestSupport.h"

#include <ostream>

#include "matrices/Dense.h"
#include "tests/Model/QP/LinSolveTestSupport.h"

namespace blockproxtest {

namespace {

kp::Memory numberedMemory(const std::string& name, int32_t size, int32_t number) {
    return kp::Memory(kp::Memory(name, size), number);
}

}  // namespace

int32_t StandInManager::addXBlock(int32_t size) {
    const auto k = static_cast<int32_t>(xSizes.size());
    xSizes.push_back(size);
    // Taken before x grows, so it is the old length: blocks of 120 and 90 start at 0 and 120.
    xOffsets.push_back(static_cast<int32_t>(x.size()));
    x.resize(x.size() + static_cast<std::size_t>(size), 0.0);
    xMems.push_back(numberedMemory("x" + std::to_string(k), size, k));
    return k;
}

int32_t StandInManager::addZBlock(int32_t size) {
    const auto k = static_cast<int32_t>(zSizes.size());
    zSizes.push_back(size);
    zOffsets.push_back(static_cast<int32_t>(z.size()));
    z.resize(z.size() + static_cast<std::size_t>(size), 0.0);
    // The step vector follows z's new length, because zStepData reads it through zOffsets too.
    dz.resize(z.size(), 0.0);
    zMems.push_back(numberedMemory("z" + std::to_string(k), size, k));
    return k;
}

int32_t StandInManager::addCoupling(int32_t rows, int32_t kind) {
    const auto c = static_cast<int32_t>(rowOffsets.size());
    rowOffsets.push_back(static_cast<int32_t>(y.size()));
    rowCounts.push_back(rows);
    kinds.push_back(kind);
    y.resize(y.size() + static_cast<std::size_t>(rows), 0.0);
    return c;
}

kp::Memory StandInManager::xMemory(int32_t i) const {
    // A bad block number gets the default memory here, whereas the size and data accessors index
    // directly and need a valid one.
    if (i < 0 || i >= static_cast<int32_t>(xMems.size())) return kp::defaultMemory();
    return xMems[static_cast<std::size_t>(i)];
}

kp::Memory StandInManager::zMemory(int32_t i) const {
    if (i < 0 || i >= static_cast<int32_t>(zMems.size())) return kp::defaultMemory();
    return zMems[static_cast<std::size_t>(i)];
}

Vec StandInManager::xBlock(int32_t i) const {
    const double* p = xBlockData(i);
    return {p, p + xBlockSize(i)};
}

Vec StandInManager::zBlock(int32_t i) const {
    const double* p = zBlockData(i);
    return {p, p + zBlockSize(i)};
}

Vec StandInManager::dzBlock(int32_t i) const {
    const double* p = zStepData(i);
    return {p, p + zBlockSize(i)};
}

Vec StandInManager::dual(int32_t c) const {
    const double* p = dualData(c);
    return {p, p + rowCounts[static_cast<std::size_t>(c)]};
}

// The setters copy v.size() entries, so v must not be longer than the block; a shorter v leaves
// the tail unchanged.
void StandInManager::setXBlock(int32_t i, const Vec& v) { std::copy(v.begin(), v.end(), xBlockData(i)); }
void StandInManager::setZBlock(int32_t i, const Vec& v) { std::copy(v.begin(), v.end(), zBlockData(i)); }
void StandInManager::setDual(int32_t c, const Vec& v) { std::copy(v.begin(), v.end(), dualData(c)); }

kp::Var blockVar(const kp::Memory& m) { return kp::Var(m); }

TestQuadratic::TestQuadratic(Eigen::MatrixXd P, Eigen::VectorXd q, const kp::Var& v)
    : P(std::move(P)), q(std::move(q)) {
    vars.push_back(v);
}

std::shared_ptr<kp::ProximalFunction> TestQuadratic::clone() const { return std::make_shared<TestQuadratic>(*this); }

kp::ValueOp TestQuadratic::valueOp() {
    // P and q are captured by value, so the function outlives the piece and does not see later
    // changes to it.
    return [P = P, q = q](const double* x) {
        const Eigen::Map<const Eigen::VectorXd> v(x, q.size());
        return 0.5 * v.dot(P * v) + q.dot(v);
    };
}

std::ostream& TestQuadratic::print(std::ostream& os, const kp::DumpOptions*) const { return os << "TestQuadratic"; }

kp::PieceQuadratics testQuadratics() {
    kp::PieceQuadratics h;
    h.isQuadratic = [](const kp::ProximalFunction& f) { return dynamic_cast<const TestQuadratic*>(&f) != nullptr; };
    h.isAffineOrQuadratic = h.isQuadratic;
    h.quadraticForm = [](const kp::ProximalFunction& f) {
        // The reference cast throws std::bad_cast for another type, so callers ask isQuadratic
        // first.
        const auto& t = dynamic_cast<const TestQuadratic&>(f);
        kp::PieceQuadraticModel m;
        m.P = t.sparseP ? cscMatrix(t.P) : denseMatrix(t.P);
        m.q.assign(t.q.data(), t.q.data() + t.q.size());
        return m;
    };
    return h;
}

trelm::MatrixPtr denseMatrix(const Eigen::MatrixXd& A) {
    // Eigen stores this type by columns, so [1 2; 3 4] is handed over as 1, 3, 2, 4.
    std::vector<double> v(A.data(), A.data() + A.size());
    return std::make_shared<trelm::DenseMat<double>>(static_cast<int>(A.rows()), static_cast<int>(A.cols()),
                                                     std::move(v));
}

trelm::MatrixPtr cscMatrix(const Eigen::MatrixXd& A) {
    qptest::Triplets t;
    t.rows = static_cast<int>(A.rows());
    t.cols = static_cast<int>(A.cols());
    // Exact zeros are left out, so only non-zero entries become triplets, column by column with
    // rising rows.
    for (int j = 0; j < A.cols(); ++j)
        for (int i = 0; i < A.rows(); ++i)
            if (A(i, j) != 0.0) t.add(i, j, A(i, j));
    return qptest::toCSCMatrix(t);
}

}  // namespace blockproxtest
