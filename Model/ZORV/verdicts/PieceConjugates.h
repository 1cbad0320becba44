// What the primal–dual gap of the bipartite-block solver reads from each
// objective piece.
//
// With λ the multipliers of the couplings Σ M_k u_k = c, the dual objective
// is d(λ) = −λᵀc − Σ_k f_k*(v_k), v_k = −M_kᵀλ the piece's multipliers, so
//
//     p − d = Σ_k (f_k(u_k) + f_k*(v_k)) + λᵀc.
//
// A piece enters through f(u) + f*(v) alone, read cheaply where its
// conjugate is cheap:
//  - a smooth piece with a quadratic model ½uᵀPu + qᵀu + const (a
//    kp::QuadPFun, the square, identity and zero kinds of kp::BasicPFun):
//    its conjugate is taken at its own gradient, f*(∇f(u)) = uᵀ∇f(u) − f(u),
//    the usual dual of a quadratic program, whose dual constraint
//    ∇f(u) = v is what the dual residual measures; so f + f* = uᵀ(Pu + q);
//  - a bound indicator (kp::VarBoundIndicator, the four indicator kinds of
//    kp::BasicPFun, per element a ≠ 0): f(u) = 0 at a point within the
//    bounds and f*(v) the box's support Σ_j max(v_j, 0)·hi_j + min(v_j, 0)·lo_j.
//    A missing bound adds nothing for the multiplier of the sign it would
//    have to meet: that part of v is dual infeasibility, and the dual
//    residual is what judges it.
// Any other piece has no cheap conjugate here: the gap is then not known,
// and the solver's stop test does not judge by it.
#pragma once

#include <cstddef>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "matrices/Matrix.h"

namespace kp {

struct PieceConjugate {
    enum class Kind { smooth, bounds, unknown };
    Kind kind = Kind::unknown;
    // The piece's first element in its side's vector and its element count.
    std::size_t first = 0;
    std::size_t size = 0;
    // smooth: the quadratic model (P null where it is zero, q empty where
    // there is no linear part).
    trelm::MatrixPtr P;
    std::vector<double> q;
    // bounds: per element, ±infinity where a bound is missing.
    std::vector<double> lower, upper;
};

// The reading of a piece of the iterated model (its segment from
// f.segmentOffset).
PieceConjugate pieceConjugate(const ProximalFunction& f);

// f(u) + f*(v) of the piece at its point u (its own elements) and
// multipliers v as described above; scratch is room for P u.  0 for an
// unknown piece.
double valuePlusConjugate(const PieceConjugate& piece, const double* u, const double* v,
                          std::vector<double>& scratch);

// The part of f(u) + f*(v) above that is no complementarity but a dual
// residual paired with the point: the reading takes the conjugate at the
// piece's own subgradient g (its gradient, or 0 where a bound is missing),
// so f(u) + f*(v) = uᵀv + Σ_j (g_j − v_j)·u_j + (the bounds' slack), and
// the residual g − v is paired with u, i.e. with an optimum at the origin.
// Adds Σ_j e_j·u_j to `sum` and Σ_j (e_j·u_j)² to `squares`, e = g − v.
void addResidualPairing(const PieceConjugate& piece, const double* u, const double* v,
                        std::vector<double>& scratch, double& sum, double& squares);

}  // namespace kp
