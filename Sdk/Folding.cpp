/*
 * Reduces an operand to a constant by evaluating the expression graph below it and storing results
 * as new constants. foldOperand walks the graph, sending leaves to foldLeaf and expressions with
 * constant operands to evaluateExpression, which picks the evaluator for operators, functions or
 * user functions. These load inputs through operandTensor, and storeResult writes the output back
 * and gives its ref. With a source model, variables take its solution values; without one they
 * stay, and so do the expressions above them. The walk edits its own copies of operand rows, so
 * stored expressions keep their operands.
 */
#include "Sdk/Folding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Sdk/UserFunctions.h"
#include "runtime/CallDeadline.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"
#include "tensor/TensorArithmetic.h"
#include "tensor/TensorMatmul.h"

namespace {

// Sparse results are stored with 32-bit entry counts.
constexpr uint64_t kMaxSparseEntries = uint64_t{1} << 31;

// Replaces a variable operand by a dense constant of its solution values
// (one value, of no dimensions, for a variable without dimensions).
ApiErrorCode substituteVariable(const ApiModel* source, ApiModel* target, FoldContext& context) {
    // The values come from source while the new constant goes into target. The same ref is used
    // for both, so a variable must have the same index in the two models.
    const ModelStore& store = *source->store;
    VarRow var;
    if (ApiErrorCode code = store.readVar(context.ref, var); code != OKAY) return code;
    TensorShape shape;
    if (ApiErrorCode code = store.readShape(var.shape, shape); code != OKAY) return code;
    if (!source->hasSolution()) return NO_SOLUTION;
    // The table size and then the slot are tested before either is used as an index; a variable
    // outside them has no value to substitute.
    if (context.ref >= static_cast<int32_t>(source->varSlot.size())) return NO_SOLUTION;
    const int32_t slot = source->varSlot[static_cast<size_t>(context.ref)];
    if (slot < 0 || slot >= source->solution.slotCount()) return NO_SOLUTION;
    const std::vector<double>& values = (*source->solution.slots)[static_cast<size_t>(slot)];
    const uint64_t n = shape.numel();
    if (n == 0) return INVALID_IDX;
    // For a 2 x 3 variable n is 6, and fewer than 6 values would let the store read past the end
    // of the vector.
    if (values.size() < n) return NO_SOLUTION;
    int32_t index = -1;
    if (ApiErrorCode code = storeDense(target, shape.ndim(), shape.data(), values.data(), &index); code != OKAY)
        return code;
    // The operand is repointed only after the constant was stored, so on failure it still names
    // the variable.
    context.kind = KIND_D;
    context.ref = index;
    return OKAY;
}

// Stores a result tensor as a constant and points the operand at it.
ApiErrorCode storeResult(ApiModel* model, const Tensor& result, FoldContext& context) {
    const TensorShape& shape = result.shape();
    int32_t index = -1;
    if (!result.isDense()) {
        const SparseTensor& sparse = *result.sparse();
        // Keeps the count below 2^31, the largest that still fits a signed 32-bit number being
        // 2^31 - 1.
        if (sparse.nnz() >= kMaxSparseEntries) return INVALID_IDX;
        // The tensor's positions are unsigned and storeSparse takes signed ones, hence the
        // converted copy; the values are passed on directly.
        std::vector<int64_t> indices(sparse.nnz());
        for (uint64_t k = 0; k < sparse.nnz(); ++k) indices[k] = static_cast<int64_t>(sparse.indexAt(k));
        if (ApiErrorCode code = storeSparse(model, shape.ndim(), shape.data(), static_cast<int64_t>(sparse.nnz()),
                                            indices.data(), sparse.values(), &index);
            code != OKAY)
            return code;
        context.kind = KIND_S;
    } else {
        if (ApiErrorCode code = storeDense(model, shape.ndim(), shape.data(), result.dense()->data(), &index);
            code != OKAY)
            return code;
        context.kind = KIND_D;
    }
    context.ref = index;
    return OKAY;
}

ApiErrorCode evaluateOperator(const ApiModel* model, int32_t opr, const std::vector<OperandRow>& operands,
                              Tensor& result) {
    if (operands.empty()) return INTERNAL_ERROR;
    Tensor a;
    // Only the first operand is loaded up front. The second of SLC is a slice chain and that of
    // RSP a shape, and operandTensor would answer INTERNAL_ERROR for either, so each branch reads
    // its own.
    if (ApiErrorCode code = operandTensor(model, operands[0].ref, operands[0].kind, a); code != OKAY) return code;
    switch (opr) {
        case NEG: result = a.negate(); return OKAY;
        case TRS: result = a.transpose(); return OKAY;
        case SLC: {
            if (operands.size() < 2 || operands[1].kind != KIND_R) return INTERNAL_ERROR;
            std::vector<SliceRow> chain;
            if (ApiErrorCode code = model->store->readSliceChain(operands[1].ref, chain); code != OKAY) return code;
            std::vector<int> starts, stops, steps;
            for (const SliceRow& s : chain) {
                starts.push_back(s.start);
                stops.push_back(s.stop);
                steps.push_back(s.step);
            }
            const int count = static_cast<int>(chain.size());
            // More slices than dimensions, such as three on a matrix, are refused before the
            // tensor is asked.
            if (count > a.ndim()) return BAD_SLICE;
            TensorResult sliced = a.slice(count, starts.data(), stops.data(), steps.data());
            if (!sliced.ok) return BAD_SLICE;
            result = std::move(sliced.value);
            return OKAY;
        }
        case RSP: {
            if (operands.size() < 2) return INTERNAL_ERROR;
            TensorShape target;
            if (ApiErrorCode code = model->store->readShape(operands[1].ref, target); code != OKAY) return code;
            if (!a.reshape(target)) return SHAPE_MISMATCHED;
            result = std::move(a);
            return OKAY;
        }
        case ADD: case SUB: case MUL: case DIV: case MML: case POW: {
            if (operands.size() < 2) return INTERNAL_ERROR;
            Tensor b;
            if (ApiErrorCode code = operandTensor(model, operands[1].ref, operands[1].kind, b); code != OKAY)
                return code;
            TensorResult r;
            switch (opr) {
                case ADD: r = tensorAdd(a, b); break;
                case SUB: r = tensorSubtract(a, b); break;
                case MUL: r = tensorMultiply(a, b); break;
                case DIV: r = tensorDivide(a, b); break;
                case MML: r = tensorMatmul(a, b); break;
                // The outer case list leaves POW as the only operator that gets here.
                default: r = tensorPower(a, b); break;
            }
            // A failed quotient is a zero divisor; any other failure is a
            // pair of operands that do not fit (possible for POW, whose
            // second operand the builder does not check).
            if (!r.ok) return opr == DIV ? ALGEBRAIC_ERROR : SHAPE_MISMATCHED;
            result = std::move(r.value);
            return OKAY;
        }
        default:
            std::fprintf(stderr, "bad oprator type %d\n", opr);
            return INTERNAL_ERROR;
    }
}

// arity is the hundreds digit of the function id: 215 gives 2 and takes the first two operands,
// while 9 stands for a variable count and takes them all.
ApiErrorCode evaluateFunction(const ApiModel* model, int32_t arity, int32_t opr,
                              const std::vector<OperandRow>& operands, Tensor& result) {
    const size_t count = arity == 9 ? operands.size() : static_cast<size_t>(arity);
    if (count > operands.size()) return INTERNAL_ERROR;
    std::vector<Tensor> tensors(count);
    // The pointers stay valid because tensors already has its final size. They refer to local
    // copies, so a function that alters its arguments does not reach the stored constants.
    std::vector<Tensor*> args(count);
    for (size_t k = 0; k < count; ++k) {
        if (ApiErrorCode code = operandTensor(model, operands[k].ref, operands[k].kind, tensors[k]); code != OKAY)
            return code;
        args[k] = &tensors[k];
    }
    return static_cast<ApiErrorCode>(functionEval(opr, args, result));
}

// Packs all operands into three flat arrays for the callback. A 2 x 3 matrix followed by a value
// without dimensions gives ndims {2, 0}, dims {2, 3} and 6 + 1 = 7 values; the callback finds each
// operand by walking ndims and dims.
ApiErrorCode evaluateUdf(const ApiModel* model, void* context, int32_t opr, const std::vector<OperandRow>& operands,
                         Tensor& result) {
    const UdfEntry* entry = findUdf(opr);
    if (entry == nullptr || entry->function == nullptr) return UDF_NOT_FOUND;
    std::vector<int32_t> ndims, dims;
    std::vector<double> values;
    for (const OperandRow& op : operands) {
        TensorShape shape;
        if (ApiErrorCode code = model->store->operandShape(op.ref, op.kind, shape); code != OKAY) return code;
        ndims.push_back(shape.ndim());
        dims.insert(dims.end(), shape.begin(), shape.end());
        Tensor t;
        if (ApiErrorCode code = operandTensor(model, op.ref, op.kind, t); code != OKAY) return code;
        // A sparse tensor holds only its entries, while the callback expects one value for each
        // element.
        if (!t.isDense()) return BAD_ARG_TYPE;
        // Row-major, as stored: the layout every callback of a user
        // function receives.
        const double* data = t.dense()->data();
        values.insert(values.end(), data, data + t.numel());
    }
    double value = 0.0;
    // A nonzero return is the callback's way to report failure; the value it may have written is
    // then discarded.
    if (entry->function(context, static_cast<int32_t>(operands.size()), ndims.data(), dims.data(), values.data(),
                        &value) != 0)
        return INTERNAL_ERROR;
    DenseTensor scalar;
    *scalar.data() = value;
    result = Tensor(std::move(scalar));
    return OKAY;
}

ApiErrorCode evaluateExpression(ApiModel* model, const ExprRow& expr, const std::vector<OperandRow>& operands,
                                FoldContext& context) {
    Tensor result;
    ApiErrorCode code = OKAY;
    const int32_t opr = expr.opr;
    // The range starts at 1 because NOP, code 0, computes nothing; foldOperand does not send it
    // here. Codes 11 to 99 end in the default branch of evaluateOperator.
    if (opr >= 1 && opr <= 99) {
        code = evaluateOperator(model, opr, operands, result);
    } else if ((opr >= 100 && opr <= 399) || (opr >= 900 && opr <= 999)) {
        code = evaluateFunction(model, opr / 100, opr, operands, result);
    } else if (opr > 9999) {
        code = evaluateUdf(model, expr.udfctx, opr, operands, result);
    } else {
        std::fprintf(stderr, "unknown operator %d\n", opr);
        code = INTERNAL_ERROR;
    }
    if (code != OKAY) return code;
    return storeResult(model, result, context);
}

// Slice chains and target shapes count as constants, or no slice or reshape would ever be
// evaluated. Parameters pass this test too, but foldLeaf has already failed on them by then.
bool isConstantKind(int32_t kind) { return kind != KIND_V && kind != KIND_E; }

}  // namespace

