// BipartiteModel: the bipartite-block solver's own copy of the presolved
// raw model, split into two sides.
//
// Presolve leaves every constraint an equality, every variable storage in
// one objective function, and the variable index holding each storage's
// colour 0 or 1 (the two variables of a constraint on different colours,
// the variables of one function on one colour).  build() then
//  - picks the colour of the x side (the rarer colour, colour 1 on a tie),
//    gives every variable without a function a zero function, sorts the
//    functions and clones each onto its side;
//  - numbers every storage of a side as a block (a renumbered memory whose
//    id is the block number, bound into the clones) and lays the blocks
//    out in the x and z vectors;
//  - turns every constraint into a coupling: a ScalarCoupling for
//    a x_i + b z_j = c on single elements, else a BlockCoupling with its
//    coefficient matrices (a scalar on a larger block as a scaled identity,
//    one entry per row as a row permutation);
//  - lays out the dual rows, scalar couplings first.
//
// The raw model's constraints keep the model's own memories; xBlockOf and
// zBlockOf map those to block numbers (write-back uses them as keys).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "CAS/Memory.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/bipartite/ProxCoupling.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

class BipartiteModel : public RawModel {
  public:
    BipartiteModel() = default;
    // Takes the fields of the (copied) presolved model over.
    explicit BipartiteModel(RawModel&& model);


    void build();
    void assignSides();
    void numberBlocks();
    void collectScalarCouplings();
    void collectBlockCouplings();
    void computeOffsets();
    void addBlockCoupling(std::int32_t rows, trelm::MatrixPtr A, std::int32_t i, trelm::MatrixPtr B, std::int32_t j,
                          trelm::MatrixPtr R);

    std::int32_t xLength() const;
    std::int32_t zLength() const;
    std::int32_t dualLength() const;
    bool xBlockIsZeroFunction(std::int32_t block) const;
    bool zBlockIsZeroFunction(std::int32_t block) const;
    std::int32_t scalarCouplingCount() const { return static_cast<std::int32_t>(scalarCouplings.size()); }
    std::int32_t couplingCount() const {
        return static_cast<std::int32_t>(scalarCouplings.size() + blockCouplings.size());
    }
    // The kind (1 or 2) of coupling c, scalar couplings first.
    std::int32_t couplingKind(std::int32_t c) const;

    std::unordered_map<Memory, std::int32_t> xBlockOf;
    std::unordered_map<Memory, std::int32_t> zBlockOf;
    std::vector<Memory> xMemories, zMemories;
    std::vector<std::int32_t> xBlockSizes, zBlockSizes;
    std::vector<std::int32_t> xBlockOffsets, zBlockOffsets;
    // The first function (index into x/zFunctions) on each block.
    std::vector<std::int32_t> xBlockFunction, zBlockFunction;
    std::vector<std::int32_t> rowOffsets;
    std::int32_t xSide = 0;
    std::vector<ProximalFunctionPtr> xFunctions, zFunctions;
    std::vector<ScalarCoupling> scalarCouplings;
    std::vector<BlockCoupling> blockCouplings;
    std::vector<std::int32_t> blockCouplingRows;
};

// The strict order in which the objective functions are laid out: functions
// of one 1 x 1 variable first (by variable), then functions of one larger
// variable (by memory id), then the rest by their first variable.
bool functionOrderLess(const ProximalFunctionPtr& f, const ProximalFunctionPtr& g);

}  // namespace kp
