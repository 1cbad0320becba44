#include "Sdk/Optimize.h"

#include <algorithm>
#include <map>
#include <utility>

#include "Interface/RunOptimize.h"
#include "Sdk/Folding.h"
#include "Sdk/zorv.h"
#include "tensor/Tensor.h"

namespace {

const char* const kNothingWrong = "Nothing wrong";

// The parameter a binding names, with its row and shape.
ApiErrorCode findBoundParam(const ModelStore& store, const ParamBinding& binding, ParamRow& row,
                            TensorShape& shape, int32_t& index) {
    index = store.findParam(binding.name.c_str());
    if (index < 0) return PARAM_NOT_FOUND;
    if (ApiErrorCode code = store.readParam(index, row); code != OKAY) return code;
    return store.readShape(row.shape, shape);
}

ApiErrorCode checkBinding(const ModelStore& store, const ParamBinding& binding) {
    ParamRow param;
    TensorShape shape;
    int32_t index = -1;
    if (ApiErrorCode code = findBoundParam(store, binding, param, shape, index); code != OKAY) return code;
    const uint64_t n = shape.numel();
    if (n == TensorShape::kInvalidCount) return SHAPE_MISMATCHED;
    const uint64_t count = static_cast<uint64_t>(binding.count);
    if (binding.dense != 0) {
        if (count != n) return SHAPE_MISMATCHED;
    } else {
        if (count > n) return SHAPE_MISMATCHED;
        for (int64_t i : binding.indices)
            if (static_cast<uint64_t>(i) >= n) return SHAPE_MISMATCHED;
        if (hasRepeatedIndex(binding.count, binding.indices.data())) return INVALID_IDX;
    }
    // The attribute tests read the binding's arrays in place.
    double* values = const_cast<double*>(binding.values.data());
    Tensor view = binding.dense != 0
                      ? makeDenseTensor(shape.ndim(), shape.data(), values, false)
                      : makeSparseTensor(shape.ndim(), shape.data(), count,
                                         reinterpret_cast<uint64_t*>(const_cast<int64_t*>(binding.indices.data())),
                                         values, false);
    int32_t satisfied = 0;
    if (zorv_tensor_has_attr(&view, param.attr, &satisfied) != 1) return ATTR_NOT_MET;
    return OKAY;
}

}  // namespace

ApiErrorCode checkBindings(const ApiModel* model, const ProblemCtx& context) {
    for (const ParamBinding& binding : context.bindings)
        if (ApiErrorCode code = checkBinding(*model->store, binding); code != OKAY) return code;
    return OKAY;
}

void prepareSolutionSlots(ApiModel* model) {
    clearSolution(model);
    const std::vector<uint8_t> marks = markReachable(model, KIND_V);
    const ModelStore& store = *model->store;
    const int32_t varCount = store.rowCount(TABLE_VAR);
    model->varSlot.assign(static_cast<size_t>(varCount), -1);
    std::vector<std::vector<double>> slots;
    for (int32_t v = 0; v < varCount; ++v) {
        if (static_cast<size_t>(v) >= marks.size() || !marks[static_cast<size_t>(v)]) continue;
        model->varSlot[static_cast<size_t>(v)] = static_cast<int32_t>(slots.size());
        uint64_t n = 1;
        VarRow row;
        TensorShape shape;
        if (store.readVar(v, row) == OKAY && store.readShape(row.shape, shape) == OKAY &&
            shape.numel() != TensorShape::kInvalidCount)
            n = shape.numel();
        slots.emplace_back(static_cast<size_t>(n), 0.0);
    }
    if (!slots.empty()) model->solution.slots = std::move(slots);
}

void dropSolutionValues(ApiModel* model) {
    std::fill(model->varSlot.begin(), model->varSlot.end(), -1);
    if (!model->solution.slots) return;
    for (std::vector<double>& slot : *model->solution.slots) std::vector<double>().swap(slot);
}