// Makes an independent copy of a stored constant and accepts no other kind. out is assigned at the
// end, so an error or an exception from the deadline poll leaves it as it was.
ApiErrorCode operandTensor(const ApiModel* model, int32_t ref, int32_t kind, Tensor& out) {
    const ModelStore& store = *model->store;
    if (kind == KIND_D) {
        DenseConstant c;
        if (ApiErrorCode code = store.readDenseConstant(ref, c); code != OKAY) return code;
        DenseTensor dense(c.shape);
        dense.allocate();
        // A large constant is copied in bands: a stage before the iteration
        // (the tree read of the optimize call) looks at its deadline between
        // them.  The export that made the copy turns the raise into an error
        // code; its caller looks again and raises with the stage's text.
        constexpr uint64_t kBand = uint64_t{1} << 12;
        // 10000 values are copied as 4096, 4096 and 1808, with a poll before each band, the first
        // included.
        for (uint64_t first = 0; first < c.count; first += kBand) {
            kp::pollDeadlineStage();
            const uint64_t n = std::min<uint64_t>(kBand, c.count - first);
            std::memcpy(dense.data() + first, c.values + first, n * sizeof(double));
        }
        out = Tensor(std::move(dense));
        return OKAY;
    }
    if (kind == KIND_S) {
        SparseRow row;
        if (ApiErrorCode code = store.readSparse(ref, row); code != OKAY) return code;
        TensorShape shape;
        if (ApiErrorCode code = store.readShape(row.shape, shape); code != OKAY) return code;
        // Tested before allocating: a negative count would become an enormous unsigned one, and
        // hasRun confirms that the entries all lie in the table.
        if (row.nzs < 0 || !store.hasRun(TABLE_ENTRY, row.entries, row.nzs)) return INTERNAL_ERROR;
        SparseTensor sparse(shape);
        sparse.allocate(static_cast<uint64_t>(row.nzs));
        for (int32_t k = 0; k < row.nzs; ++k) {
            EntryRow entry;
            if (ApiErrorCode code = store.readEntry(row.entries + k, entry); code != OKAY) return code;
            sparse.indices()[k] = static_cast<uint64_t>(entry.index);
            sparse.values()[k] = entry.value;
        }
        out = Tensor(std::move(sparse));
        return OKAY;
    }
    return INTERNAL_ERROR;
}

