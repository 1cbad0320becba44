// Expressions of the model store: checking, shape inference, feature masks.
//
// An expression applies a basic operator (0..10), a built-in function
// (registry id) or a user-defined function (id 10000 and above) to operands
// given as (ref, kind) pairs.  Adding one checks every operand, works out the
// result shape and the feature mask, and only then stores the operand rows,
// the shape and the expr row: a refused expression stores nothing.
//
// Operand checks (all operators, user-defined functions included): the kind
// is 0..6 (else BAD_ARG_TYPE), the ref names an existing row of its table
// (the kind's not-found code), and an E operand names an expression stored
// before the one being built (so no expression reaches itself and every walk
// over the expression graph ends).  SLC takes its slice as an R operand and
// RSP its target as an A operand (BAD_ARG_TYPE otherwise).
#pragma once

#include <cstdint>

#include "Sdk/ApiModel.h"

// ExprFeature bits.
enum ExprFeature : int32_t {
    FEAT_DENSE = 0x1, FEAT_SPARSE = 0x2, FEAT_PARAM = 0x4, FEAT_VAR = 0x8, FEAT_UDF = 0x10,
    FEAT_MUL = 0x20, FEAT_DIV = 0x40, FEAT_MML = 0x80, FEAT_ADD = 0x100, FEAT_SUB = 0x200,
    FEAT_TRS = 0x400, FEAT_SLC = 0x800, FEAT_RSP = 0x1000, FEAT_DEGREE2 = 0x2000, FEAT_DEGREE_HIGH = 0x4000,
    FEAT_POW = 0x8000,
};

// 3 with FEAT_DEGREE_HIGH, else 2 with FEAT_DEGREE2, else 1 with FEAT_VAR,
// else 0.
int32_t degreeClass(int32_t mask);

// Checks one operand of an expression that will get (or has) the index
// `selfIndex`: kind, ref range, E refs below selfIndex.
ApiErrorCode checkOperand(const ModelStore& store, int32_t ref, int32_t kind, int32_t selfIndex);

// Checks the operator and the operand count: INVALID_OP for 11..99 or a
// negative code, UDF_NOT_FOUND for an unregistered user id, FUNC_NOT_FOUND
// for an unregistered built-in id, BAD_ARG_NUM for a count that does not
// fit (none at all included).
ApiErrorCode checkOperator(int32_t opr, int32_t nargs);

// The result shape (operands already checked).
ApiErrorCode inferShape(const ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                        const int32_t* kinds, TensorShape& shape);
// The feature mask (operands already checked).
ApiErrorCode exprFeature(const ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                         const int32_t* kinds, int32_t& mask);

// Checks operator and operands, infers shape and feature, stores the
// expression and writes its index.  `context` is kept in udfctx for a
// user-defined function (ignored otherwise).
ApiErrorCode buildExpression(ApiModel* model, int32_t opr, int32_t nargs, const int32_t* refs,
                             const int32_t* kinds, int32_t* index, void* context = nullptr);

// Re-checks a stored expression (the model file reader's last step): the
// row (EXPR_NOT_FOUND), its operand rows (INTERNAL_ERROR when missing), the
// operator and operands as buildExpression does (E operands must name
// earlier expressions), then writes the feature and a newly stored result
// shape into the row.
ApiErrorCode revalidateExpression(ApiModel* model, int32_t index);
