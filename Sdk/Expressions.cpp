// The expression builder, shape inference, feature masks and the expression
// exports.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Sdk/ExportGuard.h"
#include "Sdk/Expression.h"
#include "Sdk/UserFunctions.h"
#include "Sdk/zorv.h"
#include "tensor/FunctionRegistry.h"

namespace {

// A range test only: an id inside the range may still be unregistered, which findFunction decides.
bool isBuiltinRange(int32_t opr) { return opr >= kFirstBuiltinFunctionId && opr < kFirstUdfId; }

// Operand count of a basic operator.
int32_t operatorArity(int32_t opr) { return opr <= TRS ? 1 : 2; }

// Gives the bit that degreeClass reads back as the same number. Degrees from 3 upwards share
// FEAT_DEGREE_HIGH, so the exact degree is lost there.
int32_t degreeBits(int32_t d) {
    if (d <= 0) return 0;
    if (d == 1) return FEAT_VAR;
    if (d == 2) return FEAT_DEGREE2;
    return FEAT_DEGREE_HIGH;
}

// Degrees add up in a product: variable times variable is 1 + 1 = 2 and sets FEAT_DEGREE2,
// constant times variable is 0 + 1 = 1 and sets FEAT_VAR, and two operands of class 3 give 6,
// which is again FEAT_DEGREE_HIGH.
int32_t productDegree(int32_t m0, int32_t m1) { return degreeBits(degreeClass(m0) + degreeClass(m1)); }

}  // namespace

// The highest bit is tested first because masks accumulate: x * x carries FEAT_VAR from its
// operands next to the FEAT_DEGREE2 of the product, and must come out as 2.
int32_t degreeClass(int32_t mask) {
    if (mask & FEAT_DEGREE_HIGH) return 3;
    if (mask & FEAT_DEGREE2) return 2;
    if (mask & FEAT_VAR) return 1;
    return 0;
}

ApiErrorCode checkOperand(const ModelStore& store, int32_t ref, int32_t kind, int32_t selfIndex) {
    switch (kind) {
        // Only the head row of the slice chain is checked here; the rest of the chain is read by
        // readSliceChain when the shape is inferred.
        case KIND_R: return ref >= 0 && ref < store.rowCount(TABLE_SLICE) ? OKAY : RANGE_NOT_FOUND;
        // The shape itself is thrown away; readShape is called for its verdict on the ref.
        case KIND_A: {
            TensorShape shape;
            return store.readShape(ref, shape);
        }
        case KIND_S: return store.rowOf(TABLE_SPARSE, ref) ? OKAY : SPARSE_NOT_FOUND;
        case KIND_D: return store.rowOf(TABLE_DENSE, ref) ? OKAY : DENSE_NOT_FOUND;
        case KIND_P: return store.rowOf(TABLE_PARAM, ref) ? OKAY : PARAM_NOT_FOUND;
        case KIND_V: return store.rowOf(TABLE_VAR, ref) ? OKAY : VAR_NOT_FOUND;
        // For an expression about to become row 5, refs 0 to 4 pass and 5 is refused. When a
        // stored expression is re-checked, later rows already exist, so it is the selfIndex bound
        // and not the row lookup that keeps forward references out.
        case KIND_E: return ref >= 0 && ref < selfIndex && store.rowOf(TABLE_EXPR, ref) ? OKAY : EXPR_NOT_FOUND;
        default:
            // What reading the shape of such an operand reports.
            std::fprintf(stderr, "Unexpected arg type\n");
            return BAD_ARG_TYPE;
    }
}

// Tests run from range to registration to count, so an unknown id is reported as such even when
// the count is wrong too. Callers rely on OKAY meaning at least one operand.
ApiErrorCode checkOperator(int32_t opr, int32_t nargs) {
    if (opr < 0 || (opr > POW && opr < kFirstBuiltinFunctionId)) {
        std::fprintf(stderr, "Unknown operator %d\n", static_cast<int>(opr));
        return INVALID_OP;
    }
    if (opr >= kFirstUdfId) {
        if (findUdf(opr) == nullptr) return UDF_NOT_FOUND;
        // No operand count is compared with the registration of a user-defined function; one or
        // more is accepted.
        return nargs >= 1 ? OKAY : BAD_ARG_NUM;
    }
    if (isBuiltinRange(opr)) {
        if (findFunction(opr) == nullptr) return FUNC_NOT_FOUND;
        // The sign is tested before the cast, since a negative count would turn into a huge
        // size_t.
        return nargs >= 1 && argumentCountFits(opr, static_cast<size_t>(nargs)) ? OKAY : BAD_ARG_NUM;
    }
    return nargs == operatorArity(opr) ? OKAY : BAD_ARG_NUM;
}

