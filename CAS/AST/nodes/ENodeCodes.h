// The integer codes an expression node is switched on: its node type, the
// attribute kind of leaves and constraints, the operator code of expression
// nodes and the function kind of function nodes, with their printed names.
#pragma once

#include <string>

namespace kp {

// ENode::type
enum ENodeType : int {
    kScalarConstNode = 0,  // value; no shape
    kSliceSpecNode = 1,    // second child of a "[]" node; data: kp::SliceRange
    kShapeArgNode = 2,     // second child of a reshape node; only shape matters
    kSparseConstNode = 3,  // data: tensor handle
    kDenseConstNode = 4,   // data: tensor handle
    kParamNode = 5,        // a parameter leaf, never in a valid tree
    kVarNode = 6,          // data: kp::Var
    kExprNode = 7,         // exprOP, children
    kFunNode = 8           // funType, children, intArgs
};

// ENode::attrKind.  On constraint nodes 0-2 mean element-wise, 5 the PSD cone
// and 6 the NSD cone.
enum ENodeAttrKind : int {
    kAttrNone = 0,
    kAttrNonneg = 1,
    kAttrNonpos = 2,
    kAttrSymmetric = 3,
    kAttrDiag = 4,
    kAttrPSD = 5,
    kAttrNSD = 6
};

// ENode::exprOP
enum ExprOp : int {
    kOpParen = 0,
    kOpNeg = 1,
    kOpTranspose = 2,
    kOpSlice = 3,
    kOpConcat = 4,     // axis in intArgs[0]
    kOpReshape = 5,    // target shape: the last child's shape
    kOpAdd = 6,
    kOpSub = 7,
    kOpSum = 8,        // n-ary
    kOpDiv = 9,        // by a scalar
    kOpElemMul = 10,   // two operands
    kOpElemMulN = 11,  // n-ary
    kOpMatMul = 12,
    kOpSumAll = 13,
    kOpGeZero = 14,
    kOpEq = 15
};

// ENode::funType
enum FunType : int {
    kFunZero = 0,
    kFunAbs = 1,
    kFunExp = 2,
    kFunPower = 3,
    kFunNegRoot = 4,
    kFunHuber = 5,
    kFunSquaredHinge = 6,
    kFunInRange = 7,
    kFunLog = 8,
    kFunNegLog = 9,
    kFunLogistic = 10,
    kFunNegEntropy = 11,
    kFunMaximum = 12,
    kFunMax = 13,
    kFunInverse = 14,
    kFunSquare = 15,
    kFunSumFor = 16,
    kFunNorm = 17,       // order in intArgs[0]
    kFunRank = 18,
    kFunVapnik = 19,
    kFunGQuad = 20,
    kFunIndicatorPSD = 21,
    kFunTrace = 22,
    kFunLogDet = 23,
    kFunIndicatorNorm = 24,
    kFunIndicatorSOC = 25,
    kFunKLDiv = 26,
    kFunTV1D = 27,
    kFunTV2D = 28,
    kFunUdf = 29,        // data: UdfNodeData
    kFunDiag = 30,
    kFunConv2dSame = 31,
    kFunConv2dValid = 32,
    kFunConv2dFull = 33,
    kFunCorr2dSame = 34,
    kFunCorr2dValid = 35,
    kFunCorr2dFull = 36,
    kFunSqrt = 37,
    kFunBathtub = 38,
    kFunSquaredBathtub = 39,
    kFunScalene = 40,
    kFunMin = 41
};

inline constexpr int kExprOpCount = 16;
inline constexpr int kFunTypeCount = 42;

// The text argument of an order-1 norm that a rewrite made from a sum of
// absolute values: the sum over every element whatever the argument's
// shape, where a stated norm(X, 1) of a matrix is its largest column sum.
inline constexpr const char* kEntrywiseNormName = "entrywise";

// Printed names; a code outside the table prints as the empty text.
std::string exprOPName(int code);
std::string funTypeName(int code);

}  // namespace kp
