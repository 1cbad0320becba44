// The stop test of the bipartite-block solver, in the caller's units.
//
// The solver iterates on the presolved model with its objective scaled to
// unit size; the tolerances a caller sets are meant for the model as written.
// So the figures are first brought back by the objective's scale (the dual
// residual lives in the gradient's units, the objectives in the
// objective's) and, element by element, by dualUnscale where a set-up
// rescaled the variables; then each is held to its own test:
//
//   dual residual    max_j |s_j|  ≤  abs + rel · max(‖ρAᵀy‖∞, ‖P x‖∞, ‖q‖∞)
//   objective gap    |p − a|      ≤  abs + gap · max(|p|, |a|, 1)
//   primal–dual gap  |Γ| + ‖e ∘ u‖₂ ≤  abs + gap · max(|p|, |d|, 1)
//
// with P x and q the two parts of the gradient of the x pieces that have a
// quadratic model (the other pieces' gradients are ρAᵀy up to the residual
// itself), p the primal objective, a the augmented Lagrangian (what "dualobjval"
// reports), d the dual objective at the multipliers ρy (PieceConjugates.h)
// and gap the relative primal-dual gap option; p − d splits into Γ, the
// complementarity of the pieces and rows, and Σ e_j·u_j, the dual
// residuals e of the pieces paired with the point (primalDualObjectives
// says why the second is bounded, not summed).  The augmented Lagrangian
// differs from p by yᵀr-like terms only, so it vanishes with the primal
// residual and says nothing of the multipliers; the dual objective does.
// Small residuals times very large elements (free variables without a cost
// in the thousands) leave a point far from the optimum that passes both
// residual tests; its gap shows it.  The gap is read last, only when the
// other tests hold, and only when every piece has a cheap conjugate.
// Where it is read, a dual residual up to abs + √rel · (the same terms) is
// left to it: near an optimum the objective errs by about the square of
// the distance the residual measures, so a point whose multipliers have
// half the digits asked for can have an objective with all of them, and
// the gap says whether it has.
// Feasibility is judged row by row on the caller's own constraints by the
// success check (CallerRowsCheck.h); a solver run without one keeps its own
// primal test.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/bipartite/AutoBGSolver.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"

namespace kp {

namespace {

// max_j |v_j·factor_j| (factor 1 where there is none).
double largestMagnitude(const double* v, std::size_t n, const std::vector<double>& factor) {
    double out = 0.0;
    for (std::size_t j = 0; j < n; ++j) out = std::max(out, std::fabs(j < factor.size() ? v[j] * factor[j] : v[j]));
    return out;
}

}  // namespace

double AutoBGSolver::largestDualTerm() const {
    double largest = 0.0;
    const auto factor = [this](std::size_t j) { return j < dualUnscale.size() ? dualUnscale[j] : 1.0; };
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const ScalarCoupling& c = bipartite.scalarCouplings[k];
        const auto j = static_cast<std::size_t>(bipartite.xBlockOffsets[c.xBlock]);
        largest = std::max(largest, std::fabs(y[k] * c.xCoef * factor(j)));
    }
    const auto ns = bipartite.scalarCouplingCount();
    dualTermColumns.resize(bipartite.blockCouplings.size());
    for (std::size_t k = 0; k < bipartite.blockCouplings.size(); ++k) {
        const BlockCoupling& c = bipartite.blockCouplings[k];
        if (!c.xCoef) continue;
        const double* yk = dualData(ns + static_cast<std::int32_t>(k));
        const auto first = static_cast<std::size_t>(bipartite.xBlockOffsets[static_cast<std::size_t>(c.xBlock)]);
        // A column without entries gives 0, which never raises the largest
        // term: a compressed-column coefficient is read only at its stored
        // columns, each summed in the order its product would sum it.
        const auto* csc = c.xCoef->kind() == trelm::kCSCKind
                              ? dynamic_cast<const trelm::sparse::CSCData*>(c.xCoef.get())
                              : nullptr;
        if (csc != nullptr && csc->isDouble()) {
            const int* cp = csc->colPtr();
            const int* ri = csc->rowIdx();
            const double* v = csc->doubleValues();
            StoredColumns& stored = dualTermColumns[k];
            if (stored.coef != csc || stored.key != csc->key() || stored.entries != csc->nnz() ||
                stored.width != csc->cols) {
                stored.coef = csc;
                stored.key = csc->key();
                stored.entries = csc->nnz();
                stored.width = csc->cols;
                stored.cols.clear();
                for (std::int32_t j = 0; j < csc->cols; ++j)
                    if (cp[j + 1] > cp[j]) stored.cols.push_back(j);
            }
            for (const std::int32_t j : stored.cols) {
                double sum = 0.0;
                for (int e = cp[j]; e < cp[j + 1]; ++e) sum = sum + v[e] * yk[ri[e]];
                largest = std::max(largest, std::fabs(sum * factor(first + static_cast<std::size_t>(j))));
            }
            continue;
        }
        // A coordinate coefficient likewise: the product's sums are formed
        // at the entries' columns only, in the entries' order.
        if (c.xCoef->kind() == trelm::kCOOKind)
            if (const auto* coo = dynamic_cast<const trelm::sparse::COO<double>*>(c.xCoef.get())) {
                for (const trelm::SparseEntry& e : coo->entries) scratch[static_cast<std::size_t>(e.minor)] = 0.0;
                for (const trelm::SparseEntry& e : coo->entries) {
                    double& out = scratch[static_cast<std::size_t>(e.minor)];
                    out = out + (1.0 * e.value) * yk[e.major];
                }
                for (const trelm::SparseEntry& e : coo->entries)
                    largest = std::max(largest, std::fabs(scratch[static_cast<std::size_t>(e.minor)] *
                                                          factor(first + static_cast<std::size_t>(e.minor))));
                continue;
            }
        c.xCoef->multiplyTransDouble(yk, 1.0, 0.0, scratch.data(), false);
        for (std::int32_t j = 0; j < c.xCoef->cols; ++j)
            largest = std::max(largest, std::fabs(scratch[static_cast<std::size_t>(j)] * factor(first + j)));
    }
    return rho * largest;
}

