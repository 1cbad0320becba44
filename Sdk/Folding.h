// Constant folding: turns the parts of a model that hold no variables into
// constants.
//
// Folding works on one operand at a time.  An expression whose operands all
// fold to constants is evaluated with the tensor operations (basic
// operators), the registry's evaluation callbacks (built-in functions) or a
// user function's value callback, and stored as a new dense or sparse
// constant through the constant pool; the operand then names that constant.
// Stored expressions are never changed: only the operand handed in is
// replaced, and constants are added to the store (pooled, so folding the
// same subexpression again adds only a shape and a constant row).  Within
// one fold every expression is evaluated at most once, however many paths
// of the graph lead to it, so shared subexpressions cost time and storage
// once.
//
// With a source of variable values (a model with a cached solution), every
// variable is first replaced by a dense constant holding its solution
// values; without one, variables stay variables and every expression above
// them stays an expression.
//
// User functions receive their operands' values one operand after the
// other, each in the row-major order in which the model stores it -- the
// same layout the solver side hands to the callbacks.
#pragma once

#include <cstdint>

#include "Sdk/ApiModel.h"

class Tensor;

struct FoldContext {
    // The model whose store receives new constants (and holds the
    // expressions being folded).
    ApiModel* model = nullptr;
    // The operand being folded; replaced in place by the result.
    int32_t kind = 0;
    int32_t ref = 0;
    // The model providing variable values (its cached solution), or null
    // when variables are to stay variables.
    const ApiModel* source = nullptr;
};

// Folds the context's operand.  0 when it was left as it is or replaced;
// otherwise the first failing code: 29 UNBOUNDED_PARAM for a parameter, 14
// and 1 for unreadable rows, 28 ALGEBRAIC_ERROR for a zero divisor, 18
// SHAPE_MISMATCHED for an operation whose operands do not fit, 7
// BAD_ARG_TYPE for a sparse operand of a user function, 8 UDF_NOT_FOUND, 1
// for a failing value callback, 17 INVALID_IDX for a sparse result of 2^31
// entries or more, and the codes of variable substitution (13, 18 for a
// variable without dimensions, 25 NO_SOLUTION, 17) and of built-in
// functions.  Constants stored before a failure stay in the store.
ApiErrorCode foldOperand(FoldContext& context);

// A constant operand (kind D or S) as a tensor holding copies of its
// values: 10 / 9 for a missing constant, 1 for missing rows or another kind.
ApiErrorCode operandTensor(const ApiModel* model, int32_t ref, int32_t kind, Tensor& out);
