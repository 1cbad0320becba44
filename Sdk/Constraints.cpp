// Constraint, objective and sense exports and the entity listing.
#include "Sdk/Constraints.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Sdk/ExportGuard.h"
#include "Sdk/zorv.h"

namespace {


// The exports that read or extend the entity tables check this first; those using only the
// constraint list or the sense test just the model pointer.
bool hasStore(const ApiModel* model) { return model != nullptr && model->store != nullptr; }

// Two constraint sides fit when either has no dimensions or both have the
// same extents.
bool sidesFit(const TensorShape& lhs, const TensorShape& rhs) {
    // Having no dimensions counts here, not having one element: a side of shape () fits (3), while
    // a side of shape (1) is compared with (3) and refused.
    if (lhs.ndim() == 0 || rhs.ndim() == 0) return true;
    return lhs == rhs;
}

// The entries must stay in the order of the operand kind values. There is no range check, so a
// caller has to refuse other kinds first, as zorv_list_entities does.
ModelTable tableOfKind(int32_t kind) {
    static const ModelTable kTables[kOperandKindCount] = {TABLE_SLICE, TABLE_SHAPE, TABLE_SPARSE, TABLE_DENSE,
                                                          TABLE_PARAM, TABLE_VAR,   TABLE_EXPR};
    return kTables[kind];
}

}  // namespace

// Marks the positions first and closes the gaps in one pass, so their order does not matter. With
// five constraints and positions 3, 1, 3 the marks are 0,1,0,1,0; constraints 0, 2 and 4 move to
// places 0, 1 and 2. Clearing the cached solution is left to the caller.
void removeConstraintPositions(ApiModel* model, const int32_t* positions, int32_t count) {
    std::vector<uint8_t> drop(model->constraints.size(), 0);
    for (int32_t k = 0; k < count; ++k) drop[static_cast<size_t>(positions[k])] = 1;
    size_t kept = 0;
    for (size_t i = 0; i < model->constraints.size(); ++i)
        if (!drop[i]) model->constraints[kept++] = model->constraints[i];
    model->constraints.resize(kept);
}

