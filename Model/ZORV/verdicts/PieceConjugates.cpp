/*
 * Reduces an objective piece to a box of bounds or a quadratic model, then evaluates from that
 * record the piece's share of the primal–dual gap. pieceConjugate must run first: its kind decides
 * which fields are filled and which branch the two evaluators take. Both evaluators read u and v
 * from the piece's own first element, so the caller applies the offset. An unknown piece
 * contributes zero, so its kind has to be checked before a total is taken as the gap.
 */
#include "Model/ZORV/verdicts/PieceConjugates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void readBounds(const VarBoundIndicator& f, PieceConjugate& out) {
    out.lower.assign(out.size, -kInf);
    out.upper.assign(out.size, kInf);
    for (const BoundEntry& e : f.entries) {
        const auto j = static_cast<std::size_t>(e.element);
        // The cast turns a negative index into a huge one, so this test drops indices off either
        // end.
        if (j >= out.size) continue;
        // Each side is set on its own, so an entry with one bound leaves the other as it was; for
        // a repeated element the later entry wins.
        if (e.hasLower) out.lower[j] = e.lower;
        if (e.hasUpper) out.upper[j] = e.upper;
    }
}

// Element i of an indicator kind lies where a_i u_i − b_i is in the kind's
// set; a zero a or a zero c leaves the element free.
void readBounds(const BasicPFun& f, PieceConjugate& out) {
    out.lower.assign(out.size, -kInf);
    out.upper.assign(out.size, kInf);
    double setLo = 0.0, setHi = 0.0;
    // Both ends start at 0, so a case changes just the end that differs, and the equality kind
    // changes neither.
    switch (f.kind) {
        case kIndBox01Kind: setHi = 1.0; break;
        case kIndEq0Kind: break;
        case kIndGe0Kind: setHi = kInf; break;
        default: setLo = -kInf; break;  // indLe0
    }
    for (std::size_t i = 0; i < out.size; ++i) {
        const int e = static_cast<int>(i);
        const double a = f.scale ? detail::paramAt(*f.scale, e) : 1.0;
        const double b = f.offset ? detail::paramAt(*f.offset, e) : 0.0;
        const double c = f.coef ? detail::paramAt(*f.coef, e) : 1.0;
        // Skipping before the division keeps the infinite bounds set above and avoids dividing by
        // zero.
        if (a == 0.0 || c == 0.0) continue;
        const double lo = (setLo + b) / a, hi = (setHi + b) / a;
        // Dividing by a negative a swaps the ends. For the set [0, 1] with a = -2 and b = 1, lo is
        // -0.5 and hi is -1, so the element's bounds become [-1, -0.5].
        out.lower[i] = a > 0.0 ? lo : hi;
        out.upper[i] = a > 0.0 ? hi : lo;
    }
}

}  // namespace

PieceConjugate pieceConjugate(const ProximalFunction& f) {
    PieceConjugate out;
    out.first = static_cast<std::size_t>(f.segmentOffset);
    out.size = static_cast<std::size_t>(varElementCount(f));
    if (const auto* bounds = dynamic_cast<const VarBoundIndicator*>(&f)) {
        out.kind = PieceConjugate::Kind::bounds;
        readBounds(*bounds, out);
        return out;
    }
    if (const auto* basic = dynamic_cast<const BasicPFun*>(&f); basic && isIndicatorKind(basic->kind)) {
        out.kind = PieceConjugate::Kind::bounds;
        readBounds(*basic, out);
        return out;
    }
    PieceQuadraticModel m = pieceQuadraticModelForProducts(f);
    // Without a quadratic model the kind stays unknown, though first and size are already filled.
    if (!m.P) return out;
    out.kind = PieceConjugate::Kind::smooth;
    if (!m.P->isZero()) out.P = std::move(m.P);
    out.q = std::move(m.q);
    return out;
}

double valuePlusConjugate(const PieceConjugate& piece, const double* u, const double* v,
                          std::vector<double>& scratch) {
    double sum = 0.0;
    switch (piece.kind) {
        case PieceConjugate::Kind::smooth:
            // The model's constant cancels between f and f*, and v is not read here. With P = 2, q
            // = 3 and u = 1 the result is 3 + 2 = 5.
            for (std::size_t i = 0; i < piece.q.size(); ++i) sum += u[i] * piece.q[i];
            if (piece.P) {
                const auto n = static_cast<std::size_t>(piece.P->rows);
                // The buffer grows but never shrinks, so it can serve pieces of different sizes;
                // entries past n may be left over from another piece.
                if (scratch.size() < n) scratch.resize(n);
                piece.P->multiplyDouble(u, 1.0, 0.0, scratch.data(), false);
                for (std::size_t i = 0; i < n; ++i) sum += u[i] * scratch[i];
            }
            return sum;
        case PieceConjugate::Kind::bounds:
            for (std::size_t i = 0; i < piece.size; ++i) {
                const double bound = v[i] > 0.0 ? piece.upper[i] : piece.lower[i];
                // Testing both factors keeps 0 times infinity, a NaN, out of the sum. For bounds
                // [-1, 3], v = -2 adds 2 and v = 2 adds 6.
                if (v[i] != 0.0 && std::isfinite(bound)) sum += v[i] * bound;
            }
            return sum;
        case PieceConjugate::Kind::unknown: break;
    }
    return 0.0;
}

void addResidualPairing(const PieceConjugate& piece, const double* u, const double* v,
                        std::vector<double>& scratch, double& sum, double& squares) {
    const auto add = [&](double e, double at) {
        sum += e * at;
        squares += (e * at) * (e * at);
    };
    switch (piece.kind) {
        case PieceConjugate::Kind::smooth: {
            // g = P u + q.
            const std::size_t n = piece.P ? static_cast<std::size_t>(piece.P->rows) : piece.q.size();
            if (scratch.size() < n) scratch.resize(n);
            // With no P the entries are zeroed, because scratch may still hold an earlier product.
            if (piece.P) piece.P->multiplyDouble(u, 1.0, 0.0, scratch.data(), false);
            else std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
            for (std::size_t i = 0; i < n; ++i) {
                const double g = scratch[i] + (i < piece.q.size() ? piece.q[i] : 0.0);
                // With P = 2, q = 3, u = 1 and v = 4, g is 5 and the residual 1 adds 1 to both
                // totals.
                add(g - v[i], u[i]);
            }
            return;
        }
        case PieceConjugate::Kind::bounds:
            // A multiplier pushing towards a missing bound must be 0.
            for (std::size_t i = 0; i < piece.size; ++i) {
                const double bound = v[i] > 0.0 ? piece.upper[i] : piece.lower[i];
                // This picks exactly the elements valuePlusConjugate leaves out. With v = 2, no
                // upper bound and u = 3, it adds -6 to sum and 36 to squares.
                if (v[i] != 0.0 && !std::isfinite(bound)) add(-v[i], u[i]);
            }
            return;
        case PieceConjugate::Kind::unknown: break;
    }
}

}  // namespace kp
