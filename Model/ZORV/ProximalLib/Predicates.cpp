/*
 * Answers yes/no questions about objective pieces from their dynamic type, plus a few of their
 * fields. The single-piece tests rest on one cast helper; the two list tests first merge a piece's
 * variables per storage with collectMemoryVars, then apply a single-piece test to the pieces that
 * matter for x.
 */
#include "Model/ZORV/ProximalLib/Predicates.h"

#include <algorithm>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"

namespace kp {

namespace {

template <class C>
const C* as(const ProximalFunction& f) {
    // Casting a pointer yields null on a mismatch, where casting the reference would throw; the
    // callers rely on that null.
    return dynamic_cast<const C*>(&f);
}

bool usesVar(const std::vector<Var>& merged, const Var& x) {
    return std::any_of(merged.begin(), merged.end(), [&](const Var& v) { return v == x; });
}

}  // namespace

bool isBatchScalar(const ProximalFunction& f) { return as<BatchScalarProxFun>(f) != nullptr; }
bool isHyperPlaneIndicator(const ProximalFunction& f) { return as<HyperPlaneIndicator>(f) != nullptr; }

bool isAffineOrQuadratic(const ProximalFunction& f) {
    if (as<QuadPFun>(f)) return true;
    const auto* b = as<BasicPFun>(f);
    return b && (b->kind == kIdentityKind || b->kind == kSquareKind || b->isAffine());
}

bool isPSDProjection(const ProximalFunction& f) {
    const auto* p = as<ProjectionToSM>(f);
    return p && p->psd;
}

// Not the complement of isPSDProjection: both are false for a piece that is no ProjectionToSM.
bool isNSDProjection(const ProximalFunction& f) {
    const auto* p = as<ProjectionToSM>(f);
    return p && !p->psd;
}

bool forcesPSD(const ProximalFunction& f) { return as<LogDet>(f) || isPSDProjection(f); }

bool hasImplicitDomain(const ProximalFunction& f) {
    if (as<LogDet>(f) || as<ProjectionToSM>(f)) return true;
    const auto* v = as<VarBoundIndicator>(f);
    // An indicator with no entries, or whose entries have neither bound, does not restrict
    // anything and gives false.
    return v && std::any_of(v->entries.begin(), v->entries.end(),
                            [](const BoundEntry& e) { return e.hasLower || e.hasUpper; });
}

bool isQuadraticIn(const PieceList& pieces, const Var& x) {
    for (const auto& p : pieces) {
        // Pieces that do not use x are skipped before their class is looked at, so a non-quadratic
        // piece elsewhere does not spoil the answer. List entries are dereferenced and must not be
        // null.
        if (!usesVar(collectMemoryVars(*p), x)) continue;
        if (!isAffineOrQuadratic(*p)) return false;
    }
    return true;
}

bool onlySeparableIn(const PieceList& pieces, const Var& x) {
    for (const auto& p : pieces) {
        const std::vector<Var> merged = collectMemoryVars(*p);
        // A piece over x alone merges to one variable and must be element-wise. One over x and a y
        // on another storage merges to two, so it falls to the second branch and gives false
        // whatever its class. A piece over y alone matches neither branch and is ignored.
        if (merged.size() == 1 && merged.front() == x) {
            if (!isBatchScalar(*p)) return false;
        } else if (usesVar(merged, x)) {
            return false;
        }
    }
    return true;
}

}  // namespace kp
