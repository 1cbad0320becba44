// kp::RawModel: the solver-side form of an optimisation problem,
//
//     minimise  constant + sum of the pieces' values
//     subject to  lo <= form <= hi  for every constraint,
//
// with the pieces kp::ProximalFunction objects (each applies its own weight)
// and the constraints kp::Constraint values.  The interface builds it, the
// normalisation brings it into canonical form, and the decomposition solver
// rewrites a private copy of it through the presolve steps.
//
// Ownership: pieces are shared between copies of a model, so an operation
// that changes a piece clones it and puts the clone in its place, never
// changing a piece object in place.  Constraints are owned values (a copy
// copies the forms and shares the bound values).  Both maps copy entry by
// entry.
//
// Status results: an operation that can discover infeasibility returns a
// kp::SolveStatus value, 0 (go on) or 2 (SOLVE_INFEASIBLE).  Bounds and fixed
// values are compared with the absolute tolerance 1e-30.
//
// Storage order: every ordered container keyed by kp::Memory uses
// Memory::operator< (type code first, then id part), never the numeric key.
// The partitions and sorts of the normalisation are stable, so a model always
// normalises to the same raw model.
//
// Bodies: construction, text form and the add operations in RawModel.cpp;
// queries, isComputable, residualNorms and updateVarIndex in
// RawModelQueries.cpp; the normalisation passes in RawModelNormalize.cpp;
// the structural rewrites in RawModelRewrites.cpp and the split by row
// kind in RawModelRowKinds.cpp; the fixing of variable
// values in RawModelFixing.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/Memory.h"
#include "CAS/Value.h"
#include "CAS/linear/Constraint.h"
#include "CAS/storage/Var.h"
#include "CAS/storage/VarIndexMap.h"
#include "Model/ZORV/Model.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class ASTProblem;
class KPSolution;

// Storage -> block number (-1 known but not assigned, else 0 or 1).
using VarIndex = std::unordered_map<Memory, int>;
// Fixed variable elements: one-element variables and their values.
using FixedVarValues = std::unordered_map<Var, double, VarHash>;
// Fixed storage indices per storage.
using FixedIndexSets = IndexSetMap;
// Fixed elements handed to a fixed-part wrapper: one-element variable, value.
using FixedElementList = std::vector<std::pair<Var, double>>;

using PieceList = std::vector<ProximalFunctionPtr>;

// One move of RawModel::redirectConstraintsToAuxStorages: the elements of the
// variables go onto the auxiliary storage, the variables one after the other
// (each taking rows * cols elements).
struct AuxRedirect {
    std::vector<Var> vars;
    Memory aux;
};
using ConstraintList = std::vector<Constraint>;

// What the checks of the presolve steps said of a model: `changes` counts
// the step applications the model has seen, and while a pipeline runs the
// steps (`active`; only the steps edit the model then), each step kind's
// last answer is kept with the count it was given at, so that a check asked
// again of an unchanged model is answered from here.
struct StepCheckMemo {
    bool active = false;
    std::uint64_t changes = 0;
    struct Answer {
        std::string step;
        std::uint64_t at = 0;
        bool result = false;
    };
    std::vector<Answer> answers;

    // The kept answer of the step kind on the model as it is, or null.
    const bool* find(const char* step) const {
        for (const Answer& a : answers)
            if (a.at == changes && a.step == step) return &a.result;
        return nullptr;
    }
    void record(const char* step, bool result) {
        for (Answer& a : answers)
            if (a.step == step) {
                a = Answer{a.step, changes, result};
                return;
            }
        answers.push_back(Answer{step, changes, result});
    }
};

class RawModel : public Model {
public:
    // sense 0, constant 0.0, scale 1.0, all containers empty.
    RawModel();
    // Shares the pieces, copies the constraints and both maps.
    RawModel(const RawModel& other);
    RawModel& operator=(const RawModel& other);
    // Takes the containers over; the moved-from model keeps none.  A
    // presolved model of many rows is handed on, not copied.
    RawModel(RawModel&& other);
    RawModel& operator=(RawModel&& other);
    ~RawModel() override;

    // ---- kp::Model ----

