/*
 * Pins the numbers of the C interface to the library's own enumerations at compile time, and
 * translates error codes to names and back at run time. The name tables are indexed by code value,
 * so their order has to follow the enumerations; the assertions compare numbers and cannot see a
 * misplaced name. zorv_explain_err indexes the error table and zorv_error_code searches the same
 * table, so for a valid code each undoes the other. The tables are constant, so no call depends on
 * an earlier one.
 */
#include <cstring>

#include "Sdk/ApiTypes.h"
#include "Sdk/zorv.h"

// zorv.h and ApiTypes.h list the same codes for C callers and for the
// library's own code; these keep the two lists from drifting apart.
namespace {
// Taking both sides as int lets enumerators of two different enumeration types be compared without
// a mixed-enumeration comparison.
constexpr bool same(int c, int cpp) { return c == cpp; }
}  // namespace
// The last term ties the final code to kErrorCodeCount: adding a code after OPTIMIZER_ERROR and
// raising the count stops compilation here until this list is extended as well.
static_assert(same(ZORV_OKAY, OKAY) && same(ZORV_INTERNAL_ERROR, INTERNAL_ERROR) && same(ZORV_INVALID_NAME, INVALID_NAME) &&
              same(ZORV_NEGATIVE_SIZE, NEGATIVE_SIZE) && same(ZORV_RANGE_NOT_FOUND, RANGE_NOT_FOUND) &&
              same(ZORV_BAD_SLICE, BAD_SLICE) && same(ZORV_BAD_ARG_NUM, BAD_ARG_NUM) && same(ZORV_BAD_ARG_TYPE, BAD_ARG_TYPE) &&
              same(ZORV_UDF_NOT_FOUND, UDF_NOT_FOUND) && same(ZORV_SPARSE_NOT_FOUND, SPARSE_NOT_FOUND) &&
              same(ZORV_DENSE_NOT_FOUND, DENSE_NOT_FOUND) && same(ZORV_PARAM_NOT_FOUND, PARAM_NOT_FOUND) &&
              same(ZORV_NAME_DUPLICATED, NAME_DUPLICATED) && same(ZORV_VAR_NOT_FOUND, VAR_NOT_FOUND) &&
              same(ZORV_EXPR_NOT_FOUND, EXPR_NOT_FOUND) && same(ZORV_FUNC_NOT_FOUND, FUNC_NOT_FOUND) &&
              same(ZORV_CONSTR_NOT_FOUND, CONSTR_NOT_FOUND) && same(ZORV_INVALID_IDX, INVALID_IDX) &&
              same(ZORV_SHAPE_MISMATCHED, SHAPE_MISMATCHED) && same(ZORV_ATTR_NOT_MET, ATTR_NOT_MET) &&
              same(ZORV_MAX_DEGREE_EXCEEDED, MAX_DEGREE_EXCEEDED) && same(ZORV_OPT_NOT_FOUND, OPT_NOT_FOUND) &&
              same(ZORV_OPT_VAL_OUT_OF_BOUND, OPT_VAL_OUT_OF_BOUND) && same(ZORV_OPT_READONLY, OPT_READONLY) &&
              same(ZORV_NO_OBJECTIVE, NO_OBJECTIVE) && same(ZORV_NO_SOLUTION, NO_SOLUTION) &&
              same(ZORV_INVALID_ATTR, INVALID_ATTR) && same(ZORV_BAD_MAT_TYPE, BAD_MAT_TYPE) &&
              same(ZORV_ALGEBRAIC_ERROR, ALGEBRAIC_ERROR) && same(ZORV_UNBOUNDED_PARAM, UNBOUNDED_PARAM) &&
              same(ZORV_INVALID_OP, INVALID_OP) && same(ZORV_UNEXPECTED_EOF, UNEXPECTED_EOF) &&
              same(ZORV_IO_BAD_FIELD, IO_BAD_FIELD) && same(ZORV_IO_ERROR, IO_ERROR) && same(ZORV_IO_UDF, IO_UDF) &&
              same(ZORV_IO_BAD_SHAPE, IO_BAD_SHAPE) && same(ZORV_OPTIMIZER_ERROR, OPTIMIZER_ERROR) &&
              int(ZORV_OPTIMIZER_ERROR) + 1 == kErrorCodeCount,
              "error codes of zorv.h and ApiTypes.h differ");
