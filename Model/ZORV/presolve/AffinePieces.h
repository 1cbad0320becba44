// Which objective pieces the linear-objective merges may join: basic scalar
// pieces that are affine in their variable.  A piece lacking one of its
// parameters is left alone, since the model-side operations expect all three.
#pragma once

#include "CAS/Linear.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/rawmodel/RawModelPieceTests.h"

namespace kp {

// The piece as a basic scalar function when it is one and affine, else null.
inline const BasicPFun* asAffinePiece(const ProximalFunctionPtr& p) {
    const BasicPFun* b = p != nullptr ? asBasicPiece(*p) : nullptr;
    return b != nullptr && hasAllParams(*b) && b->isAffine() ? b : nullptr;
}

// The constant part of a linear form of one element (the constant plus its
// variable-less terms).
inline double formConstant(const Linear& form) { return form.constantValue()->at(0, 0); }

}  // namespace kp
