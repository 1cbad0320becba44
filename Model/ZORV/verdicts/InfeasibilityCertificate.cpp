// The infeasibility certificate of the bipartite-block solver, read from
// its multipliers.
//
// The iterated model is min Σ f_k(x) + Σ g_l(z) subject to A x + B z = c.
// It has no feasible point when some δ separates c from the set
// {A x + B z : x, z in the pieces' domains}:
//
//     σ_X(−Aᵀδ) + σ_Z(−Bᵀδ) + cᵀδ < 0,
//
// σ the support function of the domains, per piece.  On such a model the
// multipliers λ = ρ y of the iteration grow without bound along a fixed
// direction, and their change between two readings converges to a δ of
// that kind (as first-order methods detect primal infeasibility).
//
// The support is read per element w_j of w = −Aᵀδ (−Bᵀδ on the z side):
//  - w_j vanishes beside Σ_i |a_ij| · max_i |δ_i| (kVanishing): it adds
//    nothing;
//  - else the element's piece must bound it on the side w_j points to (a
//    bound indicator with a finite bound there): it adds w_j times that
//    bound;
//  - else there is no certificate (a piece finite on a whole line along
//    e_j has an infinite support there).
// A vanishing w_j on an element without that bound is not exactly zero:
// a feasible point ū would add w_j·ū_j.  The certificate's value must fall
// below zero by more than kRemainderFactor times Σ |w_j|·(|u_j| + max|u|)
// over those elements, u the current iterate: then no point of the
// iterate's size, nor many times its size, meets the constraints.  It must
// also fall below zero beside the magnitudes it sums.
//
// Every figure is a sum of products a_ij·δ_i, w_j·bound_j and c_i·δ_i,
// which the row and column scalings of the set-up and the objective's
// scale leave unchanged as ratios: the tests read the same in the caller's
// units as in the iterated model's.
#include <algorithm>
#include <cmath>

#include "Model/ZORV/bipartite/AutoBGSolver.h"

namespace kp {

namespace {

// w_j is taken for zero at this share of the terms it sums.
constexpr double kVanishing = 1e-3;
// The certificate's value must fall below zero by this share of the
// magnitudes it sums.
constexpr double kMargin = 1e-6;
// ... and by this many times the remainders of the vanishing w_j.
constexpr double kRemainderFactor = 100.0;
// Readings in a row that must show a certificate.
constexpr std::int32_t kStreak = 2;

void appendEntries(const trelm::Matrix& m, std::int32_t firstRow, std::int32_t firstColumn,
                   std::vector<AutoBGSolver::CouplingEntry>& out, bool& readable) {
    if (m.structureTag() != trelm::kGeneralTag) readable = false;
    std::vector<int> rows, cols;
    std::vector<double> values;
    m.appendTriplets(rows, cols, values);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k] != 0.0) out.push_back({firstRow + rows[k], firstColumn + cols[k], values[k]});
}

// w = −Mᵀδ over one side, and s the scale w_j is judged against:
// Σ_i |m_ij| times the largest |δ_i|.  (An element that one row alone
// reads, a copy of another, has |w_j| = |m_ij δ_i|: the terms it sums are
// no scale for it.)
void sideProducts(const std::vector<AutoBGSolver::CouplingEntry>& entries, const std::vector<double>& delta,
                  double largest, std::size_t n, std::vector<double>& w, std::vector<double>& s) {
    w.assign(n, 0.0);
    s.assign(n, 0.0);
    for (const AutoBGSolver::CouplingEntry& e : entries) {
        const auto j = static_cast<std::size_t>(e.column), i = static_cast<std::size_t>(e.row);
        if (j >= n || i >= delta.size()) continue;
        w[j] -= e.value * delta[i];
        s[j] += std::fabs(e.value) * largest;
    }
}

struct Support {
    double value = 0.0, size = 0.0, remainder = 0.0;
    bool bounded = true;
};