extern "C" {

ZORV_API int32_t zorv_add_constr(ApiModel* model, int32_t lhsRef, int32_t lhsKind, int32_t sense, int32_t rhsRef,
                                 int32_t rhsKind, int32_t* index) {
    return guarded([&]() -> int32_t {
        if (!hasStore(model)) return INTERNAL_ERROR;
        TensorShape lhs, rhs;
        // Both operands are validated while their shapes are read, before the list changes.
        if (ApiErrorCode code = model->store->operandShape(lhsRef, lhsKind, lhs); code != OKAY) return code;
        if (ApiErrorCode code = model->store->operandShape(rhsRef, rhsKind, rhs); code != OKAY) return code;
        if (!sidesFit(lhs, rhs)) return SHAPE_MISMATCHED;
        // The solver and the model file know only the five senses.
        if (sense < 0 || sense >= kConstrSenseCount) return INVALID_OP;
        model->constraints.push_back(ApiConstraint{lhsRef, lhsKind, rhsRef, rhsKind, sense});
        if (index != nullptr) *index = static_cast<int32_t>(model->constraints.size() - 1);
        clearSolution(model);
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_constr(ApiModel* model, int32_t index, int32_t* lhsRef, int32_t* lhsKind, int32_t* sense,
                                 int32_t* rhsRef, int32_t* rhsKind) {
    if (model == nullptr) return INTERNAL_ERROR;
    if (index < 0 || static_cast<size_t>(index) >= model->constraints.size()) return CONSTR_NOT_FOUND;
    // Tested before the first write, so a refusal leaves every output untouched.
    if (lhsRef == nullptr || lhsKind == nullptr || sense == nullptr || rhsRef == nullptr || rhsKind == nullptr)
        return INTERNAL_ERROR;
    const ApiConstraint& c = model->constraints[static_cast<size_t>(index)];
    *lhsRef = c.lhsRef;
    *lhsKind = c.lhsKind;
    *sense = c.sense;
    *rhsRef = c.rhsRef;
    *rhsKind = c.rhsKind;
    return OKAY;
}

ZORV_API int32_t zorv_remove_constr_list(ApiModel* model, const int32_t* indices, int32_t count) {
    return guarded([&]() -> int32_t {
        if (model == nullptr) return INTERNAL_ERROR;
        if (count < 0) return NEGATIVE_SIZE;
        if (count == 0) return OKAY;
        if (indices == nullptr) return INTERNAL_ERROR;
        // Once the copy is sorted, its first and last values bound all the others, so two tests
        // check the whole list before anything is removed.
        std::vector<int32_t> sorted(indices, indices + count);
        std::sort(sorted.begin(), sorted.end());
        if (sorted.front() < 0 || static_cast<size_t>(sorted.back()) >= model->constraints.size())
            return CONSTR_NOT_FOUND;
        removeConstraintPositions(model, sorted.data(), count);
        clearSolution(model);
        return OKAY;
    });
}

ZORV_API int32_t zorv_remove_constr_range(ApiModel* model, int32_t first, int32_t count) {
    return guarded([&]() -> int32_t {
        if (model == nullptr) return INTERNAL_ERROR;
        // first + count in 64 bits: two large 32-bit values must not wrap
        // into a small sum.
        const int64_t end = static_cast<int64_t>(first) + static_cast<int64_t>(count);
        // An end equal to the size is valid: first 2 and count 3 on five constraints give end 5
        // and erase 2, 3 and 4. As count is not negative, the test on end also bounds first.
        if (first < 0 || count < 0 || end > static_cast<int64_t>(model->constraints.size())) return CONSTR_NOT_FOUND;
        model->constraints.erase(model->constraints.begin() + first, model->constraints.begin() + end);
        clearSolution(model);
        return OKAY;
    });
}

ZORV_API int32_t zorv_set_objective(ApiModel* model, int32_t expr) {
    return guarded([&]() -> int32_t {
        if (!hasStore(model)) return INTERNAL_ERROR;
        // Any negative index removes the objective and is stored as -1.
        if (expr < 0) {
            model->objective = -1;
            clearSolution(model);
            return OKAY;
        }
        TensorShape shape;
        if (ApiErrorCode code = model->store->operandShape(expr, KIND_E, shape); code != OKAY) return code;
        // Shapes (), (1) and (1,1) pass, since the loop finds no extent other than 1; (1,2) is
        // refused.
        for (int d : shape)
            if (d != 1) return SHAPE_MISMATCHED;
        model->objective = expr;
        clearSolution(model);
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_objective(ApiModel* model, int32_t* expr) {
    if (model == nullptr) return INTERNAL_ERROR;
    if (model->objective < 0) return NO_OBJECTIVE;
    if (expr != nullptr) *expr = model->objective;
    return OKAY;
}

ZORV_API int32_t zorv_set_minsense(ApiModel* model, int32_t minimise) {
    if (model == nullptr) return 0;
    const int32_t sense = minimise != 0 ? 1 : -1;
    // Compared before the assignment below, so setting the sense it already has keeps the cached
    // solution.
    if (sense != model->sense) clearSolution(model);
    model->sense = sense;
    return sense;
}

ZORV_API int32_t zorv_is_minsense(ApiModel* model) { return model != nullptr && model->sense == 1 ? 1 : 0; }

// Zero stands for a null model, which zorv_is_minsense cannot tell from a maximising one.
ZORV_API int32_t zorv_model_sense(ApiModel* model) { return model != nullptr ? model->sense : 0; }

// A caller can pass null indices to learn count, then call again with an array of that size;
// total, the row count of the table, is an upper bound. A missing store or an unknown kind leaves
// the outputs unwritten.
ZORV_API void zorv_list_entities(ApiModel* model, int32_t kind, int32_t* total, int32_t* count, int32_t* indices) {
    if (!hasStore(model)) return;
    if (kind < 0 || kind >= kOperandKindCount) {
        std::fprintf(stderr, "Unknown arg type %d\n", kind);
        return;
    }
    try {
        const std::vector<uint8_t> marks = markReachable(model, kind);
        if (total != nullptr) *total = model->store->rowCount(tableOfKind(kind));
        int32_t n = 0;
        for (size_t i = 0; i < marks.size(); ++i) {
            if (!marks[i]) continue;
            if (indices != nullptr) indices[n] = static_cast<int32_t>(i);
            ++n;
        }
        if (count != nullptr) *count = n;
    } catch (...) {
        // With no return code, a failure shows only as a count of zero; no exception may cross the
        // C interface.
        if (count != nullptr) *count = 0;
    }
}

}  // extern "C"