// Begins with the shape of the first operand and transforms it in place. The output is assigned
// just before an OKAY return, so it keeps its old value on failure. Refs are not compared with the
// expression's own index here, which is why checkOperand has to run first.
ApiErrorCode inferShape(const ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                        const int32_t* kinds, TensorShape& shape) {
    const ModelStore& store = *model->store;
    if (opr >= kFirstUdfId) {
        // A user-defined function yields one value whatever its operands look like, so their
        // shapes are not read. Folding stores its result as a single value to match.
        shape = TensorShape();
        return OKAY;
    }
    if (nargs < 1) return BAD_ARG_NUM;
    TensorShape s0;
    if (ApiErrorCode code = store.operandShape(refs[0], kinds[0], s0); code != OKAY) return code;
    if (opr < 0 || (opr > POW && opr < kFirstBuiltinFunctionId)) {
        std::fprintf(stderr, "Unknown operator %d\n", static_cast<int>(opr));
        return INVALID_OP;
    }
    if (opr >= kFirstBuiltinFunctionId) {
        std::vector<TensorShape> shapes(static_cast<size_t>(nargs));
        shapes[0] = std::move(s0);
        for (int32_t k = 1; k < nargs; ++k)
            if (ApiErrorCode code = store.operandShape(refs[k], kinds[k], shapes[static_cast<size_t>(k)]);
                code != OKAY)
                return code;
        // Pointers are taken only once shapes has its final size; growing the vector afterwards
        // would leave them dangling.
        std::vector<const TensorShape*> args;
        args.reserve(shapes.size());
        for (const TensorShape& s : shapes) args.push_back(&s);
        TensorShape result;
        const int32_t code = functionShape(opr, args, result);
        if (code != OKAY) return static_cast<ApiErrorCode>(code);
        shape = std::move(result);
        return OKAY;
    }
    if (nargs != operatorArity(opr)) return BAD_ARG_NUM;
    switch (opr) {
        case NOP:
        case NEG: shape = std::move(s0); return OKAY;
        case TRS:
            s0.reverse();
            shape = std::move(s0);
            return OKAY;
        case SLC: {
            // Each row of the chain supplies one start, stop and step. They are spread over three
            // parallel arrays because slice takes them that way.
            std::vector<SliceRow> chain;
            if (ApiErrorCode code = store.readSliceChain(refs[1], chain); code != OKAY) return code;
            std::vector<int32_t> starts, stops, steps;
            for (const SliceRow& r : chain) {
                starts.push_back(r.start);
                stops.push_back(r.stop);
                steps.push_back(r.step);
            }
            if (!s0.slice(static_cast<int>(chain.size()), starts.data(), stops.data(), steps.data()))
                return BAD_SLICE;
            shape = std::move(s0);
            return OKAY;
        }
        case RSP: {
            TensorShape target;
            if (ApiErrorCode code = store.readShape(refs[1], target); code != OKAY) return code;
            // A reshape keeps the number of elements: 2 x 3 may become 3 x 2 or 6, but not 2 x 2,
            // since 6 differs from 4.
            if (target.numel() != s0.numel() || !target.isValid()) return SHAPE_MISMATCHED;
            shape = std::move(target);
            return OKAY;
        }
        case ADD:
        case SUB:
        case MUL:
        case DIV:
        case POW: {
            TensorShape s1;
            if (ApiErrorCode code = store.operandShape(refs[1], kinds[1], s1); code != OKAY) return code;
            // broadcast and matmul change s0 into the result shape and return false when the pair
            // does not fit, so s0 must not be read as the first operand's shape afterwards.
            if (!s0.broadcast(s1)) return SHAPE_MISMATCHED;
            shape = std::move(s0);
            return OKAY;
        }
        case MML: {
            TensorShape s1;
            if (ApiErrorCode code = store.operandShape(refs[1], kinds[1], s1); code != OKAY) return code;
            if (!s0.matmul(s1)) return SHAPE_MISMATCHED;
            shape = std::move(s0);
            return OKAY;
        }
        default: return INVALID_OP;
    }
}