    // "MIN:\n" (or "MAX:\n") "sum(\n" pieces joined by ",\n" [",\n" " " constant]
    // "\n);\n" when there are pieces or a non-zero constant (NaN counts as
    // non-zero); then "S.T.:\n" constraints joined by ",\n" ";\n" when there
    // are constraints.  An empty model writes nothing.
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
    int isMaximize() const override { return sense; }
    double objectiveScale() const override { return scale; }
    double objectiveOffset() const override { return constant; }
    std::int64_t numVariables() const override { return static_cast<std::int64_t>(memoryIndices.size()); }
    std::int64_t numConstraints() const override { return static_cast<std::int64_t>(constraints.size()); }
    bool keepForReport() const override { return true; }
    bool isComputable() const override;

    // ---- building ----

    // Appends a copy of the constraint.  Every term coef * L * x * R is first
    // split: an auxiliary variable y = coef * L * x is added (with its
    // defining equality landing before the constraint) and the term becomes
    // 1 * y * R.  The argument is not changed.  Always true.
    bool addConstraint(const Constraint& c);
    // The same, taking the constraint over instead of copying it.
    bool addConstraint(Constraint&& c);
    // addConstraint for each, in order; true.
    bool addConstraints(const std::vector<Constraint>& list);
    // A new variable y ("new_var<id>", key id * 1024 + 7, the form's shape)
    // and the constraint form - y == 0.  The caller keeps the ids distinct.
    Var addAuxVar(Linear&& form, int id);
    // Rewrites the sandwich term coef * L * x * R in place as 1 * y * R, with
    // y = coef * L * x a new auxiliary variable of storage id `id`.
    void splitSandwich(LinTerm& t, int id);
    // Appends the shared piece; a null piece is refused (false).
    bool addObjective(ProximalFunctionPtr piece);
    // Appends a new shared copy of f.
    bool addBasicPFun(const BasicPFun& f);

    // ---- filling from an expression-tree problem (Interface/ASTToRawModel.cpp) ----

    // The objective's pieces and constant (negated for a maximisation).
    void setObjectiveFromAST(ASTProblem& problem, bool isMinimize);
    // One constraint per 2-d window of every constraint node.
    void setConstraintsFromAST(ASTProblem& problem);
    // One one-element constraint per bounded, used variable element.
    void setVarBoundsFromAST(ASTProblem& problem);
    // The symmetry and off-diagonal constraints of symmetric and diagonal
    // variables.
    void setSymmetricVarsFromAST(ASTProblem& problem);
    void setDiagonalVarsFromAST(ASTProblem& problem);

    // ---- variable index ----

    // The storage's block number, -1 without an entry (never inserts).
    int memoryIndex(const Memory& m) const;
    int varIndex(const Var& v) const;
    void setVarIndex(const Memory& m, int value);

    // ---- queries (the model is not changed) ----

    std::set<Var> objectiveVars() const;
    std::set<Var> constraintVars() const;
    std::set<Var> allVars() const;
    std::set<Memory> memorySet() const;
    // Per piece, one variable per storage over the ranges the piece uses.
    std::set<Var> mergedPieceVars() const;
    std::set<ValuePtr> constraintParams() const;
    // The pieces' elements per storage, identically zero basic pieces left out.
    VarIndexMap pieceVarMap() const;
    // One column variable per storage over the used ranges, storage order.
    std::vector<Var> usedVarsPerMemory() const;
    // Per storage, the elements nobody uses (one column variable each).
    std::vector<Var> unusedVarParts() const;
    // Per objective variable (set order), its part that no constraint touches.
    std::vector<Var> freeVarParts() const;

    bool allEqualityConstraints() const;
    bool constraintVarsCovered() const;
    bool objectiveVarsDisjoint() const;
    bool hasContiguousVarIds() const;
    bool hasFreeVarPart() const;
    bool hasImplicitDomainPiece() const;
    bool hasImplicitDomainPieceExceptBounds() const;
    bool namesAreUnique() const;

    // Narrows every constraint by the intervals; 2 at the first one found
    // empty (later ones are not visited), else 0.
    int checkConstraintsAgainst(const VarIntervalMap& intervals);
    // (sum, root mean square) of the constraint violations at the
    // solution's values; (0, 0) without constraints.
    std::pair<double, double> residualNorms(const KPSolution& solution) const;
    // Recomputes every constraint's coverState and brings memoryIndices in
    // line with the storages the model uses.
    void updateVarIndex();

    // ---- normalisation passes (normalizeRawModel runs them in order) ----