ApiErrorCode bindParameters(ApiModel* copy, const ProblemCtx& context) {
    ModelStore& store = *copy->store;
    // parameter -> (constant kind, constant index) of its first binding
    std::map<int32_t, std::pair<int32_t, int32_t>> bound;
    for (const ParamBinding& binding : context.bindings) {
        ParamRow param;
        TensorShape shape;
        int32_t index = -1;
        if (ApiErrorCode code = findBoundParam(store, binding, param, shape, index); code != OKAY) return code;
        int32_t constant = -1;
        ApiErrorCode code;
        if (binding.dense != 0) {
            if (binding.values.size() != shape.numel()) return SHAPE_MISMATCHED;
            code = storeDense(copy, shape.ndim(), shape.data(), binding.values.data(), &constant);
        } else {
            code = storeSparse(copy, shape.ndim(), shape.data(), binding.count, binding.indices.data(),
                               binding.values.data(), &constant);
        }
        if (code != OKAY) return code;
        bound.emplace(index, std::make_pair(binding.dense != 0 ? int32_t{KIND_D} : int32_t{KIND_S}, constant));
    }

    const int32_t operandRows = store.rowCount(TABLE_OPERAND);
    for (int32_t r = 0; r < operandRows; ++r) {
        OperandRow op;
        if (store.readOperand(r, op) != OKAY || op.kind != KIND_P) continue;
        auto it = bound.find(op.ref);
        if (it != bound.end()) store.setOperand(r, it->second.second, it->second.first);
    }

    auto bindSide = [&](int32_t& ref, int32_t& kind) -> ApiErrorCode {
        if (kind != KIND_P) return OKAY;
        auto it = bound.find(ref);
        if (it == bound.end()) return UNBOUNDED_PARAM;
        kind = it->second.first;
        ref = it->second.second;
        return OKAY;
    };
    for (ApiConstraint& c : copy->constraints) {
        if (ApiErrorCode code = bindSide(c.lhsRef, c.lhsKind); code != OKAY) return code;
        if (ApiErrorCode code = bindSide(c.rhsRef, c.rhsKind); code != OKAY) return code;
    }

    if (copy->objective >= 0) {
        FoldContext objective{copy, KIND_E, copy->objective, nullptr};
        if (ApiErrorCode code = foldOperand(objective); code != OKAY) return code;
        // The solver needs an objective over variables.
        if (objective.kind != KIND_E) return INTERNAL_ERROR;
    }

    for (ApiConstraint& c : copy->constraints) {
        FoldContext lhs{copy, c.lhsKind, c.lhsRef, nullptr};
        if (ApiErrorCode code = foldOperand(lhs); code != OKAY) return code;
        c.lhsKind = lhs.kind;
        c.lhsRef = lhs.ref;
        FoldContext rhs{copy, c.rhsKind, c.rhsRef, nullptr};
        if (ApiErrorCode code = foldOperand(rhs); code != OKAY) return code;
        c.rhsKind = rhs.kind;
        c.rhsRef = rhs.ref;
    }
    return OKAY;
}

extern "C" {

ZORV_API int32_t zorv_optimize(ApiModel* model, ProblemCtx* ctx, zorv_optimize_callback callback, void* userData,
                               const char** message) {
    if (model == nullptr || !model->store || ctx == nullptr || message == nullptr) return INTERNAL_ERROR;
    try {
        *message = kNothingWrong;
        if (ApiErrorCode code = checkBindings(model, *ctx); code != OKAY) return code;
        std::unique_ptr<ApiModel> copy = copyModel(model);
        prepareSolutionSlots(model);
        if (ApiErrorCode code = bindParameters(copy.get(), *ctx); code != OKAY) {
            clearSolution(model);  // nothing was solved
            return code;
        }
        const char* logPath = model->logPath ? model->logPath->c_str() : nullptr;
        const int result = runOptimize(copy.get(), &model->solution, copy->intOptionValues.data(),
                                       copy->doubleOptionValues.data(), callback, userData, logPath, message);
        if (result != 0) {
            dropSolutionValues(model);
            // The record of the failed run stays readable, also for a model
            // without reached variables (which has no slots).
            if (!model->solution.slots) model->solution.slots.emplace();
            return OPTIMIZER_ERROR;
        }
        return OKAY;
    } catch (...) {
        // The slots may be half filled: they hold no solution.
        clearSolution(model);
        return INTERNAL_ERROR;
    }
}

}  // extern "C"