double AutoBGSolver::largestGradientTerm() const {
    double largest = 0.0;
    const auto factor = [this](std::size_t j) { return j < dualUnscale.size() ? dualUnscale[j] : 1.0; };
    // The smooth x pieces' readings for the gap are their quadratic models.
    for (const PieceConjugate& t : xConjugates) {
        if (t.kind != PieceConjugate::Kind::smooth) continue;
        for (std::size_t i = 0; i < t.q.size(); ++i)
            largest = std::max(largest, std::fabs(t.q[i] * factor(t.first + i)));
        if (!t.P) continue;
        const auto n = static_cast<std::size_t>(t.P->rows);
        if (scratch.size() < n) scratch.resize(n);
        t.P->multiplyDouble(x.data() + t.first, 1.0, 0.0, scratch.data(), false);
        for (std::size_t i = 0; i < n; ++i)
            largest = std::max(largest, std::fabs(scratch[i] * factor(t.first + i)));
    }
    return largest;
}

bool AutoBGSolver::isOptimal() const {
    if (!successCheck && !(primalResidual <= primalStopTol())) return false;
    // Caller's units: every objective figure times the model's scale.
    const double unit = std::fabs(modelObjectiveScale(model));
    // The absolute threshold and the floor of the relative ones are the
    // caller's, but never larger than the objective's own coefficients
    // make them (a model whose coefficients are all tiny was scaled up by
    // 1/unit): an absolute threshold above the whole gradient's size reads
    // every point as optimal, even a point of an objective that falls
    // without end at the rate of its coefficients.
    const double floor = std::min(1.0, unit);
    const double absEps = params.abs_epsilon * floor, relEps = params.rel_epsilon;
    const double dual = unit * largestMagnitude(s.data(), s.size(), dualUnscale);
    const double term = unit * std::max(largestDualTerm(), largestGradientTerm());
    // A dual residual above its tolerance errs the objective only through
    // its pairing with the distance to the optimum, which the gap below
    // bounds: within the square root of the tolerance a point is judged by
    // the gap alone (the multipliers of a converged point can take far
    // longer than its objective to settle).
    const bool dualHolds = dual <= absEps + relEps * term;
    if (!dualHolds && !(dual <= absEps + std::sqrt(relEps) * term)) return false;
    double p = 0.0, a = 0.0;
    getValue("PRIMAL_OBJ", p);
    getValue("ALM_OBJ", a);
    p *= unit;
    a *= unit;
    if (!(std::fabs(p - a) <= absEps + params.sub_opt_gap * std::max({std::fabs(p), std::fabs(a), floor})))
        return false;
    const ObjectivePair objectives = primalDualObjectives();
    if (!objectives.known) return dualHolds;
    const double gap = objectives.gap;
    // A gap that cannot be formed (a piece's value is infinite at the
    // iterate) is no verdict on the multipliers.
    if (!std::isfinite(gap)) return dualHolds;
    // A point let through on its gap alone is held to the stricter of the
    // two relative thresholds: a loose gap option must not stand in for a
    // tight dual tolerance.
    const double gapEps = dualHolds ? params.sub_opt_gap : std::min(params.sub_opt_gap, relEps);
    return gap <= absEps + gapEps * std::max({std::fabs(objectives.primal), std::fabs(objectives.dual), floor});
}

namespace {

// The elements of a side of `length` that no piece of `pieces` covers.
std::vector<std::size_t> unreadElements(const std::vector<PieceConjugate>& pieces, std::size_t length) {
    std::vector<char> read(length, 0);
    for (const PieceConjugate& c : pieces)
        for (std::size_t i = c.first; i < std::min(length, c.first + c.size); ++i) read[i] = 1;
    std::vector<std::size_t> out;
    for (std::size_t j = 0; j < length; ++j)
        if (!read[j]) out.push_back(j);
    return out;
}

}  // namespace

