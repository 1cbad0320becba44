#include <cstring>

#include "Sdk/ApiTypes.h"
#include "Sdk/zorv.h"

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

const char* versionText() {
    static const char* const text = "0.2.0";
    return text;
}

extern "C" {

ZORV_API int32_t zorv_error_code(const char* name) {
    if (name == nullptr) return -1;
    for (int code = 0; code < kErrorCodeCount; ++code)
        if (std::strcmp(kErrorCodeNames[code], name) == 0) return code;
    return -1;
}

ZORV_API const char* zorv_explain_err(int32_t code) {
    if (code < 0 || code >= kErrorCodeCount) return "";
    return kErrorCodeNames[code];
}

ZORV_API int32_t zorv_is_udf_opr(int32_t code) { return code > 9999 ? 1 : 0; }

}  // extern "C"
