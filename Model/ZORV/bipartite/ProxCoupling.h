// The coupling records of the bipartite-block solver.
//
// Every linear equality constraint of its model ties at most one x block to
// at most one z block: A x_i + B z_j = c.  Constraints on single elements
// are kept as plain numbers (ScalarCoupling); the others keep their
// coefficient matrices (BlockCoupling).  A block operator receives, for each
// coupling of its own blocks, a ProxCoupling seen from its side.
//
// kind 2 marks a coupling to a block whose function is identically zero; it
// takes the penalty rho instead of 2 rho.
#pragma once

#include <cstdint>

#include "matrices/Matrix.h"

namespace kp {

// a x_i + b z_j = c on single elements.
struct ScalarCoupling {
    double xCoef = 0.0;
    int32_t xBlock = -1;
    double zCoef = 0.0;
    int32_t zBlock = -1;
    double rhs = 0.0;
    int32_t kind = 1;
};

// A x_i + B z_j = c, either part optional (an empty coefficient and block
// -1 when the constraint has no variable on that side).
struct BlockCoupling {
    trelm::MatrixPtr xCoef;
    int32_t xBlock = -1;
    trelm::MatrixPtr zCoef;
    int32_t zBlock = -1;
    trelm::MatrixPtr rhs;  // rows x 1
    int32_t rhsIsZero = 0;
    int32_t kind = 1;
};

// One coupling as a block operator sees it.  Copies share the matrices.
struct ProxCoupling {
    trelm::MatrixPtr ownCoef;    // coefficient of the receiving block
    int32_t ownBlock = -1;       // block number; the operator's local index after prepare
    trelm::MatrixPtr otherCoef;  // empty when the coupling has no other side
    int32_t otherBlock = -1;
    trelm::MatrixPtr rhs;    // a column of the constraint's row count
    int32_t isX = 1;         // 1 when the receiver is on the x side
    int32_t constraint = 0;  // coupling number: selects the dual rows and the penalty
    bool rhsIsZero = false;
};

}  // namespace kp