static_assert(same(ZORV_KIND_R, KIND_R) && same(ZORV_KIND_A, KIND_A) && same(ZORV_KIND_S, KIND_S) && same(ZORV_KIND_D, KIND_D) &&
              same(ZORV_KIND_P, KIND_P) && same(ZORV_KIND_V, KIND_V) && same(ZORV_KIND_E, KIND_E) &&
              int(ZORV_KIND_E) + 1 == kOperandKindCount,
              "operand kinds of zorv.h and ApiTypes.h differ");
static_assert(same(ZORV_OP_NOP, NOP) && same(ZORV_OP_NEG, NEG) && same(ZORV_OP_TRS, TRS) && same(ZORV_OP_SLC, SLC) &&
              same(ZORV_OP_RSP, RSP) && same(ZORV_OP_ADD, ADD) && same(ZORV_OP_SUB, SUB) && same(ZORV_OP_MUL, MUL) &&
              same(ZORV_OP_DIV, DIV) && same(ZORV_OP_MML, MML) && same(ZORV_OP_POW, POW) && int(ZORV_OP_POW) + 1 == kOperatorCodeCount,
              "operator codes of zorv.h and ApiTypes.h differ");
static_assert(same(ZORV_LE, LE) && same(ZORV_EQ, EQ) && same(ZORV_GE, GE) && same(ZORV_NSD, NSD) && same(ZORV_PSD, PSD) &&
              int(ZORV_PSD) + 1 == kConstrSenseCount,
              "constraint senses of zorv.h and ApiTypes.h differ");

// The position is the code. The array size comes from the count and not from the list, so leaving
// out a name would still compile: later names would shift down by one and the last slot would hold
// a null pointer, which the strcmp in zorv_error_code cannot take.
const char* const kErrorCodeNames[kErrorCodeCount] = {
    "OKAY",           "INTERNAL_ERROR",   "INVALID_NAME",      "NEGATIVE_SIZE",
    "RANGE_NOT_FOUND", "BAD_SLICE",       "BAD_ARG_NUM",       "BAD_ARG_TYPE",
    "UDF_NOT_FOUND",  "SPARSE_NOT_FOUND", "DENSE_NOT_FOUND",   "PARAM_NOT_FOUND",
    "NAME_DUPLICATED", "VAR_NOT_FOUND",   "EXPR_NOT_FOUND",    "FUNC_NOT_FOUND",
    "CONSTR_NOT_FOUND", "INVALID_IDX",    "SHAPE_MISMATCHED",  "ATTR_NOT_MET",
    "MAX_DEGREE_EXCEEDED", "OPT_NOT_FOUND", "OPT_VAL_OUT_OF_BOUND", "OPT_READONLY",
    "NO_OBJECTIVE",   "NO_SOLUTION",      "INVALID_ATTR",      "BAD_MAT_TYPE",
    "ALGEBRAIC_ERROR", "UNBOUNDED_PARAM", "INVALID_OP",        "UNEXPECTED_EOF",
    "IO_BAD_FIELD",   "IO_ERROR",         "IO_UDF",            "IO_BAD_SHAPE",
    "OPTIMIZER_ERROR",
};
const char* const kOperandKindNames[kOperandKindCount] = {"R", "A", "S", "D", "P", "V", "E"};
const char* const kOperatorCodeNames[kOperatorCodeCount] = {"NOP", "NEG", "TRS", "SLC", "RSP", "ADD",
                                                            "SUB", "MUL", "DIV", "MML", "POW"};
const char* const kConstrSenseNames[kConstrSenseCount] = {"LE", "EQ", "GE", "NSD", "PSD"};

const char* versionText() { return ZORV_VERSION_TEXT; }

extern "C" {

// The comparison is exact and case-sensitive. Codes start at 0, so -1 for a null or unknown name
// cannot be mistaken for one.
ZORV_API int32_t zorv_error_code(const char* name) {
    if (name == nullptr) return -1;
    for (int code = 0; code < kErrorCodeCount; ++code)
        if (std::strcmp(kErrorCodeNames[code], name) == 0) return code;
    return -1;
}

// The result points to static storage, so the caller must not free it. Both bounds are tested
// because code is signed: the -1 that zorv_error_code gives for an unknown name would otherwise
// read before the table.
ZORV_API const char* zorv_explain_err(int32_t code) {
    if (code < 0 || code >= kErrorCodeCount) return "";
    return kErrorCodeNames[code];
}

// Looks at the number alone: 9999 gives 0 and 10000 gives 1, whether or not a function is
// registered under it.
ZORV_API int32_t zorv_is_udf_opr(int32_t code) { return code > 9999 ? 1 : 0; }

}  // extern "C"
