// The four children of the computable-objective group (ComputableTrans),
// run in this order.  Together they bring the raw model into the shape the
// two-block solver computes with: no two pieces share a variable element,
// every element of a constraint variable belongs to some piece, and a
// non-scalar variable that the objective does not use in a purely quadratic
// way meets the constraints only through a copy of itself when its
// constraint coefficients are not simple.
//
// A copy is a new variable of the same shape over a new copy block
// (Var::makeCopyVar), tied to its source by an equality.  Copies draw their
// ids from the process-wide id counter, as every other new storage does, so
// a copy's id lies above every id handed out before it and no storage made
// later (a slack, say) can take the id of a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/storage/Var.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

// A later piece that shares elements with an earlier one gets copies of the
// shared variables; x - copy == 0 ties each copy to its source.  Affine and
// quadratic pieces come first, so they keep the originals.
class SharedObjVarTrans : public ModelTransfer {
public:
    const char* name() const override { return "SharedObjVarTrans"; }
    // True when two pieces share a variable element.
    bool check(const Model& model, const SolverParams& params) override;
    // Normalises first (2 when that finds an infeasible constraint), then
    // rewrites the pieces; 0.
    int apply(Model& model, SolverParams& params) override;
    // Forgets the copies (every storage numbered above maxId), any status.
    KPSolution& postsolve(KPSolution& solution) override;

    std::uint64_t maxId = 0;
};

// A non-scalar variable used by a piece that is neither quadratic nor
// element-wise on it, and met by several constraints or by one whose
// coefficient is not a multiple of the identity, reaches the constraints
// through one copy (copy - x == 0); the objective keeps x.
class ComputableQuadObjTrans : public ModelTransfer {
public:
    const char* name() const override { return "ComputableQuadObjTrans"; }
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
    // The copies' values are dropped, any status.
    KPSolution& postsolve(KPSolution& solution) override;

    std::vector<Var> copies;
};

// A non-scalar variable that the objective does not use in a quadratic way
// and that meets a constraint through a coefficient with two nonzeros in a
// row reaches the constraints through one copy (copy - x == 0).
class ComputableScalarObjTrans : public ModelTransfer {
public:
    const char* name() const override { return "ComputableScalarObjTrans"; }
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
    KPSolution& postsolve(KPSolution& solution) override;

    std::vector<Var> copies;
};

// The elements of constraint variables that no piece covers get a zero
// piece each (one per storage), then the pieces are sorted by their first
// variable.
class FillZeroObjTrans : public ModelTransfer {
public:
    const char* name() const override { return "FillZeroObjTrans"; }
    // True when some constraint element is covered by no piece.
    bool check(const Model& model, const SolverParams& params) override;
    int apply(Model& model, SolverParams& params) override;
};

// Which pieces use which variables (merged per storage, as the piece
// predicates see them), gathered in one pass: answers isQuadraticIn and
// onlySeparableIn for many variables without walking every piece each time.
class PieceUses {
public:
    explicit PieceUses(const PieceList& pieces);
    // The index that a live UseIndexScope over the same list holds (built
    // at the first ask), else one built into `own`.
    static const PieceUses& of(const PieceList& terms, std::optional<PieceUses>& own);
    // isQuadraticIn(pieces, x).
    bool quadraticIn(const Var& x) const;
    // onlySeparableIn(pieces, x).
    bool separableIn(const Var& x) const;
    // Whether pred holds for some variable of mergedPieceVars() (each is
    // asked at least once, in no particular order).
    bool anyVar(const std::function<bool(const Var&)>& pred) const;

private:
    struct Use {
        Var var;
        bool affineOrQuadratic;
        bool alone;        // the piece's only storage
        bool elementWise;  // a kp::BatchScalarProxFun
    };
    std::unordered_map<Memory, std::vector<Use>> uses;
};

// While one lives, PieceUses::of builds the index of its list of
// objective terms once for every check on the thread that asks: the
// group's check asks its children in turn about one model that none of
// them changes, and two of them index the same terms.  The list must stay
// as it is meanwhile.
class UseIndexScope {
public:
    explicit UseIndexScope(const PieceList& terms);
    ~UseIndexScope();
    UseIndexScope(const UseIndexScope&) = delete;
    UseIndexScope& operator=(const UseIndexScope&) = delete;

private:
    friend class PieceUses;
    const PieceList* terms_;
    std::optional<PieceUses> uses_;
    UseIndexScope* outer_;
};

// Per storage, the positions of the constraints with a term on it, in
// list order.
std::unordered_map<Memory, std::vector<std::size_t>> constraintsByStorage(const ConstraintList& constraints);

// (copy, source) pairs.
using CopyPairs = std::vector<std::pair<Var, Var>>;

// Rewrites the constraints from each source to its copy: a source over its
// whole block moves every term on that block to the copy's block; any other
// source is replaced where a term is on exactly it.
void substituteCopies(ConstraintList& constraints, const CopyPairs& pairs);
// substituteCopies, then copy - source == 0 for each pair, in order.
void tieCopiesToSources(RawModel& model, const CopyPairs& pairs);
// Erases the vector values of the copies' blocks (copies are never scalar).
void dropCopyValues(KPSolution& solution, const std::vector<Var>& copies);

}  // namespace kp