    int normalizeConstraints();
    void dedupZeroEqualities();
    int foldConstantPieces();
    int extractPieceOffsets();
    void dropRedundantZeroPieces();
    void dropRedundantPSDProjections();
    void dropRedundantNSDProjections();
    void simplifyConstraintForms();

    // ---- structural rewrites ----
    //
    // Each returns its status: 0, or 2 when a constraint turned out to be
    // infeasible (the normalisation included, where it runs).

    int renumberMemories(const std::unordered_map<Memory, Memory>& map);
    int redirectConstraintsToAux(const std::vector<Var>& vars, const Memory& aux);
    // The model redirectConstraintsToAux gives move after move, except that
    // a constraint of products of a matrix and a column variable, which the
    // moves would split into its scalar rows, is split only by row kind (the
    // rows' bound kind and the storages their entries end on): the rows of
    // one kind become one constraint, in their order, each storage's part a
    // matrix times the whole storage; the constraints of its kinds take its
    // place.  These are the rows MergeMultiConstrTrans stacks again, so
    // rowsAwaitingMerge is set when one of them holds two rows or more
    // (RawModelRowKinds.cpp).
    int redirectConstraintsToAuxStorages(const std::vector<AuxRedirect>& moves);
    int applyAuxVarMap(const AuxVarMap& map);
    int removeUnusedVarParts(const Var& part, const Memory& target);
    int toAvaForm();
    int toAxForm();
    int substituteFixedValues(const FixedIndexSets& fixedElements, const FixedValueMap& fixedValues);

    // ---- fixing variable values ----
    //
    // fixVariables records the values (2 when one contradicts an earlier
    // value by more than 1e-30) and substitutes them into the objective and
    // the constraints.  On the objective side, a fixed part whose value is
    // +infinity or NaN (outside the piece's domain) makes the model
    // infeasible (2).  wrapFixedParts returns the value of the pieces it
    // removed for having no element left.

    int fixVariables(const FixedVarValues& values);
    int substituteFixedInObjective(const FixedIndexSets& fixedElements, const FixedValueMap& fixedValues);
    double wrapFixedParts(const FixedValueMap& fixedValues);
    static std::vector<double> fixedValuesOf(const FixedValueMap& fixedValues, const std::vector<Var>& vars);
    static FixedElementList fixedElementsOf(const std::vector<Var>& vars, const FixedValueMap& fixedValues);

    // ---- members ----

    std::int32_t sense = 0;  // 0 minimise, else maximise
    double constant = 0.0;
    PieceList pieces;
    double scale = 1.0;
    ConstraintList constraints;
    VarIndex memoryIndices;
    FixedVarValues fixedValues;
    // The bounds the caller's model declares on the elements of each
    // storage (storage order, ±infinity where a side is open): the values a
    // solve hands back are moved into them, so a success is judged there.
    std::map<Memory, std::pair<std::vector<double>, std::vector<double>>> declaredBounds;
    // Rows split by kind that the next stacking of constraints must stack
    // in its order, as it would the scalar rows (see
    // redirectConstraintsToAuxStorages); the stacking clears it.
    bool rowsAwaitingMerge = false;
    // Written by the checks of a model they only read.
    mutable StepCheckMemo checkMemo;
};

// The six passes, in order, returning at once after a non-zero status of
// one of the first three: 0, or 2 when a constraint is infeasible.
int normalizeRawModel(RawModel& model);

// -101 scalar plain with at most one term, -100 other scalar plain, -1 other
// with at most one term, 0 the rest; constraints sort ascending by it.
int constraintOrderKey(const Constraint& c);

// Stable partitions: the constraints (pieces) passing the test first, each
// group in its former order.  Return the first element of the second group.
using ConstraintIter = ConstraintList::iterator;
using PieceIter = PieceList::iterator;
ConstraintIter partitionConstraints(ConstraintIter first, ConstraintIter last,
                                    const std::function<bool(const Constraint&)>& pass);
PieceIter partitionPieces(PieceIter first, PieceIter last, const std::function<bool(const ProximalFunction&)>& pass);
// Every term a plain product first (a constraint without terms counts).
ConstraintIter partitionPlainConstraints(ConstraintIter first, ConstraintIter last);
// Constraint::isScalarPlain first.
ConstraintIter partitionScalarConstraints(ConstraintIter first, ConstraintIter last);

}  // namespace kp
