/*
 * Solves the sub-problem of a linear equality sum_j c_j w_j = l in closed form, one row at a time.
 * The constructor checks that the piece really is an equality over equally long, adjacent blocks.
 * setUp then gathers in diag the squared coupling entries that weigh each element. Each solve
 * collects the negated, back-multiplied residuals in work, projectRow turns every row of work into
 * its constrained minimiser, and store publishes the whole piece. Both diag and work use the
 * layout i + j * R, so one index serves them together.
 */
#include "Model/ZORV/bipartite/BlockProxHyperPlane.h"

#include <algorithm>
#include <cmath>

#include "matrices/RowPermutationMatrix.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSite = "Model/ZORV/BlockProxHyperPlane";

// A bound with a single row holds for every row of the equality.
double rowValue(const trelm::Matrix& v, int32_t i) { return v.rows > 1 ? v.at(i, 0) : v.at(0, 0); }

}  // namespace

HyperPlaneIndicatorProx::HyperPlaneIndicatorProx(const SolverParams& params, ValueManager& manager,
                                                 ProximalFunctionPtr function, bool isFirstSide, HyperPlaneData data)
    : ZORVProx<double>(params, manager, std::move(function), isFirstSide), lowerBound(std::move(data.lowerBound)),
      coefficients(std::move(data.coefficients)) {
    const std::vector<Var>& vars = this->function->vars;
    varCount = static_cast<int32_t>(vars.size());
    rowCount_ = maxVarRows(vars);
    if (static_cast<int32_t>(coefficients.size()) != varCount)
        ZORV_RAISE(DimConsistentException, kSite, 26,
                   "a linear equality has " + std::to_string(coefficients.size()) + " coefficients for " +
                       std::to_string(varCount) + " variables");
    // The elements of variable j sit at i + j * R in the piece's value.
    for (int32_t j = 0; j < varCount; ++j) {
        const Var& v = vars[static_cast<std::size_t>(j)];
        if (v.rows() * v.cols() != rowCount_)
            ZORV_RAISE(DimConsistentException, kSite, 30,
                       "the variables of a linear equality differ in their element counts");
        // With firstBlock 3, variable 2 must live in block 5. This also rejects a variable listed
        // twice, since one memory can not match two positions.
        if (static_cast<uint32_t>(v.memory().idPart()) != firstBlock + static_cast<uint32_t>(j))
            ZORV_RAISE(OpMisMatchException, kSite, 32,
                       "the variables of a linear equality are not laid out side by side");
    }
    // With every coefficient zero, T in projectRow would be 0 and the multiplier a division by
    // zero. Single zero coefficients are fine: such a variable just keeps its unconstrained
    // minimiser.
    if (std::all_of(coefficients.begin(), coefficients.end(), [](double c) { return c == 0.0; }))
        ZORV_RAISE(ObjNotProximable, kSite, 35, "a linear equality has only zero coefficients");
    // Only the lower bound is enforced, so the piece must be an equality.
    if (!lowerBound || !data.upperBound)
        ZORV_RAISE(ObjNotProximable, kSite, 37, "a hyperplane piece is not an equality (a bound is missing)");
    bounds.resize(static_cast<std::size_t>(rowCount_));
    for (int32_t i = 0; i < rowCount_; ++i) {
        const double lo = rowValue(*lowerBound, i), up = rowValue(*data.upperBound, i);
        // The negated test also catches NaN, for which a plain "greater than" would be false. Two
        // infinite bounds of the same sign differ by NaN and are refused as well.
        if (!(std::fabs(lo - up) <= 1e-8))
            ZORV_RAISE(ObjNotProximable, kSite, 41,
                       "a hyperplane piece is not an equality (its bounds differ in row " + std::to_string(i) + ")");
        bounds[static_cast<std::size_t>(i)] = lo;
    }
    const std::size_t n = static_cast<std::size_t>(rowCount_) * static_cast<std::size_t>(varCount);
    diag.assign(n, 0.0);
    work.assign(n, 0.0);
}

HyperPlaneIndicatorProx::~HyperPlaneIndicatorProx() = default;