// First gives each operand a mask, then merges the masks by operator. An expression operand
// contributes the mask kept in its row, so the graph below it is not walked again; that row must
// therefore hold its final mask before anything built on it is processed.
ApiErrorCode exprFeature(const ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                         const int32_t* kinds, int32_t& mask) {
    const ModelStore& store = *model->store;
    if (opr >= kFirstUdfId) {
        // What the callback computes is not visible here, so the result counts as depending on
        // variables even when every operand is constant. The operands' own masks are not merged
        // in.
        mask = FEAT_UDF | FEAT_VAR;
        return OKAY;
    }
    std::vector<int32_t> m(static_cast<size_t>(nargs), 0);
    for (int32_t k = 0; k < nargs; ++k) {
        int32_t& mk = m[static_cast<size_t>(k)];
        switch (kinds[k]) {
            case KIND_R: mk = FEAT_SLC; break;
            case KIND_A: mk = FEAT_RSP; break;
            case KIND_S: mk = FEAT_SPARSE; break;
            case KIND_D: mk = FEAT_DENSE; break;
            case KIND_P: mk = FEAT_PARAM; break;
            case KIND_V: mk = FEAT_VAR; break;
            case KIND_E: {
                ExprRow row;
                if (ApiErrorCode code = store.readExpr(refs[k], row); code != OKAY) return code;
                mk = row.feature;
                break;
            }
            default:
                std::fprintf(stderr, "Unknown argtype %d\n", static_cast<int>(kinds[k]));
                return BAD_ARG_TYPE;
        }
    }
    if (opr >= kFirstBuiltinFunctionId) {
        const FunctionInfo* info = findFunction(opr);
        if (info == nullptr) return FUNC_NOT_FOUND;
        int32_t all = 0, d = 0;
        for (int32_t mk : m) {
            all |= mk;
            d = std::max(d, degreeClass(mk));
        }
        // The increment applies only when a variable is involved. With an increment of 1, a
        // variable argument gives 1 + 1 = 2 and sets FEAT_DEGREE2, while a constant argument stays
        // at 0. A total of 1 needs no bit of its own, because FEAT_VAR was already merged from the
        // operand.
        if (d > 0) d += info->degreeIncrement;
        if (d == 2) all |= FEAT_DEGREE2;
        if (d > 2) all |= FEAT_DEGREE_HIGH;
        mask = all;
        return OKAY;
    }
    if (opr < 0 || opr > POW) {
        std::fprintf(stderr, "Unknown operator %d\n", static_cast<int>(opr));
        return INVALID_OP;
    }
    if (nargs != operatorArity(opr)) return BAD_ARG_NUM;
    const int32_t m0 = m[0];
    // A unary operator has no second mask; 0 adds neither bits nor degree.
    const int32_t m1 = nargs > 1 ? m[1] : 0;
    switch (opr) {
        case NOP:
        case NEG: mask = m0; break;
        case TRS: mask = m0 | FEAT_TRS; break;
        case SLC: mask = m0 | FEAT_SLC; break;
        case RSP: mask = m0 | FEAT_RSP; break;
        case ADD: mask = m0 | m1 | FEAT_ADD; break;
        case SUB: mask = m0 | m1 | FEAT_SUB; break;
        case MUL: mask = m0 | m1 | FEAT_MUL | productDegree(m0, m1); break;
        // The divisor's degree is added, not subtracted: x / y for two variables is class 2, and x
        // / p for a parameter p stays class 1.
        case DIV: mask = m0 | m1 | FEAT_DIV | productDegree(m0, m1); break;
        case MML: mask = m0 | m1 | FEAT_MML | productDegree(m0, m1); break;
        case POW: mask = m0 | m1 | FEAT_POW | productDegree(m0, m1); break;
        default: return INVALID_OP;
    }
    return OKAY;
}