// The pieces of one side along w (s its terms' magnitudes, u the iterate).
void addSide(const std::vector<PieceConjugate>& domains, const std::vector<double>& w, const std::vector<double>& s,
             const std::vector<double>& u, Support& out) {
    double largestU = 0.0;
    for (double v : u) largestU = std::max(largestU, std::fabs(v));
    for (const PieceConjugate& d : domains)
        for (std::size_t i = 0; i < d.size && out.bounded; ++i) {
            const std::size_t j = d.first + i;
            if (j >= w.size()) {
                out.bounded = false;
                return;
            }
            const double wj = w[j];
            if (wj == 0.0) continue;
            const bool vanishing = std::fabs(wj) <= kVanishing * s[j];
            double bound = INFINITY;
            if (d.kind == PieceConjugate::Kind::bounds) bound = wj > 0.0 ? d.upper[i] : d.lower[i];
            if (std::isfinite(bound)) {
                out.value += wj * bound;
                out.size += std::fabs(wj * bound);
            } else if (vanishing) {
                out.remainder += std::fabs(wj) * ((j < u.size() ? std::fabs(u[j]) : 0.0) + largestU);
            } else {
                out.bounded = false;
            }
        }
}

}  // namespace

void AutoBGSolver::readCertificateData() const {
    CertificateState& c = certificate;
    c.read = true;
    bool readable = true;
    for (const auto& [functions, domains] : {std::pair{&bipartite.xFunctions, &c.xDomains},
                                             std::pair{&bipartite.zFunctions, &c.zDomains}})
        for (const ProximalFunctionPtr& f : *functions)
            if (f != nullptr) domains->push_back(pieceConjugate(*f));
    c.rhs.assign(static_cast<std::size_t>(bipartite.dualLength()), 0.0);
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const ScalarCoupling& s = bipartite.scalarCouplings[k];
        const auto row = static_cast<std::int32_t>(k);
        if (s.xBlock >= 0 && s.xCoef != 0.0)
            c.xEntries.push_back({row, bipartite.xBlockOffsets[static_cast<std::size_t>(s.xBlock)], s.xCoef});
        if (s.zBlock >= 0 && s.zCoef != 0.0)
            c.zEntries.push_back({row, bipartite.zBlockOffsets[static_cast<std::size_t>(s.zBlock)], s.zCoef});
        c.rhs[k] = s.rhs;
    }
    const auto ns = bipartite.scalarCouplingCount();
    for (std::size_t t = 0; t < bipartite.blockCouplings.size(); ++t) {
        const BlockCoupling& b = bipartite.blockCouplings[t];
        const std::int32_t first = bipartite.rowOffsets[static_cast<std::size_t>(ns) + t];
        if (b.xCoef && b.xBlock >= 0)
            appendEntries(*b.xCoef, first, bipartite.xBlockOffsets[static_cast<std::size_t>(b.xBlock)], c.xEntries,
                          readable);
        if (b.zCoef && b.zBlock >= 0)
            appendEntries(*b.zCoef, first, bipartite.zBlockOffsets[static_cast<std::size_t>(b.zBlock)], c.zEntries,
                          readable);
        if (b.rhsIsZero || !b.rhs) continue;
        for (std::int32_t i = 0; i < bipartite.blockCouplingRows[t]; ++i)
            if (static_cast<std::size_t>(first + i) < c.rhs.size())
                c.rhs[static_cast<std::size_t>(first + i)] = b.rhs->at(i, 0);
    }
    // A triangle-stored coupling would need its mirror: no certificate.
    if (!readable) c.xDomains.clear(), c.zDomains.clear(), c.xEntries.clear(), c.zEntries.clear();
}

bool AutoBGSolver::showsInfeasibilityCertificate() const {
    CertificateState& c = certificate;
    if (!c.read) readCertificateData();
    if (c.xDomains.empty() && c.zDomains.empty()) return false;
    std::vector<double> delta(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) delta[i] = rho * y[i];
    delta.swap(c.lambda);
    if (delta.size() != c.lambda.size()) {
        c.streak = 0;
        return false;
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < delta.size(); ++i) {
        delta[i] = c.lambda[i] - delta[i];
        largest = std::max(largest, std::fabs(delta[i]));
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        c.streak = 0;
        return false;
    }
    sideProducts(c.xEntries, delta, largest, x.size(), c.wx, c.sx);
    sideProducts(c.zEntries, delta, largest, z.size(), c.wz, c.sz);
    Support support;
    addSide(c.xDomains, c.wx, c.sx, x, support);
    addSide(c.zDomains, c.wz, c.sz, z, support);
    for (std::size_t i = 0; i < delta.size() && i < c.rhs.size(); ++i) {
        support.value += c.rhs[i] * delta[i];
        support.size += std::fabs(c.rhs[i] * delta[i]);
    }
    const bool shows = support.bounded && support.value < -kMargin * support.size &&
                       -support.value > kRemainderFactor * support.remainder;
    c.streak = shows ? c.streak + 1 : 0;
    return c.streak >= kStreak;
}

}  // namespace kp