// Rebuilds diag and rowCouplings from scratch, so the weights of an earlier call do not add up
// with the new ones.
void HyperPlaneIndicatorProx::setUp() {
    std::fill(diag.begin(), diag.end(), 0.0);
    rowCouplings.clear();
    int32_t largest = 1;
    for (const ProxCoupling& c : couplings) {
        if (!c.ownCoef->atMostOneNonzeroPerRow())
            ZORV_RAISE(ObjNotProximable, kSite, 56,
                       "a constraint reads several elements of a hyperplane piece in one row, which its proximal step "
                       "does not take");
        const trelm::MatrixPtr E = trelm::toRowPermutationMatrix(c.ownCoef);
        const auto* rows = dynamic_cast<const trelm::RowPermutationAble*>(E.get());
        if (!rows)
            ZORV_RAISE(ObjNotProximable, kSite, 59,
                       "a constraint on a hyperplane piece is not a row permutation, which its proximal step needs");
        // ownBlock is already the local index that prepare put in place, so base is the start of
        // that variable's elements.
        const std::size_t base = static_cast<std::size_t>(c.ownBlock) * static_cast<std::size_t>(rowCount_);
        for (int32_t i = 0; i < E->rows; ++i) {
            const trelm::RowEntry e = rows->rowEntry(i);
            // Couplings add up per element: entries 2 and -1 reaching the same element give the
            // weight 5.
            if (e.value != 0.0) diag[base + static_cast<std::size_t>(e.col)] += e.value * e.value;
        }
        // Kept in the order of couplings, because solve pairs the two lists by the same index k.
        rowCouplings.push_back(E);
        largest = std::max(largest, rowsOf(c));
    }
    residualBuffer.assign(static_cast<std::size_t>(largest), 0.0);
    // An element no coupling reaches is free in the sub-problem: a weight
    // far below every other lets it take the row's slack instead of
    // dividing by zero.
    const double top = diag.empty() ? 0.0 : *std::max_element(diag.begin(), diag.end());
    // The weight is relative to the largest one: a top of 4 gives 4e-12, and a piece without
    // couplings gets 1e-12 throughout.
    const double tiny = 1e-12 * (top > 0.0 ? top : 1.0);
    for (double& d : diag)
        if (d == 0.0) d = tiny;
}

bool HyperPlaneIndicatorProx::solve() {
    // The loop below accumulates, and work still holds the previous minimiser.
    std::fill(work.begin(), work.end(), 0.0);
    for (std::size_t k = 0; k < couplings.size(); ++k) {
        const ProxCoupling& c = couplings[k];
        couplingResidual(c, residualBuffer.data());
        // setUp has already refused matrices for which this cast gives null.
        const auto* rows = dynamic_cast<const trelm::RowPermutationAble*>(rowCouplings[k].get());
        const std::size_t base = static_cast<std::size_t>(c.ownBlock) * static_cast<std::size_t>(rowCount_);
        for (int32_t i = 0; i < rowsOf(c); ++i) {
            const trelm::RowEntry e = rows->rowEntry(i);
            work[base + static_cast<std::size_t>(e.col)] -= e.value * residualBuffer[static_cast<std::size_t>(i)];
        }
    }
    for (int32_t i = 0; i < rowCount_; ++i) projectRow(i);
    // Stored only after all residuals are formed, as an over-relaxed residual reads the piece's
    // old value.
    store(work.data(), static_cast<int32_t>(work.size()));
    return true;
}

// Row i: minimise sum_j diag_j / 2 (w_j - work_j / diag_j)^2 subject to
// sum_j c_j w_j = l_i; work is overwritten by the minimiser.
void HyperPlaneIndicatorProx::projectRow(int32_t i) {
    const auto R = static_cast<std::size_t>(rowCount_);
    double S = 0.0, T = 0.0;
    for (int32_t j = 0; j < varCount; ++j) {
        const std::size_t e = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * R;
        const double c = coefficients[static_cast<std::size_t>(j)];
        // S is the row's left-hand side at the unconstrained minimiser work / diag, and T is how
        // much that side falls per unit of lambda.
        S += c * work[e] / diag[e];
        T += c * c / diag[e];
    }
    // For c = (1, 1), diag = (1, 2), work = (3, 4) and l = 2, S is 5, T is 1.5 and lambda is 2.
    // The row becomes (1, 1), which sums to 2; the element with the smaller weight moved further.
    const double lambda = (S - bounds[static_cast<std::size_t>(i)]) / T;
    for (int32_t j = 0; j < varCount; ++j) {
        const std::size_t e = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * R;
        work[e] = (work[e] - lambda * coefficients[static_cast<std::size_t>(j)]) / diag[e];
    }
}

}  // namespace kp
