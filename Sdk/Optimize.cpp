/*
 * Carries one optimize call from the binding checks to the closing summary, with two models in
 * play: the caller's model holds the slots and the solution record, while the copy takes the
 * constants and the folded sides and is the one solved. Refusal texts are built deep in the
 * helpers, travel up through `reason`, and become a C string only in the exported function, which
 * also turns exceptions into codes. The order of its steps matters. Bindings are checked before
 * the caller's old solution is cleared, so a refused binding leaves that solution in place, and
 * the record is settled before the summary is printed from it.
 */
#include "Sdk/Optimize.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "CAS/AST/CModelHelper.h"
#include "Interface/RunOptimize.h"
#include "Sdk/Folding.h"
#include "Sdk/zorv.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveLog.h"
#include "tensor/Tensor.h"

namespace {

// A string literal lives as long as the program, so `*message` may go on pointing to it after the
// call returns.
const char* const kNothingWrong = "Nothing wrong";

// The parameter a binding names, with its row and shape.
ApiErrorCode findBoundParam(const ModelStore& store, const ParamBinding& binding, ParamRow& row,
                            TensorShape& shape, int32_t& index) {
    // The row number goes out along with the row because bindParameters keys its map by it: it is
    // the number that operands and constraint sides hold as their ref.
    index = store.findParam(binding.name.c_str());
    if (index < 0) return PARAM_NOT_FOUND;
    if (ApiErrorCode code = store.readParam(index, row); code != OKAY) return code;
    return store.readShape(row.shape, shape);
}

// "<text> (<code name>)": what a refused optimize call tells its caller.
ApiErrorCode refuse(ApiErrorCode code, std::string* reason, const std::string& text) {
    // Hands back the code it was given, so a caller can refuse in a single return statement. A
    // null `reason` drops the text but not the code.
    if (reason != nullptr) *reason = text + " (" + zorv_explain_err(code) + ")";
    return code;
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// The tests build on one another: the shape must be readable before its elements are counted, and
// counts and indices must fit before the attribute test walks the arrays.
ApiErrorCode checkBinding(const ModelStore& store, const ParamBinding& binding, std::string* reason) {
    ParamRow param;
    TensorShape shape;
    int32_t index = -1;
    const std::string who = "parameter " + quoted(binding.name);
    if (ApiErrorCode code = findBoundParam(store, binding, param, shape, index); code != OKAY)
        return refuse(code, reason,
                      code == PARAM_NOT_FOUND ? "A binding names " + who + ", which the model does not have"
                                              : "The shape of " + who + " cannot be read");
    const uint64_t n = shape.numel();
    // The invalid count is a marker and not a size, so it is turned away before the comparisons
    // below use n as a number.
    if (n == TensorShape::kInvalidCount)
        return refuse(SHAPE_MISMATCHED, reason, "The shape of " + who + " has no element count");
    // After this conversion a negative count is refused by the same comparisons as one that is too
    // large: -1 becomes 18446744073709551615.
    const uint64_t count = static_cast<uint64_t>(binding.count);
    if (binding.dense != 0) {
        if (count != n)
            return refuse(SHAPE_MISMATCHED, reason,
                          "The dense binding of " + who + " gives " + std::to_string(count) + " values for its " +
                              std::to_string(n) + " elements");
    } else {
        // Fewer entries than elements is normal for a sparse binding. With 6 elements, 0 to 6
        // entries pass this test and 7 are refused.
        if (count > n)
            return refuse(SHAPE_MISMATCHED, reason,
                          "The sparse binding of " + who + " gives " + std::to_string(count) + " entries for its " +
                              std::to_string(n) + " elements");
        // The cast lets one comparison catch both ends of the range: with n = 6, index 6 fails
        // directly and index -1 fails as a huge unsigned number.
        for (int64_t i : binding.indices)
            if (static_cast<uint64_t>(i) >= n)
                return refuse(SHAPE_MISMATCHED, reason,
                              "The sparse binding of " + who + " gives index " + std::to_string(i) +
                                  ", outside 0.." + std::to_string(n - 1));
        // A repeated index gets INVALID_IDX, not the SHAPE_MISMATCHED of the range test, because
        // each index fits the shape when taken alone.
        if (hasRepeatedIndex(binding.count, binding.indices.data()))
            return refuse(INVALID_IDX, reason, "The sparse binding of " + who + " gives an index twice");
    }
    // The attribute tests read the binding's arrays in place.
    double* values = const_cast<double*>(binding.values.data());
    // Reading the int64_t indices as uint64_t is allowed, since the signed and unsigned forms of a
    // type may alias, and it keeps their values because negative ones were refused above.
    Tensor view = binding.dense != 0
                      ? makeDenseTensor(shape.ndim(), shape.data(), values, false)
                      : makeSparseTensor(shape.ndim(), shape.data(), count,
                                         reinterpret_cast<uint64_t*>(const_cast<int64_t*>(binding.indices.data())),
                                         values, false);
    int32_t satisfied = 0;
    // Only a return of exactly 1 accepts the values; any other return refuses the binding.
    if (zorv_tensor_has_attr(&view, param.attr, &satisfied) != 1)
        return refuse(ATTR_NOT_MET, reason,
                      "The values bound to " + who + " do not have the attributes it declares (mask " +
                          std::to_string(param.attr) + ")");
    return OKAY;
}

// The name of a parameter that the objective or a constraint of `copy`
// still uses after binding ("" when none does).
std::string unboundParamName(const ApiModel* copy) {
    // This relies on bindParameters having already rewritten the operands of bound parameters: a
    // parameter that can still be reached is then one without a binding. The name is copied into
    // the returned string, so it doesn't depend on the copy's tables afterwards.
    const std::vector<uint8_t> marks = markReachable(copy, KIND_P);
    const ModelStore& store = *copy->store;
    for (size_t p = 0; p < marks.size(); ++p) {
        if (!marks[p]) continue;
        ParamRow row;
        if (store.readParam(static_cast<int32_t>(p), row) == OKAY && row.name != nullptr) return row.name;
    }
    return "";
}

// Why folding the constant parts of `what` stopped with `code`.
ApiErrorCode foldFailure(const ApiModel* copy, ApiErrorCode code, const std::string& what, std::string* reason) {
    // `what` is written in lower case to fit the middle of the other two messages, but here it
    // opens the sentence, so "constraint 2 uses" becomes "Constraint 2 uses". The cast to unsigned
    // char is needed because toupper is undefined for negative char values.
    if (code == UNBOUNDED_PARAM) {
        std::string text = what + " uses parameter " + quoted(unboundParamName(copy)) + ", which has no binding";
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return refuse(code, reason, text);
    }
    if (code == ALGEBRAIC_ERROR)
        return refuse(code, reason, "Folding the constant parts of " + what + " divides by zero");
    return refuse(code, reason, "Folding the constant parts of " + what + " failed");
}

// Hands `text` to the caller through the calling thread's message string
// (the fixed text of the code when no memory is left for it).
int32_t tellCaller(const char** message, const std::string& text, ApiErrorCode code) noexcept {
    try {
        // The caller gets a bare pointer, so the text must sit in storage that outlives this call.
        // The pointer holds until this thread's string is next changed, so a caller who wants to
        // keep the text has to copy it.
        std::string& stored = kp::threadErrorText();
        stored = text.empty() ? std::string(zorv_explain_err(code)) : text;
        *message = stored.c_str();
    } catch (...) {
        *message = zorv_explain_err(code);
    }
    return code;
}

}  // namespace

// A second binding of the same parameter is checked like the first, although bindParameters will
// use only the first, so a bad duplicate still refuses the call.
ApiErrorCode checkBindings(const ApiModel* model, const ProblemCtx& context, std::string* reason) {
    for (const ParamBinding& binding : context.bindings)
        if (ApiErrorCode code = checkBinding(*model->store, binding, reason); code != OKAY) return code;
    return OKAY;
}

// For example, with four variables of which rows 1 and 3 are reached, having 6 and 4 elements,
// varSlot becomes -1, 0, -1, 1 and the slots hold 6 and 4 zeros.
void prepareSolutionSlots(ApiModel* model) {
    clearSolution(model);
    const std::vector<uint8_t> marks = markReachable(model, KIND_V);
    const ModelStore& store = *model->store;
    const int32_t varCount = store.rowCount(TABLE_VAR);
    model->varSlot.assign(static_cast<size_t>(varCount), -1);
    std::vector<std::vector<double>> slots;
    for (int32_t v = 0; v < varCount; ++v) {
        // The marks may be shorter than the variable table, so the size is tested before the mark
        // is read; a variable beyond the end counts as not reached.
        if (static_cast<size_t>(v) >= marks.size() || !marks[static_cast<size_t>(v)]) continue;
        model->varSlot[static_cast<size_t>(v)] = static_cast<int32_t>(slots.size());
        // A variable whose row or shape can't be read still gets a slot of one element, which
        // keeps the slot number just recorded in varSlot matched to a real slot.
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
    // The slot numbers go first, even when there are no slots. Swapping with an empty vector
    // releases the memory, which clear() need not do, and the outer list keeps its length, so the
    // record still counts as having slots.
    std::fill(model->varSlot.begin(), model->varSlot.end(), -1);
    if (!model->solution.slots) return;
    for (std::vector<double>& slot : *model->solution.slots) std::vector<double>().swap(slot);
}

namespace {

// What the record keeps after a run that `runOptimize` ended with `result`,
// and the code optimize returns.
int32_t settleRun(ApiModel* model, int result) {
    // This case has to come first: it returns OKAY, whereas a non-zero result that reaches the
    // next test becomes OPTIMIZER_ERROR.
    if (result == RUN_STOPPED_WITHOUT_POINT) {
        // Not an error, but no point: the record stays, the values go.
        dropSolutionValues(model);
        if (!model->solution.slots) model->solution.slots.emplace();
        return OKAY;
    }
    if (result != 0) {
        dropSolutionValues(model);
        // The record of the failed run stays readable, also for a model
        // without reached variables (which has no slots).
        if (!model->solution.slots) model->solution.slots.emplace();
        return OPTIMIZER_ERROR;
    }
    return OKAY;
}

// The run's closing summary, printed once the record is settled so that
// its objective is what "objval" reads (the solver's figure where "objval"
// has no value).
void printHeldSummary(ApiModel* model) {
    // The printer is taken out of the record before it is called, so it can't run a second time
    // and nothing of it stays in the record if it throws.
    const auto print = std::exchange(model->solution.printSummary, nullptr);
    if (!print) return;
    double objval = 0.0;
    print(zorv_get_double_attr(model, "objval", &objval) == OKAY ? std::optional<double>(objval) : std::nullopt);
}

}  // namespace

// The passes must keep their order. Operands and sides are rewritten before anything is folded, so
// the folds meet a bound parameter only as a constant, and UNBOUNDED_PARAM from a fold means a
// parameter that no binding names.
ApiErrorCode bindParameters(ApiModel* copy, const ProblemCtx& context, std::string* reason) {
    ModelStore& store = *copy->store;
    // parameter -> (constant kind, constant index) of its first binding
    std::map<int32_t, std::pair<int32_t, int32_t>> bound;
    for (const ParamBinding& binding : context.bindings) {
        ParamRow param;
        TensorShape shape;
        int32_t index = -1;
        const std::string who = "parameter " + quoted(binding.name);
        if (ApiErrorCode code = findBoundParam(store, binding, param, shape, index); code != OKAY)
            return refuse(code, reason, "The binding of " + who + " names no readable parameter");
        int32_t constant = -1;
        ApiErrorCode code;
        if (binding.dense != 0) {
            // checkBindings compared binding.count, but storeDense receives only a pointer and the
            // shape, so here the length of the array itself must match or the store would read
            // past its end.
            if (binding.values.size() != shape.numel())
                return refuse(SHAPE_MISMATCHED, reason, "The dense binding of " + who + " does not fit its shape");
            code = storeDense(copy, shape.ndim(), shape.data(), binding.values.data(), &constant);
        } else {
            code = storeSparse(copy, shape.ndim(), shape.data(), binding.count, binding.indices.data(),
                               binding.values.data(), &constant);
        }
        if (code != OKAY) return refuse(code, reason, "The values bound to " + who + " cannot be stored");
        // emplace leaves an existing entry alone, which is what makes the first binding win. The
        // constant of a later one stays in the copy with nothing pointing to it.
        bound.emplace(index, std::make_pair(binding.dense != 0 ? int32_t{KIND_D} : int32_t{KIND_S}, constant));
    }

    const int32_t operandRows = store.rowCount(TABLE_OPERAND);
    // An operand of kind P with ref 2, bound to dense row 7, becomes kind D with ref 7. The map
    // holds (kind, constant) but setOperand takes the ref first, hence the swapped order. Unbound
    // operands are left alone here and matter only if a fold reaches them.
    for (int32_t r = 0; r < operandRows; ++r) {
        OperandRow op;
        if (store.readOperand(r, op) != OKAY || op.kind != KIND_P) continue;
        auto it = bound.find(op.ref);
        if (it != bound.end()) store.setOperand(r, it->second.second, it->second.first);
    }

    // A constraint side is a pair of fields in the constraint and not an operand row, so the loop
    // above doesn't touch it. Both fields are references and are changed in place.
    auto bindSide = [&](int32_t& ref, int32_t& kind, size_t constraint) -> ApiErrorCode {
        if (kind != KIND_P) return OKAY;
        auto it = bound.find(ref);
        if (it == bound.end()) {
            ParamRow row;
            const std::string name = store.readParam(ref, row) == OKAY && row.name != nullptr ? row.name : "";
            return refuse(UNBOUNDED_PARAM, reason,
                          "Constraint " + std::to_string(constraint) + " uses parameter " + quoted(name) +
                              ", which has no binding");
        }
        kind = it->second.first;
        ref = it->second.second;
        return OKAY;
    };
    for (size_t i = 0; i < copy->constraints.size(); ++i) {
        ApiConstraint& c = copy->constraints[i];
        if (ApiErrorCode code = bindSide(c.lhsRef, c.lhsKind, i); code != OKAY) return code;
        if (ApiErrorCode code = bindSide(c.rhsRef, c.rhsKind, i); code != OKAY) return code;
    }

    // A negative objective row means there is no objective, and then there is nothing to fold or
    // refuse.
    if (copy->objective >= 0) {
        FoldContext objective{copy, KIND_E, copy->objective, nullptr};
        if (ApiErrorCode code = foldOperand(objective); code != OKAY)
            return foldFailure(copy, code, "the objective", reason);
        // The solver needs an objective over variables.
        if (objective.kind != KIND_E)
            return refuse(INTERNAL_ERROR, reason, "The objective folds to a constant: it depends on no variable");
    }

    // Kind and ref are written back together because a fold can change the kind, and the ref then
    // counts rows of another table. A failure midway leaves the copy partly rewritten, which is
    // acceptable because zorv_optimize discards it.
    for (size_t i = 0; i < copy->constraints.size(); ++i) {
        ApiConstraint& c = copy->constraints[i];
        const std::string what = "constraint " + std::to_string(i);
        FoldContext lhs{copy, c.lhsKind, c.lhsRef, nullptr};
        if (ApiErrorCode code = foldOperand(lhs); code != OKAY) return foldFailure(copy, code, what, reason);
        c.lhsKind = lhs.kind;
        c.lhsRef = lhs.ref;
        FoldContext rhs{copy, c.rhsKind, c.rhsRef, nullptr};
        if (ApiErrorCode code = foldOperand(rhs); code != OKAY) return foldFailure(copy, code, what, reason);
        c.rhsKind = rhs.kind;
        c.rhsRef = rhs.ref;
    }
    return OKAY;
}

extern "C" {

ZORV_API int32_t zorv_optimize(ApiModel* model, ProblemCtx* ctx, zorv_optimize_callback callback, void* userData,
                               const char** message) {
    // Without a message pointer there is nowhere to put a text, so only the code goes back. This
    // test must precede each use of tellCaller, which writes through the pointer.
    if (message == nullptr) return INTERNAL_ERROR;
    if (model == nullptr || !model->store) return tellCaller(message, "Optimize was given no model", INTERNAL_ERROR);
    if (ctx == nullptr) return tellCaller(message, "Optimize was given no problem context", INTERNAL_ERROR);
    try {
        *message = kNothingWrong;
        // The time limit bounds the whole call, the copy and the folds too.
        double limit = 0.0;
        // A limit that can't be read leaves the call unlimited instead of failing it.
        if (zorv_get_double_opt(model, "solver_max_time_limit", &limit) != OKAY)
            limit = std::numeric_limits<double>::infinity();
        const kp::CallDeadline deadline(limit);
        std::string reason;
        if (ApiErrorCode code = checkBindings(model, *ctx, &reason); code != OKAY)
            return tellCaller(message, reason, code);
        std::unique_ptr<ApiModel> copy = copyModel(model);
        prepareSolutionSlots(model);
        if (ApiErrorCode code = bindParameters(copy.get(), *ctx, &reason); code != OKAY) {
            clearSolution(model);  // nothing was solved
            return tellCaller(message, reason, code);
        }
        const char* logPath = model->logPath ? model->logPath->c_str() : nullptr;
        // The log file the run opens takes the closing summary too.
        const kp::CallLog callLog;
        // The model and the option values come from the copy, but the record is the caller's, so
        // results land where the attribute readers look. The run also gets `message` and may
        // replace the text set above.
        const int result = runOptimize(copy.get(), &model->solution, copy->intOptionValues.data(),
                                       copy->doubleOptionValues.data(), callback, userData, logPath, message);
        const int32_t code = settleRun(model, result);
        printHeldSummary(model);
        return code;
    } catch (const std::bad_alloc&) {
        // The slots may be half filled: they hold no solution.
        model->solution.printSummary = nullptr;
        clearSolution(model);
        return tellCaller(message, "Out of memory: the model needs more memory than could be allocated",
                          INTERNAL_ERROR);
    } catch (const std::exception& e) {
        // The pending summary is dropped unprinted, since the record it would report on is cleared
        // next.
        model->solution.printSummary = nullptr;
        clearSolution(model);
        return tellCaller(message, std::string("Optimize stopped on an internal error: ") + e.what(), INTERNAL_ERROR);
    } catch (...) {
        model->solution.printSummary = nullptr;
        clearSolution(model);
        return tellCaller(message, "Optimize stopped on an internal error", INTERNAL_ERROR);
    }
}

}  // extern "C"
