/*
 * Builds the matrix P and linear vector q of an objective piece by looking at its dynamic type.
 * The three model functions differ only in how they treat a quadratic piece, through two switches
 * of one helper, and the two variants hand other pieces to the plain version. A piece without a
 * model comes back with P null.
 */
#include "Model/ZORV/bipartite/PieceQuadratics.h"

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "matrices/DiagMatrix.h"
#include "matrices/ScaleMatrix.h"

namespace kp {

namespace {

PieceQuadraticModel quadModel(const QuadPFun& f, bool productForm, bool weighted = true) {
    PieceQuadraticModel out;
    const int n = varElementCount(f);
    if (f.Q) {
        out.P = productForm ? quadraticProductForm(f.Q) : f.Q;
        // P may still be the piece's own shared matrix here, so it is cloned before scaling;
        // scaling in place would weight the piece itself.
        if (weighted && f.weight != 1.0) {
            out.P = out.P->clone();
            out.P->scale(f.weight);
        }
    } else {
        out.P = std::make_shared<trelm::ScaleMatrix>(0.0, n);
    }
    if (f.q) {
        out.q.resize(static_cast<std::size_t>(n));
        // A 1x1 q stands for the same coefficient on every element, so the result has n entries
        // either way.
        const bool broadcast = f.q->rows == 1 && f.q->cols == 1;
        for (int i = 0; i < n; ++i) out.q[static_cast<std::size_t>(i)] = f.weight * (broadcast ? f.q->at(0, 0) : f.q->at(0, i));
    }
    return out;
}

PieceQuadraticModel basicModel(const BasicPFun& f) {
    PieceQuadraticModel out;
    const int n = varElementCount(f);
    if (f.kind == kSquareKind) {
        std::vector<double> diag(static_cast<std::size_t>(n)), q(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // With weight 2, coef 3, scale 2 and offset 1, c is 6, the diagonal entry 24 and the q
            // entry -12.
            const double c = f.weight * (f.coef ? detail::paramAt(*f.coef, i) : 1.0);
            const double a = f.scale ? detail::paramAt(*f.scale, i) : 1.0;
            const double b = f.offset ? detail::paramAt(*f.offset, i) : 0.0;
            diag[static_cast<std::size_t>(i)] = c * a * a;
            q[static_cast<std::size_t>(i)] = -c * a * b;
        }
        out.P = trelm::makeDiagMatrix(diag);
        out.q = std::move(q);
        return out;
    }
    out.P = std::make_shared<trelm::ScaleMatrix>(0.0, n);
    if (f.kind == kIdentityKind) out.q = f.linearCoefficients();
    return out;
}

}  // namespace

PieceQuadraticModel pieceQuadraticModel(const ProximalFunction& f) {
    if (const auto* quad = dynamic_cast<const QuadPFun*>(&f)) return quadModel(*quad, false);
    // The test is needed because basicModel gives P = 0 to whatever is not a square, which would
    // be a false model for other kinds.
    if (const auto* basic = dynamic_cast<const BasicPFun*>(&f); basic && isAffineOrQuadratic(f)) return basicModel(*basic);
    return {};
}

PieceQuadraticModel pieceQuadraticModelForProducts(const ProximalFunction& f) {
    if (const auto* quad = dynamic_cast<const QuadPFun*>(&f)) return quadModel(*quad, true);
    return pieceQuadraticModel(f);
}

PieceQuadraticModel pieceQuadraticModelUnweighted(const ProximalFunction& f) {
    if (const auto* quad = dynamic_cast<const QuadPFun*>(&f)) return quadModel(*quad, false, false);
    return pieceQuadraticModel(f);
}

PieceQuadratics rawModelPieceQuadratics() {
    return {[](const ProximalFunction& f) { return dynamic_cast<const QuadPFun*>(&f) != nullptr; },
            [](const ProximalFunction& f) { return isAffineOrQuadratic(f); }, &pieceQuadraticModel};
}

}  // namespace kp
