/*
 * zorv: optimisation over tensor expression graphs.
 *
 * The flat C interface.  Every function returns an error code (0 OKAY, see
 * zorv_explain_err) unless its comment says otherwise, and delivers results
 * through pointer arguments placed last.  Handles are opaque and released by
 * their destroy function.  Texts and arrays passed in are copied; texts and
 * arrays handed out belong to the library.
 *
 * Shapes cross the interface as (ndim, dims): a count and an array of ndim
 * extents; ndim 0 is a shape without dimensions holding one element.  Tensors
 * are row-major.  An operand is a pair (ref, kind) with kind one of the
 * ZORV_KIND_* values.
 */
#ifndef ZORV_H
#define ZORV_H

#include <stdint.h>

/* The version of this header and of the library built with it. */
#define ZORV_VERSION_TEXT "0.2.0"

#if defined(ZORV_BUILDING_LIBRARY)
#define ZORV_API __attribute__((visibility("default")))
#else
#define ZORV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- codes -- */

/* Error codes returned by the exports. */
enum {
    ZORV_OKAY = 0, ZORV_INTERNAL_ERROR = 1, ZORV_INVALID_NAME = 2, ZORV_NEGATIVE_SIZE = 3,
    ZORV_RANGE_NOT_FOUND = 4, ZORV_BAD_SLICE = 5, ZORV_BAD_ARG_NUM = 6, ZORV_BAD_ARG_TYPE = 7,
    ZORV_UDF_NOT_FOUND = 8, ZORV_SPARSE_NOT_FOUND = 9, ZORV_DENSE_NOT_FOUND = 10,
    ZORV_PARAM_NOT_FOUND = 11, ZORV_NAME_DUPLICATED = 12, ZORV_VAR_NOT_FOUND = 13,
    ZORV_EXPR_NOT_FOUND = 14, ZORV_FUNC_NOT_FOUND = 15, ZORV_CONSTR_NOT_FOUND = 16,
    ZORV_INVALID_IDX = 17, ZORV_SHAPE_MISMATCHED = 18, ZORV_ATTR_NOT_MET = 19,
    ZORV_MAX_DEGREE_EXCEEDED = 20, ZORV_OPT_NOT_FOUND = 21, ZORV_OPT_VAL_OUT_OF_BOUND = 22,
    ZORV_OPT_READONLY = 23, ZORV_NO_OBJECTIVE = 24, ZORV_NO_SOLUTION = 25, ZORV_INVALID_ATTR = 26,
    ZORV_BAD_MAT_TYPE = 27, ZORV_ALGEBRAIC_ERROR = 28, ZORV_UNBOUNDED_PARAM = 29,
    ZORV_INVALID_OP = 30, ZORV_UNEXPECTED_EOF = 31, ZORV_IO_BAD_FIELD = 32, ZORV_IO_ERROR = 33,
    ZORV_IO_UDF = 34, ZORV_IO_BAD_SHAPE = 35, ZORV_OPTIMIZER_ERROR = 36
};

/* Operand kinds: how the ref of an operand is read. */
enum {
    ZORV_KIND_R = 0, /* first row of a slice chain */
    ZORV_KIND_A = 1, /* first row of a stored shape */
    ZORV_KIND_S = 2, /* sparse constant */
    ZORV_KIND_D = 3, /* dense constant */
    ZORV_KIND_P = 4, /* parameter */
    ZORV_KIND_V = 5, /* variable */
    ZORV_KIND_E = 6  /* expression */
};

/* Basic operator codes; 100..999 are built-in functions, 10000 and above
 * user-defined functions. */
enum {
    ZORV_OP_NOP = 0, ZORV_OP_NEG = 1, ZORV_OP_TRS = 2, ZORV_OP_SLC = 3, ZORV_OP_RSP = 4,
    ZORV_OP_ADD = 5, ZORV_OP_SUB = 6, ZORV_OP_MUL = 7, ZORV_OP_DIV = 8, ZORV_OP_MML = 9,
    ZORV_OP_POW = 10
};

/* Constraint senses. */
enum { ZORV_LE = 0, ZORV_EQ = 1, ZORV_GE = 2, ZORV_NSD = 3, ZORV_PSD = 4 };

/* The code whose name equals the text exactly (case-sensitive); -1 when
 * none does. */
ZORV_API int32_t zorv_error_code(const char* name);

/* The name of a code in 0..36 ("OKAY" .. "OPTIMIZER_ERROR"); "" for any
 * other value.  The text belongs to the library. */
ZORV_API const char* zorv_explain_err(int32_t code);

/* 1 when the operator code names a user-defined function (above 9999),
 * else 0. */
ZORV_API int32_t zorv_is_udf_opr(int32_t code);

/* ---------------------------------------------------------------- model -- */

/* ------------------------------------------------------------- entities -- */

/* ---------------------------------------------------------- expressions -- */

/* ------------------------------------------- constraints and objective -- */

/* -------------------------------------------------------------- options -- */

/* ------------------------------------------------------------- optimize -- */

/* ------------------------------------------------- tensors and shapes -- */

/* ---------------------------------------------------------- functions -- */

/* ------------------------------------------------- user-defined functions -- */

/* ---------------------------------------------------------- model files -- */

#ifdef __cplusplus
}
#endif

#endif /* ZORV_H */