namespace {

// Folds an operand that is not an expression.
ApiErrorCode foldLeaf(FoldContext& context) {
    // A parameter has no value to put in its place, so one anywhere below the operand fails the
    // whole fold. A variable without a source model is not an error and is simply left alone.
    if (context.kind == KIND_P) return UNBOUNDED_PARAM;
    if (context.kind == KIND_V && context.source != nullptr) {
        if (!context.source->store) return INTERNAL_ERROR;
        return substituteVariable(context.source, context.model, context);
    }
    return OKAY;
}

// One expression being folded: its row, the folded copies of its operands
// and the next operand to fold.
struct FoldFrame {
    ExprRow expr;
    std::vector<OperandRow> operands;
    // Stays on an expression operand while its child is open, so the finished child knows which
    // operand to replace.
    size_t next = 0;
};

ApiErrorCode openFrame(const ApiModel* model, int32_t ref, FoldFrame& frame) {
    if (ApiErrorCode code = model->store->readExpr(ref, frame.expr); code != OKAY) return code;
    return model->store->readOperands(frame.expr, frame.operands);
}

}  // namespace

// Writes the result into context only on success. Constants stored for inner expressions before a
// later failure are not removed here.
ApiErrorCode foldOperand(FoldContext& context) {
    if (context.model == nullptr || !context.model->store) return INTERNAL_ERROR;
    if (context.kind != KIND_E) return foldLeaf(context);

    // Depth-first over the operands with an explicit stack, so that deeply
    // nested expressions do not exhaust the call stack.  Each expression is
    // folded once: its result is remembered by expression index and reused
    // wherever the graph shares it, so a chain e(k+1) = e(k) + e(k) costs K
    // steps, not 2^K.  An expression still open when it is met again would
    // be a cycle (never stored): INTERNAL_ERROR.
    ApiModel* model = context.model;
    // Operand kinds are not negative, so this mark cannot be confused with the kind of a finished
    // result.
    constexpr int32_t kOpen = -1;
    std::unordered_map<int32_t, OperandRow> folded;
    std::vector<FoldFrame> stack(1);
    if (ApiErrorCode code = openFrame(model, context.ref, stack.back()); code != OKAY) return code;
    folded[context.ref] = OperandRow{kOpen, 0};
    OperandRow result{KIND_E, context.ref};
    while (!stack.empty()) {
        FoldFrame& frame = stack.back();
        if (frame.next < frame.operands.size()) {
            OperandRow& op = frame.operands[frame.next];
            if (op.kind == KIND_E) {
                auto known = folded.find(op.ref);
                if (known != folded.end()) {
                    if (known->second.kind == kOpen) return INTERNAL_ERROR;
                    // In e1 + e1 the second operand arrives here and takes the constant stored for
                    // the first, so no second row is made.
                    op = known->second;
                    ++frame.next;
                    continue;
                }
                FoldFrame child;
                if (ApiErrorCode code = openFrame(model, op.ref, child); code != OKAY) return code;
                folded[op.ref] = OperandRow{kOpen, 0};
                // The push may move all frames and leave frame and op dangling; the loop restarts
                // at once and takes a fresh reference.
                stack.push_back(std::move(child));
                continue;
            }
            FoldContext leaf{model, op.kind, op.ref, context.source};
            if (ApiErrorCode code = foldLeaf(leaf); code != OKAY) return code;
            op.kind = leaf.kind;
            op.ref = leaf.ref;
            ++frame.next;
            continue;
        }
        // Every operand folded: evaluate when all are constants.
        const int32_t selfRef = stack.size() == 1 ? context.ref
                                                  : stack[stack.size() - 2].operands[stack[stack.size() - 2].next].ref;
        // selfRef is read from the parent's current operand, which still holds this expression's
        // index because next was not advanced; the root has no parent and uses context.ref.
        FoldContext self{model, KIND_E, selfRef, context.source};
        const bool allConstant = std::all_of(frame.operands.begin(), frame.operands.end(),
                                             [](const OperandRow& op) { return isConstantKind(op.kind); });
        // When this is skipped, self keeps kind E and its own ref, so the expressions above it see
        // an operand that is not constant and stay unevaluated too.
        if (allConstant && frame.expr.opr != NOP) {
            if (ApiErrorCode code = evaluateExpression(model, frame.expr, frame.operands, self); code != OKAY)
                return code;
        }
        const OperandRow done{self.kind, self.ref};
        // Replaces the open mark, so later uses find the result instead of reporting a cycle.
        folded[selfRef] = done;
        // Ends the life of frame; from here on only the copy in done may be used.
        stack.pop_back();
        if (stack.empty()) {
            result = done;
        } else {
            FoldFrame& parent = stack.back();
            parent.operands[parent.next] = done;
            ++parent.next;
        }
    }
    context.kind = result.kind;
    context.ref = result.ref;
    return OKAY;
}
