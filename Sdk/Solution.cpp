// Solve attribute exports and the objective value.
#include "Sdk/Solution.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "Sdk/ExportGuard.h"
#include "Sdk/Folding.h"
#include "Sdk/zorv.h"

namespace {


bool sameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool listed(const std::vector<const char*>& names, const char* name) {
    return std::any_of(names.begin(), names.end(), [name](const char* n) { return sameName(n, name); });
}

// Folds (E, objective) of the scratch model, with the variables replaced by
// the solution values of `source` or left as they are (source null), and
// takes the value of the result.
bool foldedObjective(ApiModel* scratch, const ApiModel* source, double& value) {
    FoldContext context{scratch, KIND_E, scratch->objective, source};
    if (foldOperand(context) != OKAY) return false;
    return constantValue(scratch, context.ref, context.kind, value) == OKAY;
}

// The objective from its constant parts, falling back to the solver's value.
double objectiveFromConstants(ApiModel* model) {
    const double solverValue = model->solution.objectiveValue;
    ExprRow row;
    std::vector<OperandRow> operands;
    if (model->store->readExpr(model->objective, row) != OKAY || model->store->readOperands(row, operands) != OKAY)
        return solverValue;
    auto isConstant = [](const OperandRow& op) { return op.kind == KIND_S || op.kind == KIND_D; };
    double a = 0.0, b = 0.0;
    if (row.opr == 111 && operands.size() == 1 && isConstant(operands[0])) {
        return constantValue(model, operands[0].ref, operands[0].kind, a) == OKAY ? a : solverValue;
    }
    if ((row.opr == ADD || row.opr == SUB) && operands.size() == 2 && isConstant(operands[0]) &&
        isConstant(operands[1])) {
        if (constantValue(model, operands[0].ref, operands[0].kind, a) != OKAY ||
            constantValue(model, operands[1].ref, operands[1].kind, b) != OKAY)
            return solverValue;
        return row.opr == ADD ? a + b : a - b;
    }
    return foldedObjective(model, nullptr, a) ? a : solverValue;
}

// True when some variable holds a slot of the cached solution: a solve that
// ended in an error takes every variable off its slot.
bool hasSolutionValues(const ApiModel* model) {
    if (!model->hasSolution()) return false;
    return std::any_of(model->varSlot.begin(), model->varSlot.end(), [](int32_t slot) { return slot >= 0; });
}

}  // namespace

const std::vector<const char*>& intAttributeNames() {
    static const std::vector<const char*> names = {"status", "numiters", "numconstrs", "numvars"};
    return names;
}

const std::vector<const char*>& doubleAttributeNames() {
    static const std::vector<const char*> names = {"objval",     "primalobjval", "dualobjval",
                                                   "solvertime", "primalgap",    "dualgap"};
    return names;
}

ApiErrorCode constantValue(const ApiModel* model, int32_t ref, int32_t kind, double& value) {
    const ModelStore& store = *model->store;
    if (kind == KIND_D) {
        DenseConstant c;
        if (ApiErrorCode code = store.readDenseConstant(ref, c); code != OKAY) return code;
        if (c.count != 1) return SHAPE_MISMATCHED;
        value = c.values[0];
        return OKAY;
    }
    if (kind == KIND_S) {
        SparseRow row;
        if (ApiErrorCode code = store.readSparse(ref, row); code != OKAY) return code;
        TensorShape shape;
        if (ApiErrorCode code = store.readShape(row.shape, shape); code != OKAY) return code;
        if (shape.numel() != 1) return SHAPE_MISMATCHED;
        double sum = 0.0;
        for (int32_t k = 0; k < row.nzs; ++k) {
            EntryRow entry;
            if (ApiErrorCode code = store.readEntry(row.entries + k, entry); code != OKAY) return code;
            sum += entry.value;
        }
        value = sum;
        return OKAY;
    }
    return INTERNAL_ERROR;
}

constexpr double kInfiniteObjective = 1e30;

double objectiveValue(const ApiModel* model) {
    const double d = model->solution.objectiveValue;
    // An infinite objective (or the 1e30 that stands for one) is a verdict,
    // unbounded or infeasible, and not a value of the point left in the
    // slots: it is reported as it is.
    if (std::fabs(d) >= kInfiniteObjective) return d;
    // The folds store their constants in a scratch copy of the store, so
    // reading the attribute leaves the model's tables (and the addresses
    // handed out for its dense constants) as they are.
    ApiModel scratch;
    copyModelStore(&scratch, model);
    scratch.objective = model->objective;
    scratch.solution.objectiveValue = d;
    if (scratch.objective >= 0) {
        double c = 0.0;
        bool have = false;
        FoldContext context{&scratch, KIND_E, scratch.objective, model};
        if (foldOperand(context) == OKAY) {
            have = constantValue(&scratch, context.ref, context.kind, c) == OKAY ||
                   foldedObjective(&scratch, nullptr, c);
        }
        // The objective of the point the caller reads, whatever the
        // solver's own figure (which may be of another iterate, or of the
        // solver's split copies of the variables) says.
        if (have && std::isfinite(c)) return c;
    }
    return objectiveFromConstants(&scratch);
}

