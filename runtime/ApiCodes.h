// The codes that cross the exported interface and the model file: error
// codes, operand kinds, operator codes and constraint senses.  zorv.h lists
// the same values for C callers (tied to these in Sdk/ErrorCodes.cpp).
// Kept in runtime/ so that every area (the tensor kernels among them) may
// use them.
#pragma once

#include <cstdint>

enum ApiErrorCode : int32_t {
    OKAY = 0, INTERNAL_ERROR = 1, INVALID_NAME = 2, NEGATIVE_SIZE = 3, RANGE_NOT_FOUND = 4,
    BAD_SLICE = 5, BAD_ARG_NUM = 6, BAD_ARG_TYPE = 7, UDF_NOT_FOUND = 8, SPARSE_NOT_FOUND = 9,
    DENSE_NOT_FOUND = 10, PARAM_NOT_FOUND = 11, NAME_DUPLICATED = 12, VAR_NOT_FOUND = 13,
    EXPR_NOT_FOUND = 14, FUNC_NOT_FOUND = 15, CONSTR_NOT_FOUND = 16, INVALID_IDX = 17,
    SHAPE_MISMATCHED = 18, ATTR_NOT_MET = 19, MAX_DEGREE_EXCEEDED = 20, OPT_NOT_FOUND = 21,
    OPT_VAL_OUT_OF_BOUND = 22, OPT_READONLY = 23, NO_OBJECTIVE = 24, NO_SOLUTION = 25,
    INVALID_ATTR = 26, BAD_MAT_TYPE = 27, ALGEBRAIC_ERROR = 28, UNBOUNDED_PARAM = 29,
    INVALID_OP = 30, UNEXPECTED_EOF = 31, IO_BAD_FIELD = 32, IO_ERROR = 33, IO_UDF = 34,
    IO_BAD_SHAPE = 35, OPTIMIZER_ERROR = 36,
};
constexpr int kErrorCodeCount = 37;

enum OperandKind : int32_t { KIND_R = 0, KIND_A = 1, KIND_S = 2, KIND_D = 3, KIND_P = 4, KIND_V = 5, KIND_E = 6 };
constexpr int kOperandKindCount = 7;

enum OperatorCode : int32_t {
    NOP = 0, NEG = 1, TRS = 2, SLC = 3, RSP = 4, ADD = 5, SUB = 6, MUL = 7, DIV = 8, MML = 9, POW = 10,
};
constexpr int kOperatorCodeCount = 11;
constexpr int32_t kFirstBuiltinFunctionId = 100;
constexpr int32_t kLastBuiltinFunctionId = 999;
constexpr int32_t kFirstUdfId = 10000;

enum ConstrSense : int32_t { LE = 0, EQ = 1, GE = 2, NSD = 3, PSD = 4 };
constexpr int kConstrSenseCount = 5;