void AutoBGSolver::collectConjugates() {
    xConjugates.clear();
    zConjugates.clear();
    conjugatesKnown = true;
    for (const auto& [side, out] : {std::pair{&bipartite.xFunctions, &xConjugates},
                                    std::pair{&bipartite.zFunctions, &zConjugates}})
        for (const ProximalFunctionPtr& f : *side) {
            PieceConjugate c = pieceConjugate(*f);
            if (c.kind == PieceConjugate::Kind::unknown) conjugatesKnown = false;
            // A zero piece adds nothing: uᵀ∇f(u) = 0.
            if (c.kind == PieceConjugate::Kind::smooth && !c.P && c.q.empty()) continue;
            out->push_back(std::move(c));
        }
    xUnread = unreadElements(xConjugates, static_cast<std::size_t>(bipartite.xLength()));
    zUnread = unreadElements(zConjugates, static_cast<std::size_t>(bipartite.zLength()));
}

AutoBGSolver::ObjectivePair AutoBGSolver::primalDualObjectives() const {
    ObjectivePair out;
    if (!conjugatesKnown || nonconvex) return out;
    // v = −Aᵀλ on x and −Bᵀλ on z, and λᵀc, over every coupling.
    multipliersX.assign(x.size(), 0.0);
    multipliersZ.assign(z.size(), 0.0);
    double lambdaC = 0.0;
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const ScalarCoupling& c = bipartite.scalarCouplings[k];
        const double lambda = rho * y[k];
        multipliersX[static_cast<std::size_t>(bipartite.xBlockOffsets[c.xBlock])] -= lambda * c.xCoef;
        multipliersZ[static_cast<std::size_t>(bipartite.zBlockOffsets[c.zBlock])] -= lambda * c.zCoef;
        lambdaC += lambda * c.rhs;
    }
    const auto ns = bipartite.scalarCouplingCount();
    for (std::size_t t = 0; t < bipartite.blockCouplings.size(); ++t) {
        const BlockCoupling& c = bipartite.blockCouplings[t];
        const double* yt = dualData(ns + static_cast<std::int32_t>(t));
        if (c.xCoef)
            c.xCoef->multiplyTransDouble(yt, -rho, 1.0,
                                         multipliersX.data() + bipartite.xBlockOffsets[static_cast<std::size_t>(c.xBlock)],
                                         false);
        if (c.zCoef)
            c.zCoef->multiplyTransDouble(yt, -rho, 1.0,
                                         multipliersZ.data() + bipartite.zBlockOffsets[static_cast<std::size_t>(c.zBlock)],
                                         false);
        if (c.rhsIsZero) continue;
        double sum = 0.0;
        for (std::int32_t i = 0; i < bipartite.blockCouplingRows[t]; ++i) sum += yt[i] * c.rhs->at(i, 0);
        lambdaC += rho * sum;
    }
    // p − d = Σ_k (f_k + f_k*) + λᵀc, every figure of the iterated model.
    double gap = lambdaC;
    for (const PieceConjugate& c : xConjugates)
        gap += valuePlusConjugate(c, x.data() + c.first, multipliersX.data() + c.first, scratch);
    for (const PieceConjugate& c : zConjugates)
        gap += valuePlusConjugate(c, z.data() + c.first, multipliersZ.data() + c.first, scratch);
    // That sum holds the dual residuals e (a piece's subgradient at the
    // point against its multipliers) paired with the point, Σ eᵀu: the
    // pairing an optimum at the origin would give.  The error a residual
    // makes is eᵀ(u − u*); paired with the origin it cancels against the
    // complementarity (a point 0.3 % off passed a 0.1 % gap) or stays when
    // the point is exact but large (cost-free elements in the thousands
    // held a converged point at twice the tolerance).  So the pairing is
    // taken out of the sum, and what it may be is bounded by the pairings
    // of the elements added as errors of independent sign: ‖e ∘ u‖₂.
    double pairing = 0.0, squares = 0.0;
    for (const PieceConjugate& c : xConjugates)
        addResidualPairing(c, x.data() + c.first, multipliersX.data() + c.first, scratch, pairing, squares);
    for (const PieceConjugate& c : zConjugates)
        addResidualPairing(c, z.data() + c.first, multipliersZ.data() + c.first, scratch, pairing, squares);
    // An element no piece reads has subgradient 0.
    for (const auto& [unread, u, v] : {std::tuple{&xUnread, &x, &multipliersX}, std::tuple{&zUnread, &z, &multipliersZ}})
        for (const std::size_t j : *unread) {
            const double t = (*v)[j] * (*u)[j];
            pairing -= t;
            squares += t * t;
        }
    const double estimate = std::fabs(gap - pairing) + std::sqrt(squares);
    // Caller's units: the iterated objective is σ times the model's, the
    // model's is the caller's over its scale.
    const double unit = std::fabs(modelObjectiveScale(model));
    double p = 0.0;
    getValue("PRIMAL_OBJ", p);
    out.known = true;
    out.primal = unit * p;
    out.dual = out.primal - unit * gap / scaling.objective;
    out.gap = unit * estimate / scaling.objective;
    return out;
}

}  // namespace kp
