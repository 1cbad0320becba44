/*
 * Recognises a positive multiple of the sum of squares of a 2-d convolution or correlation of a
 * matrix variable with a constant kernel, with or without a constant offset, and turns it into one
 * ConvSquares function. convertConvolutionSquares peels off the sum and the square, readResidual
 * splits the rest into convolution and constant, and readGeometry and readTarget produce the
 * numbers. readTarget needs the window that readGeometry fills, so their order is fixed. An
 * expression outside this pattern gives an empty optional.
 */
#include "Interface/ConvSquaresConversion.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Linear.h"
#include "Model/ZORV/ProximalLib/matrix/ConvSquares.h"

namespace kp {

namespace {

const ENode* unwrapped(const ENode* n) {
    while (n != nullptr && n->type == kExprNode && n->exprOP == kOpParen && n->children.size() == 1)
        n = n->children[0];
    return n;
}

bool isConvolutionNode(const ENode* n) {
    if (n == nullptr || n->type != kFunNode || n->children.size() != 2) return false;
    switch (n->funType) {
        case kFunConv2dSame:
        case kFunConv2dValid:
        case kFunConv2dFull:
        case kFunCorr2dSame:
        case kFunCorr2dValid:
        case kFunCorr2dFull:
            // Only a variable on the left with a constant kernel on the right is accepted; the
            // operands are not swapped.
            return isVariable(n->children[0]) && isConstant(n->children[1]);
        default:
            return false;
    }
}

// The convolution and the constant B of E = conv - B: B is the constant
// operand times sign.
struct Residual {
    const ENode* conv = nullptr;
    const ENode* constant = nullptr;
    double sign = 1.0;
};

// A constant operand under parentheses and negations, the negations
// counted into sign; null for anything else.
const ENode* constantOperand(const ENode* n, double& sign) {
    n = unwrapped(n);
    while (n != nullptr && n->type == kExprNode && n->exprOP == kOpNeg && n->children.size() == 1) {
        sign = -sign;
        n = unwrapped(n->children[0]);
    }
    return n != nullptr && isConstant(n) ? n : nullptr;
}

// conv - c, c - conv (which squares alike), conv + c and c + conv, the sums
// binary or n-ary with two operands.
bool readResidual(const ENode* e, Residual& out) {
    e = unwrapped(e);
    if (isConvolutionNode(e)) {
        out.conv = e;
        return true;
    }
    if (e == nullptr || e->type != kExprNode || e->children.size() != 2) return false;
    if (e->exprOP != kOpSub && e->exprOP != kOpAdd && e->exprOP != kOpSum) return false;
    // Finds B up to the overall sign of E, which squaring removes: conv - 3 and 3 - conv both give
    // B = 3, and conv + 3 gives B = -3. A negated constant flips the sign once more, so conv +
    // (-3) is back at B = 3.
    const double sign = e->exprOP == kOpSub ? 1.0 : -1.0;
    for (int k = 0; k < 2; ++k) {
        const ENode* conv = unwrapped(e->children[static_cast<std::size_t>(k)]);
        if (!isConvolutionNode(conv)) continue;
        double s = sign;
        const ENode* c = constantOperand(e->children[static_cast<std::size_t>(1 - k)], s);
        if (c == nullptr) return false;
        out = {conv, c, s};
        return true;
    }
    return false;
}

bool isCorrelation(int funType) {
    return funType == kFunCorr2dSame || funType == kFunCorr2dValid || funType == kFunCorr2dFull;
}

// The kernel (turned by 180 degrees for a correlation) and the window of
// the mode; false for a kernel that is not finite or a valid mode with a
// kernel larger than X.
bool readGeometry(const ENode* conv, int M, int N, ConvGeometry& g) {
    const ValuePtr k = conv->children[1]->toValue(SliceRange());
    if (!k || k->rows < 1 || k->cols < 1) return false;
    g.M = M;
    g.N = N;
    g.kr = k->rows;
    g.kc = k->cols;
    g.kernel.assign(static_cast<std::size_t>(g.kr) * g.kc, 0.0);
    const bool turn = isCorrelation(conv->funType);
    for (int a = 0; a < g.kr; ++a)
        for (int b = 0; b < g.kc; ++b) {
            // Turning reverses both indices: in a 3 by 2 kernel, entry (0, 0) takes k(2, 1).
            const double v = turn ? k->at(g.kr - 1 - a, g.kc - 1 - b) : k->at(a, b);
            if (!std::isfinite(v)) return false;
            g.kernel[static_cast<std::size_t>(a) * g.kc + b] = v;
        }
    switch (conv->funType) {
        case kFunConv2dSame:
        case kFunCorr2dSame: {
            // row0 and col0 are the index of the kernel's centre as stored. The turn moves centre
            // c to kr - 1 - c, which matters only for even sizes: kr = 4 gives 1 for a convolution
            // and 2 for a correlation, while kr = 3 gives 1 for both.
            const int m = turn ? 1 : 0;
            g.row0 = (g.kr - 1 + m) / 2;
            g.col0 = (g.kc - 1 + m) / 2;
            g.rows = M;
            g.cols = N;
            return true;
        }
        case kFunConv2dValid:
        case kFunCorr2dValid:
            // Keeps the window from being empty. With M = 5 and kr = 3 it covers rows 2 to 4 of
            // the full output's 0 to 6; kr = 6 would leave no row.
            if (g.kr > M || g.kc > N) return false;
            g.row0 = g.kr - 1;
            g.col0 = g.kc - 1;
            g.rows = M - g.kr + 1;
            g.cols = N - g.kc + 1;
            return true;
        default:
            g.row0 = 0;
            g.col0 = 0;
            g.rows = M + g.kr - 1;
            g.cols = N + g.kc - 1;
            return true;
    }
}

// B column-major over the window, sign applied; a scalar fills it.
bool readTarget(const Residual& r, const ConvGeometry& g, std::vector<double>& out) {
    out.assign(static_cast<std::size_t>(g.rows) * g.cols, 0.0);
    if (r.constant == nullptr) return true;
    const ValuePtr b = r.constant->toValue(SliceRange());
    if (!b) return false;
    const bool scalar = b->rows == 1 && b->cols == 1;
    // Apart from a single number, the constant must have exactly the window's size; a lone row or
    // column is not spread over it.
    if (!scalar && (b->rows != g.rows || b->cols != g.cols)) return false;
    for (int j = 0; j < g.cols; ++j)
        for (int i = 0; i < g.rows; ++i) {
            const double v = r.sign * (scalar ? b->at(0, 0) : b->at(i, j));
            if (!std::isfinite(v)) return false;
            // Column-major, unlike the row-major kernel: with 3 rows, element (1, 2) lands at 1 +
            // 3 * 2 = 7.
            out[static_cast<std::size_t>(i) + static_cast<std::size_t>(g.rows) * j] = v;
        }
    return true;
}

}  // namespace

std::optional<ConversionResult> convertConvolutionSquares(double scale, const ENode* node) {
    // Written as a negated comparison so that a NaN scale is turned away together with zero and
    // negative ones.
    if (!(scale > 0.0) || !std::isfinite(scale)) return std::nullopt;
    node = unwrapped(node);
    if (node == nullptr || node->type != kExprNode || node->exprOP != kOpSumAll || node->children.size() != 1)
        return std::nullopt;
    const ENode* square = unwrapped(node->children[0]);
    if (square == nullptr || square->type != kFunNode || square->funType != kFunSquare || square->children.size() != 1)
        return std::nullopt;
    Residual r;
    if (!readResidual(square->children[0], r)) return std::nullopt;
    const ENode* xNode = r.conv->children[0];
    if (xNode->shape.size() != 2) return std::nullopt;
    Linear form = xNode->toLinear(SliceRange());
    if (!form.isSingleBareVariable()) return std::nullopt;
    const Var x = form.variables().front();
    const int M = xNode->shape[0], N = xNode->shape[1];
    // The window is computed from the node's shape while the function is built on x itself, so the
    // two sizes must agree.
    if (M < 1 || N < 1 || x.rows() != M || x.cols() != N) return std::nullopt;
    ConvGeometry g;
    if (!readGeometry(r.conv, M, N, g)) return std::nullopt;
    std::vector<double> b;
    if (!readTarget(r, g, b)) return std::nullopt;
    ConversionResult out;
    out.functions.push_back(std::make_shared<ConvSquares>(scale, x, std::move(g), std::move(b)));
    return out;
}

}  // namespace kp