namespace {

// Operator, operand and shape checks shared by building and re-checking;
// on success the shape and feature of the expression.
ApiErrorCode checkExpression(const ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                             const int32_t* kinds, int32_t selfIndex, TensorShape& shape, int32_t& feature) {
    // This must come first: it guarantees at least one operand, and exactly two for SLC and RSP,
    // which makes reading kinds[1] below valid. Null arrays are refused next, before the first
    // read from them.
    if (ApiErrorCode code = checkOperator(opr, nargs); code != OKAY) return code;
    if (refs == nullptr || kinds == nullptr) return INTERNAL_ERROR;
    const ModelStore& store = *model->store;
    for (int32_t k = 0; k < nargs; ++k)
        if (ApiErrorCode code = checkOperand(store, refs[k], kinds[k], selfIndex); code != OKAY) return code;
    // The second operand of a slice is its slice chain, of a reshape its
    // target shape; nothing else may stand there.
    if ((opr == SLC && kinds[1] != KIND_R) || (opr == RSP && kinds[1] != KIND_A)) return BAD_ARG_TYPE;
    // Runs only after every ref was checked, since both inferShape and exprFeature take their
    // operands as already checked.
    if (ApiErrorCode code = inferShape(model, opr, nargs, refs, kinds, shape); code != OKAY) return code;
    // A result shape no variable could have (more elements than int64
    // holds) is refused as zorv_add_var refuses it.
    if (!shape.isValid()) return INTERNAL_ERROR;
    return exprFeature(model, opr, nargs, refs, kinds, feature);
}


// The model and its store are tested before body runs, so the lambdas below can use model->store
// directly. Each export in this source goes through here, which turns exceptions into
// INTERNAL_ERROR.
template <class F>
int32_t guardedModel(ApiModel* model, F&& body) {
    if (model == nullptr || !model->store) return INTERNAL_ERROR;
    return guarded(std::forward<F>(body));
}

}  // namespace

ApiErrorCode buildExpression(ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                             const int32_t* kinds, int32_t* index, void* context) {
    if (model == nullptr || !model->store) return INTERNAL_ERROR;
    ModelStore& store = *model->store;
    // The current row count is the index the new row will get, so it serves as the upper bound for
    // expression operands.
    const int32_t self = store.rowCount(TABLE_EXPR);
    TensorShape shape;
    int32_t feature = 0;
    if (ApiErrorCode code = checkExpression(model, opr, nargs, refs, kinds, self, shape, feature); code != OKAY)
        return code;
    // The expr row records only the first operand row and the count, so the operands must be
    // stored as one unbroken run. The expr row is appended last and thus refers only to rows that
    // are already there.
    int32_t first = store.rowCount(TABLE_OPERAND);
    for (int32_t k = 0; k < nargs; ++k) store.appendOperand(refs[k], kinds[k]);
    const int32_t shapeRow = store.appendShape(shape);
    const int32_t row = store.appendExpr(shapeRow, feature, opr, nargs, first);
    // Folding hands this pointer to the callback unchanged, so the caller must keep what it points
    // at alive for as long as the expression may be evaluated.
    if (opr >= kFirstUdfId) store.setExprUdfctx(row, context);
    if (index != nullptr) *index = row;
    return OKAY;
}

// Has to be called in ascending index order: the mask of an expression operand is read from its
// stored row, so an operand that was not yet re-checked would pass on whatever mask it was loaded
// with. The row is changed only after all checks have passed.
ApiErrorCode revalidateExpression(ApiModel* model, int32_t index) {
    if (model == nullptr || !model->store) return INTERNAL_ERROR;
    ModelStore& store = *model->store;
    ExprRow row;
    if (ApiErrorCode code = store.readExpr(index, row); code != OKAY) return code;
    std::vector<OperandRow> operands;
    if (ApiErrorCode code = store.readOperands(row, operands); code != OKAY) return code;
    // checkExpression reads refs and kinds as separate arrays, as the exports pass them, so the
    // stored pairs are split up again.
    std::vector<int32_t> refs, kinds;
    for (const OperandRow& op : operands) {
        refs.push_back(op.ref);
        kinds.push_back(op.kind);
    }
    TensorShape shape;
    int32_t feature = 0;
    if (ApiErrorCode code = checkExpression(model, row.opr, row.nargs, refs.data(), kinds.data(), index, shape,
                                            feature);
        code != OKAY)
        return code;
    store.setExprFeature(index, feature);
    // The shape is inferred from the operands and the row is pointed at a new shape row; the shape
    // it referred to before is not compared with the result.
    store.setExprShape(index, store.appendShape(shape));
    return OKAY;
}

