// The presolve step that splits the raw model into the two blocks the
// two-block solver updates in turn.
//
// That solver needs every constraint to link at most two storages, one in
// each block, and the storages of one objective piece in one block.  The
// step
//  - replaces every constraint of more than two terms by a hyperplane
//    indicator piece over one new storage Y_k per term (lo <= sum Y_k <= hi)
//    and the equalities Y_k - t_k = 0;
//  - numbers the storages by groups: the storages of objective piece k are
//    group k (a storage shared by pieces belongs to the first), the new Y's
//    of one constraint form one new group;
//  - 2-colours the graph whose edges are the two-term constraints between
//    groups (seeded randomised search, then local flips);
//  - splits every edge whose ends still share a colour: the storages of one
//    end are copied into a new group of the other colour, the edge's terms
//    on that end move onto the copies, and copy == source is added;
//  - writes each storage's colour (its block, 0 or 1) into the model's
//    variable index; a storage without a group gets block 0.
// Its post-solve drops the storages it introduced from the solution.
//
// The random generator belongs to the step object and is seeded with 17 at
// every apply, so a model always gets the same blocks, the C library's
// generator is left alone, and two steps may run on two threads.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CAS/Memory.h"
#include "Model/ZORV/presolve/BipartiteTransGraph.h"
#include "Model/ZORV/presolve/ModelTransfer.h"

namespace kp {

class RawModel;

class BipartiteTrans : public ModelTransfer {
public:
    const char* name() const override { return "BipartiteTrans"; }
    // True unless the model already is in two-block form (isBipartite).
    bool check(const Model& model, const SolverParams& params) override;
    // The rewrite and the partition, then the normalisation; 2 when the
    // normalisation finds a constraint that cannot hold, else 0.
    int apply(Model& model, SolverParams& params) override;
    // For a usable status, every value whose storage the pieces did not use
    // when apply started is dropped; otherwise the solution is unchanged.
    KPSolution& postsolve(KPSolution& solution) override;

    // Every variable has a block index of at most 1 (-1 passes), no
    // constraint touches more than two storages, the two storages of a
    // constraint have different indices (two unassigned ones count as
    // equal), and the scalar plain constraints come first.
    static bool isBipartite(const RawModel& model);

    // ---- the parts of apply, visible for tests ----

    // The group of a storage, -1 when it has none.
    int pieceIndexOf(const Memory& m) const;
    // Groups the storages of the pieces (step 2 of apply).
    void groupPieceStorages(const RawModel& model);
    // Hyperplane pieces and term equalities in place of the constraints of
    // more than two terms.
    void splitWideConstraints(RawModel& model);
    // One edge per pair of groups that a constraint of two or more terms
    // links through its first two terms, sorted and without repeats.  A
    // term on a storage without a group gives no edge.
    std::vector<GroupEdge> groupEdges(const RawModel& model) const;
    // The colouring of the groups from the seeded search and refinement;
    // reseeds the step's generator.
    GroupColouring colourGroups(const std::vector<GroupEdge>& edges);
    // Colours, splits the monochromatic edges and writes the blocks.
    void partition(RawModel& model);
    // Copies group u into a new group w, moves the (u, v) edge terms on u
    // onto the copies, adds copy == source; returns w.
    int splitGroupEdge(int u, int v, RawModel& model);
    // On the two-term constraints from group u to group v, the term on u
    // rebound to the copy of its storage (for u == v the first term).
    void rebindEdgeTerms(int u, int v, RawModel& model, const std::unordered_map<Memory, Memory>& copies) const;

    // The storages of the pieces' variables when apply started.
    std::unordered_set<Memory> inputMemories;
    // The group of every storage the step has numbered.
    std::unordered_map<Memory, int> groupOf;

private:
    // 1 + the largest group number, 0 without groups.
    int nextGroup() const;

    PartitionRandom random;
};

}  // namespace kp