namespace {

// The solver's dual objective moved by the amount the objective at the
// point read back differs from the solver's primal figure, so that the
// primal-dual gap the caller computes is the one of the solver's iterate
// and both figures describe the values the caller reads.  A verdict's
// infinite (or 1e30) figures stay as they are.
double dualAtReadPoint(const ApiModel* model) {
    const ApiSolution& s = model->solution;
    const double dual = s.dualObjectiveValue, primal = s.objectiveValue;
    if (!std::isfinite(dual) || !std::isfinite(primal) || std::fabs(dual) >= kInfiniteObjective ||
        std::fabs(primal) >= kInfiniteObjective)
        return dual;
    const double atPoint = objectiveValue(model);
    return std::isfinite(atPoint) ? dual + (atPoint - primal) : dual;
}

}  // namespace

extern "C" {

ZORV_API int32_t zorv_get_int_attr(ApiModel* model, const char* name, int32_t* value) {
    return guarded([&]() -> int32_t {
        if (model == nullptr || !model->store || name == nullptr || value == nullptr) return INTERNAL_ERROR;
        if (!listed(intAttributeNames(), name)) return INVALID_ATTR;
        if (sameName(name, "numiters") || sameName(name, "status")) {
            if (!model->hasSolution()) return NO_SOLUTION;
            *value = sameName(name, "status") ? model->solution.status : model->solution.iterations;
            return OKAY;
        }
        if (sameName(name, "numconstrs")) {
            *value = static_cast<int32_t>(model->constraints.size());
            return OKAY;
        }
        if (sameName(name, "numvars")) {
            *value = model->store->rowCount(TABLE_VAR);
            return OKAY;
        }
        return INVALID_ATTR;
    });
}

ZORV_API int32_t zorv_get_double_attr(ApiModel* model, const char* name, double* value) {
    return guarded([&]() -> int32_t {
        if (model == nullptr || !model->store || name == nullptr || value == nullptr) return INTERNAL_ERROR;
        if (!listed(doubleAttributeNames(), name)) return INVALID_ATTR;
        const ApiSolution& s = model->solution;
        const bool objective = sameName(name, "primalobjval") || sameName(name, "objval");
        const double* field = nullptr;
        if (sameName(name, "dualobjval")) field = &s.dualObjectiveValue;
        else if (sameName(name, "solvertime")) field = &s.solveSeconds;
        else if (sameName(name, "primalgap")) field = &s.primalGap;
        else if (sameName(name, "dualgap")) field = &s.dualGap;
        if (!objective && field == nullptr) return INVALID_ATTR;
        if (!model->hasSolution()) return NO_SOLUTION;
        // A solve that ended in an error left no values to evaluate.
        if (objective && !hasSolutionValues(model)) return NO_SOLUTION;
        *value = objective ? objectiveValue(model) : *field;
        if (field == &s.dualObjectiveValue && hasSolutionValues(model)) *value = dualAtReadPoint(model);
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_var_solution(ApiModel* model, int32_t var, double* values) {
    return guarded([&]() -> int32_t {
        if (model == nullptr || !model->store) return INTERNAL_ERROR;
        if (!model->hasSolution()) return NO_SOLUTION;
        if (var < 0 || static_cast<size_t>(var) >= model->varSlot.size()) return NO_SOLUTION;
        const int32_t slot = model->varSlot[static_cast<size_t>(var)];
        if (slot < 0 || slot >= model->solution.slotCount()) return NO_SOLUTION;
        const std::vector<double>& stored = (*model->solution.slots)[static_cast<size_t>(slot)];
        if (stored.empty()) return NO_SOLUTION;
        VarRow row;
        if (ApiErrorCode code = model->store->readVar(var, row); code != OKAY) return code;
        TensorShape shape;
        if (ApiErrorCode code = model->store->readShape(row.shape, shape); code != OKAY) return code;
        const uint64_t n = shape.numel();
        if (n == 0) return INVALID_IDX;
        if (stored.size() < n) return NO_SOLUTION;
        if (values != nullptr) std::memcpy(values, stored.data(), n * sizeof(double));
        return OKAY;
    });
}

}  // extern "C"