extern "C" {

// The addresses of the by-value parameters serve as arrays of length one; they stay valid until
// the call returns.
ZORV_API int32_t zorv_add_expr_nop(ApiModel* model, int32_t ref, int32_t kind, int32_t* index) {
    return guardedModel(model, [&] { return buildExpression(model, NOP, 1, &ref, &kind, index); });
}

ZORV_API int32_t zorv_add_expr_neg(ApiModel* model, int32_t ref, int32_t kind, int32_t* index) {
    return guardedModel(model, [&] { return buildExpression(model, NEG, 1, &ref, &kind, index); });
}

ZORV_API int32_t zorv_add_expr_trans(ApiModel* model, int32_t ref, int32_t kind, int32_t* index) {
    return guardedModel(model, [&] { return buildExpression(model, TRS, 1, &ref, &kind, index); });
}

// Stamps out one export for each operator with two operands. The count is fixed at 2, which fits
// every operator instantiated below, so a failure concerns the operands or their shapes.
#define ZORV_BINARY_EXPR(exportName, op)                                                                  \
    ZORV_API int32_t exportName(ApiModel* model, int32_t ref1, int32_t kind1, int32_t ref2, int32_t kind2, \
                                int32_t* index) {                                                         \
        const int32_t refs[2] = {ref1, ref2};                                                             \
        const int32_t kinds[2] = {kind1, kind2};                                                          \
        return guardedModel(model, [&] { return buildExpression(model, op, 2, refs, kinds, index); });         \
    }

ZORV_BINARY_EXPR(zorv_add_expr_add, ADD)
ZORV_BINARY_EXPR(zorv_add_expr_sub, SUB)
ZORV_BINARY_EXPR(zorv_add_expr_mul, MUL)
ZORV_BINARY_EXPR(zorv_add_expr_div, DIV)
ZORV_BINARY_EXPR(zorv_add_expr_matmul, MML)
ZORV_BINARY_EXPR(zorv_add_expr_pow, POW)
#undef ZORV_BINARY_EXPR

ZORV_API int32_t zorv_add_expr_reshape(ApiModel* model, int32_t ref, int32_t kind, int32_t ndim,
                                       const int32_t* dims, int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        // The extents are judged before appendShape reads them. The target needs a row of its own
        // first, because an operand can name it only by ref.
        if (ApiErrorCode code = checkCallerShape(ndim, dims); code != OKAY) return code;
        const int32_t target = model->store->appendShape(ndim, dims);
        const int32_t refs[2] = {ref, target};
        const int32_t kinds[2] = {kind, KIND_A};
        return buildExpression(model, RSP, 2, refs, kinds, index);
    });
}

ZORV_API int32_t zorv_add_expr_slice(ApiModel* model, int32_t ref, int32_t kind, int32_t count,
                                     const int32_t* starts, const int32_t* stops, const int32_t* steps,
                                     int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        if (count < 0) return NEGATIVE_SIZE;
        if (count == 0) return BAD_SLICE;  // no axis to slice: nothing stored
        if (count > 0 && (starts == nullptr || stops == nullptr || steps == nullptr)) return INTERNAL_ERROR;
        ModelStore& store = *model->store;
        // The row count before appending is the ref of the chain's head. The last argument of
        // appendSlice is 1 while another row follows, so three slices are stored with 1, 1, 0 and
        // the 0 marks the end of the chain.
        const int32_t first = store.rowCount(TABLE_SLICE);
        for (int32_t k = 0; k < count; ++k) store.appendSlice(starts[k], stops[k], steps[k], k + 1 < count ? 1 : 0);
        const int32_t refs[2] = {ref, first};
        const int32_t kinds[2] = {kind, KIND_R};
        return buildExpression(model, SLC, 2, refs, kinds, index);
    });
}

