/*
 * Turns the operator and function codes of nodes into printed text by using each code as a direct
 * index into a constant table, so both tables must keep the order of their enums.
 */
#include "CAS/AST/nodes/ENodeCodes.h"

namespace kp {

namespace {

// Some codes share a text, such as "-" for both kOpNeg and kOpSub, so a printed name cannot be
// mapped back to its code.
const char* const kExprOpNames[kExprOpCount] = {
    "( )", "-", ".T", "[]", "concat", ".reshape( )", "+", "-", "sum", "/", ".*", ".*", "*", "sum_for", ">=0", "=="};

const char* const kFunTypeNames[kFunTypeCount] = {
    "0",           "abs",          "exp",          "^",           "-x^(1/q)",     "huber",
    "squaredHinge", "in_range",    "log",          "-log",        "logistic",     "negEntropy",
    "maximum",     "max",          "()^{-1}",      " ().^2",      "sum_for",      "norm",
    "rank",        "vapnik",       "gquad",        "indicator_PSD", "trace",      "log_det",
    "indicator_Norm", "indicator_SOC", "KL_div",   "TV1D",        "TV2D",         "UDF_PO",
    "diag",        "conv2d_same",  "conv2d_valid", "conv2d_full", "corr2d_same",  "corr2d_valid",
    "corr2d_full", "sqrt",         "bathtub",      "squared_bathtub", "scalene",  "min"};

}  // namespace

std::string exprOPName(int code) {
    if (code < 0 || code >= kExprOpCount) return {};
    return kExprOpNames[code];
}

std::string funTypeName(int code) {
    if (code < 0 || code >= kFunTypeCount) return {};
    return kFunTypeNames[code];
}

}  // namespace kp
