// ApiModel: the model handle of the exported interface.
//
// A handle owns its ModelStore (the entity tables), the ConstantPool over the
// store's data and entry tables, the constraint list, the objective and its
// sense, the per-model option values, a name, a log path and the solution of
// the last solve.  The C interface sees it as the opaque `ApiModel*` of
// zorv.h.
//
// Invariants kept by every operation of the exported interface:
// - every reference column value names an existing row;
// - every operand of an expression (basic operator, built-in or user-defined
//   function), every constraint side and the objective were validated when
//   stored, so walks over the expression graph always end (an E operand
//   names an expression stored before the one that uses it);
// - a solution is cached exactly when `solution.slots` holds a value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sdk/ApiTypes.h"
#include "Sdk/ConstantPool.h"
#include "Sdk/ModelStore.h"

// One constraint: lhs (ref, kind) sense rhs (ref, kind).
struct ApiConstraint {
    int32_t lhsRef = 0;
    int32_t lhsKind = 0;
    int32_t rhsRef = 0;
    int32_t rhsKind = 0;
    int32_t sense = 0;  // ConstrSense, stored as given
};

// The cached result of the last solve.
struct ApiSolution {
    int32_t status = 0;  // kp::SolveStatus
    int32_t iterations = 0;
    double solveSeconds = 0.0;
    // One array per used variable (numel doubles each), in increasing
    // variable index; nullopt when no solution is cached.
    std::optional<std::vector<std::vector<double>>> slots;
    double objectiveValue = 0.0;
    double dualObjectiveValue = 0.0;
    double primalGap = 0.0;
    double dualGap = 0.0;
    // The closing summary of the last run when it printed one, printed by
    // optimize once the values are back: with "objval" where that can be
    // read, with the solver's own figure otherwise.  Empty when none waits.
    std::function<void(std::optional<double> objval)> printSummary;

    int32_t slotCount() const { return slots ? static_cast<int32_t>(slots->size()) : 0; }
};

struct ApiModel {
    std::unique_ptr<ModelStore> store;
    std::unique_ptr<ConstantPool> pool;
    std::vector<ApiConstraint> constraints;
    int32_t objective = -1;  // expression index, -1 when none
    int32_t sense = 1;       // +1 minimise, -1 maximise
    // Current option values, one per int (then bool) entry and per double
    // entry of the option information table, in its order.  Filled by
    // initOptionValues (option exports), copied with the model.
    std::vector<int32_t> intOptionValues;
    std::vector<double> doubleOptionValues;
    std::optional<std::string> name;
    std::optional<std::string> logPath;
    // Per variable at the last solve preparation: its position in
    // solution.slots, or -1 when the problem does not reach it.  Empty when
    // no solution is cached.
    std::vector<int32_t> varSlot;
    ApiSolution solution;

    bool hasSolution() const { return solution.slots.has_value(); }
};

// ---- handle operations (model files, exports, solve preparation) ----

// A fresh handle: empty store and pool, no constraints, objective -1, sense
// +1, option values at their defaults, no name, no log path, no solution.
std::unique_ptr<ApiModel> createModel();
// Builds an empty store and pool in the model.
void createModelStore(ApiModel* model);
// target's store and pool become deep copies of source's.
void copyModelStore(ApiModel* target, const ApiModel* source);
// A copy of the model: store, pool, constraints, objective, sense, option
// values, name and log path; no cached solution.
std::unique_ptr<ApiModel> copyModel(const ApiModel* source);

// Drops the cached solution (slots and varSlot); harmless when none.
void clearSolution(ApiModel* model);

// One flag per row of the kind's table: the entities of that kind that the
// objective and the constraint sides reach (operands of kind E are walked;
// for kind E the expressions themselves are marked).  A kind outside 0..6
// gives an empty list.
std::vector<uint8_t> markReachable(const ApiModel* model, int32_t kind);

bool isMinimise(const ApiModel* model);
// Sets the sense from a model file's MIN/MAX line; clears the cached
// solution when the sense changes.
void setSenseFromFile(ApiModel* model, int32_t minimise);
// Replaces the name: null leaves the model without name; a name with a
// control or white-space character gives INVALID_NAME (and no name).
ApiErrorCode setNameFromFile(ApiModel* model, const char* name);

// Fills the model's option value arrays with the defaults of the option
// information table (defined with the option exports).
void initOptionValues(ApiModel* model);
