// Equilibration of the bipartite-block solver's model before it iterates.
//
// An alternating-direction iteration converges slowly, or stalls at its
// limit, when the rows of its couplings or the sizes of its variables span
// many decades: one penalty cannot suit every row, and the stop thresholds
// are dominated by the largest entries.  So the model the iteration sees is
// a diagonally scaled copy of the presolved one,
//
//     x = Dx x̂,  z = Dz ẑ,  every coupling row multiplied by E_i,
//     the objective multiplied by σ,
//
// with D and E from a few passes of a modified Ruiz iteration over the
// couplings' entries and the quadratic pieces (each pass divides every row
// and column by the square root of its largest entry), and σ bringing the
// scaled objective to unit size.  A piece takes column scales only where the
// scaled piece is again a piece of its own kind, exactly: quadratic pieces
// (D P D, D q), separable pieces (their element scale times D) and bound
// indicators (bounds over D).  Every other piece keeps scale 1 on its
// variables, and every coupling row that reaches such a piece keeps scale 1,
// since its operator may need the coupling as it was (a scaled identity).
//
// The scaled model has the same solutions: the written-back point is
// D times the iterate, and the objectives are divided by σ.
#pragma once

#include <vector>

namespace kp {

class BipartiteModel;

struct CouplingScaling {
    // One scale per element of x and of z: the model's value is the scale
    // times the iterated value.  Empty when nothing was scaled.
    std::vector<double> x, z;
    // The iterated objective is σ times the model's.
    double objective = 1.0;

    bool scalesVariables() const { return !x.empty() || !z.empty(); }
    // Per element of x, the factor 1 / (σ Dx) that brings an element of the
    // iteration's dual residual (a gradient of the scaled objective) back
    // to the model's units; empty when nothing was scaled.
    std::vector<double> dualFactors() const;
    // v := scale .* v, element by element (nothing when `scale` is empty).
    static void unscale(const std::vector<double>& scale, std::vector<double>& v);
};

// How far apart, in decades, the sizes the equilibration would even out
// lie in the built model before any scaling: the ∞-norms of the coupling
// rows, those of the variables' columns (coupling entries and quadratic
// terms together), and the diagonal of the quadratic pieces.  Rows and
// elements the equilibration leaves to follow others (bounds, slacks,
// copies) are not counted.
struct CouplingSpread {
    double rows = 0.0;
    double columns = 0.0;
    double diagonal = 0.0;
};

CouplingSpread measureCouplingSpread(const BipartiteModel& model);

// True when the spread is wide enough for the equilibration to pay.  On a
// model whose sizes already agree the rescaled iteration is no faster and
// often slower, since its penalty and its stop thresholds then act on other
// units than the ones the model was written in.
bool isBadlyScaled(const CouplingSpread& spread);

// Computes the scales of the built model (BipartiteModel::build has run)
// and rewrites its functions and couplings in place; the pieces are
// replaced by scaled clones, the coupling matrices by scaled copies.
CouplingScaling equilibrateCouplings(BipartiteModel& model);

}  // namespace kp
