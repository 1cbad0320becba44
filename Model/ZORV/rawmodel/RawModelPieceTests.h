// Tests on objective pieces shared by the raw model's passes and queries.
//
// A basic scalar piece built by the converters may lack its scale, offset or
// coefficient (an absent c weighs nothing, an absent a makes the piece
// independent of x, an absent b reads as 0); the member tests of
// kp::BasicPFun expect all three, so the passes ask through these.
#pragma once

#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

inline const BasicPFun* asBasicPiece(const ProximalFunction& f) { return dynamic_cast<const BasicPFun*>(&f); }

inline bool hasAllParams(const BasicPFun& b) { return b.scale && b.offset && b.coef; }

// Identically zero: the zero kind, an absent or zero c, or BasicPFun::isZero.
inline bool basicIsZero(const BasicPFun& b) {
    if (b.kind == kZeroKind || !b.coef) return true;
    if (!hasAllParams(b)) return !isIndicatorKind(b.kind) && b.coef->isZero();
    return b.isZero();
}

inline bool isZeroBasicPiece(const ProximalFunction& f) {
    const BasicPFun* b = asBasicPiece(f);
    return b != nullptr && basicIsZero(*b);
}

// -c.b of an identity piece; 0 without c or b.
inline double basicAffineConstant(const BasicPFun& b) {
    if (!b.coef || !b.offset) return 0.0;
    return b.affineConstant();
}

}  // namespace kp