// No range test on id is made here; checkOperator judges both the id and whether one argument fits
// it.
ZORV_API int32_t zorv_add_unary_fun(ApiModel* model, int32_t id, int32_t ref, int32_t kind, int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        return buildExpression(model, id, 1, &ref, &kind, index);
    });
}

ZORV_API int32_t zorv_add_binary_fun(ApiModel* model, int32_t id, int32_t ref1, int32_t kind1, int32_t ref2,
                                     int32_t kind2, int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        const int32_t refs[2] = {ref1, ref2};
        const int32_t kinds[2] = {kind1, kind2};
        return buildExpression(model, id, 2, refs, kinds, index);
    });
}

ZORV_API int32_t zorv_add_ternary_fun(ApiModel* model, int32_t id, int32_t ref1, int32_t kind1, int32_t ref2,
                                      int32_t kind2, int32_t ref3, int32_t kind3, int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        const int32_t refs[3] = {ref1, ref2, ref3};
        const int32_t kinds[3] = {kind1, kind2, kind3};
        return buildExpression(model, id, 3, refs, kinds, index);
    });
}

// n and the arrays come straight from the caller. The count is checked before the arrays are
// touched, so n = 0 with null arrays is BAD_ARG_NUM for a registered function, while a fitting n
// with a null array is INTERNAL_ERROR.
ZORV_API int32_t zorv_add_variadic_fun(ApiModel* model, int32_t id, int32_t n, const int32_t* refs,
                                       const int32_t* kinds, int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        return buildExpression(model, id, n, refs, kinds, index);
    });
}

ZORV_API int32_t zorv_add_expr_udf(ApiModel* model, int32_t id, int32_t n, const int32_t* refs,
                                   const int32_t* kinds, void* context, int32_t* index) {
    return guardedModel(model, [&]() -> int32_t {
        // Without this test a basic operator or built-in id would build an ordinary expression and
        // the context would be dropped without notice.
        if (id < kFirstUdfId) return UDF_NOT_FOUND;
        return buildExpression(model, id, n, refs, kinds, index, context);
    });
}

// All reads come before the first write, so a failing call leaves the outputs untouched. refs and
// kinds must each have room for nargs entries; a first call with both null gives that count
// through nargs.
ZORV_API int32_t zorv_get_expr(ApiModel* model, int32_t index, int32_t* opr, int32_t* ndim, int32_t* dims,
                               int32_t* nargs, int32_t* refs, int32_t* kinds, int32_t* feature) {
    return guardedModel(model, [&]() -> int32_t {
        const ModelStore& store = *model->store;
        ExprRow row;
        if (ApiErrorCode code = store.readExpr(index, row); code != OKAY) return code;
        TensorShape shape;
        if (ApiErrorCode code = store.readShape(row.shape, shape); code != OKAY) return code;
        std::vector<OperandRow> operands;
        if (ApiErrorCode code = store.readOperands(row, operands); code != OKAY) return code;
        for (size_t k = 0; k < operands.size(); ++k) {
            if (refs != nullptr) refs[k] = operands[k].ref;
            if (kinds != nullptr) kinds[k] = operands[k].kind;
        }
        if (opr != nullptr) *opr = row.opr;
        shape.exportTo(ndim, dims);
        if (nargs != nullptr) *nargs = row.nargs;
        if (feature != nullptr) *feature = row.feature;
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_expr_udfctx(ApiModel* model, int32_t index, void** context) {
    return guardedModel(model, [&]() -> int32_t {
        ExprRow row;
        if (ApiErrorCode code = model->store->readExpr(index, row); code != OKAY) return code;
        // The context is reported only for user-defined functions; other expressions give null.
        if (context != nullptr) *context = row.opr >= kFirstUdfId ? row.udfctx : nullptr;
        return OKAY;
    });
}

}  // extern "C"
