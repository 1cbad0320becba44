#include "CAS/AST/forms/ENodeToLinear.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/forms/ENodeElementForms.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeToValue.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/linear/LinearConv2D.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/storage/Var.h"
#include "CAS/values/ValueArith.h"
#include "matrices/ToMatrix.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/ENode";
constexpr int kNoRuleLine = 1830;

[[noreturn]] void noRule() {
    ZORV_RAISE(OpMisMatchException, kSource, kNoRuleLine,
               "a part taken as linear has no linear form (an operand is missing, or its operator or function is not "
               "linear in it)");
}

const ENode* operand(const ENode* n, std::size_t k) {
    if (k >= n->children.size() || n->children[k] == nullptr) noRule();
    return n->children[k];
}

// One form to work out before a node's own rule can run.
struct Request {
    const ENode* node;
    SliceRange range;
};

using Forms = std::vector<Linear>;

void transposeTerms(Linear& f) {
    for (LinTerm& t : f.terms) t.transpose();
}

Linear elementOf(const Linear& f, int i, int j) { return f.row(i).column(j); }

// Element forms placed row by row into the form of a node (or window) of
// this shape.
Linear rowMajorForm(const Forms& forms, const std::vector<int>& shape, const SliceRange& range) {
    const MatrixShape ms = range.resultShape(shape);
    return reshapeLinear(forms, ms.rows, ms.cols, false);
}

bool isConvolution(int funType) { return funType >= kFunConv2dSame && funType <= kFunCorr2dFull; }

// ---- leaves ----

Linear variableForm(const ENode* n, const SliceRange& range) {
    const Var* x = static_cast<const Var*>(n->data);
    if (x == nullptr) noRule();
    const SliceRange aligned = range.alignTo(n->shape);
    const MatrixShape ms = range.resultShape(n->shape);
    return Linear(Var(x->memory(), sliceToRanges(n->shape, aligned), ms.rows, ms.cols));
}

// At most one extent above 1: row-major order and the storage layout of
// a variable (column by column inside each matrix) agree.
bool isVectorShape(const std::vector<int>& shape) {
    int long_ = 0;
    for (int d : shape) long_ += d > 1 ? 1 : 0;
    return long_ <= 1;
}

// A reshape reads the operand in row-major order.  A variable can be
// re-viewed in place only where that order is its storage order; any other
// variable goes element by element like every other operand.
bool isReshapeOfVariable(const ENode* n) {
    const ENode* x = operand(n, 0);
    const std::vector<int>& target = operand(n, 1)->shape;
    return target != x->shape && x->type == kVarNode && isVectorShape(x->shape) && isVectorShape(target);
}

Linear reshapedVariableForm(const ENode* n, const SliceRange& range) {
    const ENode* x = operand(n, 0);
    const Var* v = static_cast<const Var*>(x->data);
    if (v == nullptr) noRule();
    CModelSnapshot unused;
    CModelSnapshot& snapshot = n->manager != nullptr && n->manager->snapshot != nullptr ? *n->manager->snapshot : unused;
    return Linear(buildSlicedVar(snapshot, v->memory(), operand(n, 1)->shape, range));
}

// A vector variable reshaped to a matrix of r x c (both above 1): element
// (i, j) is the variable's element i * c + j, which the variable's storage
// holds where its c x r column-major view holds (j, i).  So the reshape is
// that view transposed, a window of the variable's storage like the
// variable itself, whatever the size: no element-by-element forms.
bool isMatrixReshapeOfVariable(const ENode* n) {
    const ENode* x = operand(n, 0);
    const std::vector<int>& target = operand(n, 1)->shape;
    return target != x->shape && x->type == kVarNode && isVectorShape(x->shape) && target.size() == 2 &&
           target[0] > 1 && target[1] > 1;
}

void swapFirstTwo(std::vector<int>& v) {
    if (v.size() >= 2) std::swap(v[0], v[1]);
}

Linear transposedViewForm(const ENode* n, const SliceRange& range) {
    const Var* v = static_cast<const Var*>(operand(n, 0)->data);
    if (v == nullptr) noRule();
    const std::vector<int>& target = operand(n, 1)->shape;
    if (!range.isWithin(target)) noRule();
    // The window over the c x r view: the rows' and the columns' selections trade places.
    SliceRange view = range.alignTo(target);
    swapFirstTwo(view.start);
    swapFirstTwo(view.stop);
    swapFirstTwo(view.step);
    swapFirstTwo(view.repeat);
    CModelSnapshot unused;
    CModelSnapshot& snapshot = n->manager != nullptr && n->manager->snapshot != nullptr ? *n->manager->snapshot : unused;
    Linear f(buildSlicedVar(snapshot, v->memory(), {target[1], target[0]}, view));
    transposeTerms(f);
    return f;
}

// ---- operands each rule needs, in the order they are worked out ----

void expressionOperands(const ENode* n, const SliceRange& r, std::vector<Request>& out) {
    switch (n->exprOP) {
        case kOpParen:
        case kOpNeg:
        case kOpDiv:
            out.push_back({operand(n, 0), r});
            return;
        case kOpTranspose:
            out.push_back({operand(n, 0), transposeSliceRange(r)});
            return;
        case kOpSlice: {
            const ENode* leaf = operand(n, 1);
            const auto* s = static_cast<const SliceRange*>(leaf->data);
            if (leaf->type != kSliceSpecNode || s == nullptr) noRule();
            out.push_back({operand(n, 0), composeSlices(operand(n, 0)->shape, *s, r)});
            return;
        }
        case kOpConcat:
            for (std::size_t k = 0; k < n->children.size(); ++k) out.push_back({operand(n, k), SliceRange()});
            return;
        case kOpReshape: {
            const ENode* x = operand(n, 0);
            const std::vector<int>& target = operand(n, 1)->shape;
            if (target == x->shape) {
                out.push_back({x, r});
            } else if (!isReshapeOfVariable(n) && !isMatrixReshapeOfVariable(n)) {
                for (SliceRange& w : elementWindows(x->shape, sliceIndices(target, r))) out.push_back({x, std::move(w)});
            }
            return;
        }
        case kOpAdd:
        case kOpSub:
            out.push_back({operand(n, 1), broadcastOperandRange(n, r, operand(n, 1))});
            out.push_back({operand(n, 0), broadcastOperandRange(n, r, operand(n, 0))});
            return;
        case kOpSum:
            for (std::size_t k = 0; k < n->children.size(); ++k)
                out.push_back({operand(n, k), broadcastOperandRange(n, r, operand(n, k))});
            return;
        case kOpElemMul:
            if (!isConstant(operand(n, 0))) out.push_back({operand(n, 0), broadcastOperandRange(n, r, operand(n, 0))});
            out.push_back({operand(n, 1), broadcastOperandRange(n, r, operand(n, 1))});
            return;
        case kOpMatMul:
            if (!isConstant(operand(n, 0))) out.push_back({operand(n, 0), r});
            out.push_back({operand(n, 1), r});
            return;
        case kOpElemMulN:
            for (std::size_t k = 0; k < n->children.size(); ++k)
                if (!isConstant(operand(n, k))) out.push_back({operand(n, k), broadcastOperandRange(n, r, operand(n, k))});
            return;
        case kOpSumAll:
            for (SliceRange& w : matrixSlicesOf(operand(n, 0)->shape)) out.push_back({operand(n, 0), std::move(w)});
            return;
        default:
            noRule();
    }
}

// diag, trace and sum_for read one linear operand; a convolution exactly
// two, a linear operand and a constant kernel.
// diag and trace work matrix by matrix: a whole stack of matrices has no
// form of one matrix to read them from.
void refuseWholeStack(const ENode* n, const SliceRange& r) {
    if ((n->funType != kFunDiag && n->funType != kFunTrace) || !r.empty() || n->children.empty()) return;
    int axes = 0;
    for (int d : operand(n, 0)->shape) axes += d > 1 ? 1 : 0;
    if (axes <= 2) return;
    util::raiseAt<DimConsistentException>("CAS/AST/ENodeToLinear", 160,
                                          functionLabel(n) + " is refused: its argument has the shape " +
                                              plainShapeText(operand(n, 0)->shape) +
                                              ", a stack of matrices; apply it to each matrix (a slice)");
}

void functionOperands(const ENode* n, const SliceRange& r, std::vector<Request>& out) {
    refuseWholeStack(n, r);
    const bool unary = n->funType == kFunDiag || n->funType == kFunTrace || n->funType == kFunSumFor;
    if (!unary && !isConvolution(n->funType)) noRule();
    if (!unary && (n->children.size() != 2 || !isConstant(operand(n, 1)))) noRule();
    if (!isLinear(operand(n, 0))) noRule();
    out.push_back({operand(n, 0), r});
}

Linear convolutionForm(const ENode* n, const SliceRange& r, const Linear& x) {
    const std::shared_ptr<trelm::Matrix> kernel = trelm::toMatrix(operand(n, 1)->toValue(r), true);
    switch (n->funType) {
        case kFunConv2dSame: return conv2DSame(x, kernel);
        case kFunConv2dValid: return conv2DValid(x, kernel);
        case kFunConv2dFull: return conv2DFull(x, kernel);
        case kFunCorr2dSame: return corr2DSame(x, kernel);
        case kFunCorr2dValid: return corr2DValid(x, kernel);
        default: return corr2DFull(x, kernel);
    }
}

// The elements (i, i) of a matrix form that is not square, i below the
// smaller extent: its main diagonal, as the kernels read it.
std::vector<Linear> mainDiagonal(const Linear& x) {
    std::vector<Linear> out;
    const int m = std::min(x.rows(), x.cols());
    for (int i = 0; i < m; ++i) out.push_back(x.row(i).column(i));
    return out;
}

bool isNonSquareMatrix(const ENode* n) {
    const std::vector<int>& s = operand(n, 0)->shape;
    return s.size() == 2 && s[0] != s[1] && s[0] > 1 && s[1] > 1;
}

// trace of a vector or of a matrix that is not square: the sum of the main
// diagonal (a vector reads as one row, so its first element).
Linear diagonalSum(const Linear& x) {
    Linear sum;
    for (const Linear& e : mainDiagonal(x)) sum.addLinear(e);
    return sum.simplify();
}

Linear functionForm(const ENode* n, const SliceRange& r, const Linear& x) {
    if (n->funType == kFunDiag && isNonSquareMatrix(n)) {
        const std::vector<Linear> d = mainDiagonal(x);
        return reshapeLinear(d, static_cast<int>(d.size()), 1, true);
    }
    if (n->funType == kFunDiag) return x.diag();
    if (n->funType == kFunTrace && x.rows() != x.cols()) return diagonalSum(x);
    if (n->funType == kFunTrace) return x.trace();
    if (n->funType == kFunSumFor) return Linear(x).simplify().sumElements();
    return convolutionForm(n, r, x);
}

// Concatenations, matrix products, diag, trace and the convolutions cannot
// pass a window on to their operands element by element: under a window of
// a node of at most two dims they are worked out whole and the window is
// then read off.
bool selectsFromWhole(const ENode* n, const SliceRange& r) {
    if (r.empty() || n->shape.size() > 2) return false;
    if (n->type == kFunNode)
        return n->funType == kFunDiag || n->funType == kFunTrace || n->funType == kFunSumFor ||
               isConvolution(n->funType);
    return n->type == kExprNode && (n->exprOP == kOpConcat || n->exprOP == kOpMatMul);
}

Linear windowOf(const ENode* n, const SliceRange& r, const Linear& whole) {
    const MatrixShape ms(n->shape);
    Forms picked;
    for (int k : sliceIndices(n->shape, r))
        picked.push_back(elementOf(whole, ms.cols > 0 ? k / ms.cols : 0, ms.cols > 0 ? k % ms.cols : 0));
    return rowMajorForm(picked, n->shape, r);
}

// A node of no element, or a window that keeps an axis with no index in
// it: nothing is selected, so nothing of the node is read and its form is
// the empty form (it adds 0).
bool windowSelectsNothing(const std::vector<int>& shape, const SliceRange& r) {
    if (r.dims() > static_cast<int>(shape.size())) return false;
    for (int d = 0; d < r.dims(); ++d) {
        const auto k = static_cast<std::size_t>(d);
        if (r.stop[k] < 0) continue;  // a dropped axis keeps its one index
        const int step = k < r.step.size() ? r.step[k] : 1;
        if (step <= 0 || r.start[k] >= r.stop[k]) return true;
    }
    return false;
}

bool selectsNothing(const ENode* n, const SliceRange& r) { return selectsNoElement(n) || windowSelectsNothing(n->shape, r); }

// Empty for leaves; a node with no rule raises here, before its operands
// are worked out.
std::vector<Request> operandsOf(const ENode* n, const SliceRange& r) {
    std::vector<Request> out;
    if (selectsNothing(n, r)) return out;
    if (selectsFromWhole(n, r)) {
        if (n->type == kFunNode) functionOperands(n, r, out);  // the checks only
        out.assign(1, {n, SliceRange()});
        return out;
    }
    if (n->type == kExprNode)
        expressionOperands(n, r, out);
    else if (n->type == kFunNode)
        functionOperands(n, r, out);
    return out;
}

// ---- element-wise operators: operands broadcast to the node's shape ----

// A term that LinTerm::broadcastTo can tile: no variable, or a variable
// without operands (an operand would no longer fit the tiled variable).
bool tilesInPlace(const LinTerm& t) { return !t.hasVar() || (!t.left && !t.right); }

// f repeated to `to` (a row down the rows, a column across the columns);
// the constant is one number for every element already.
Linear tiledForm(Linear f, const MatrixShape& to) {
    if (std::all_of(f.terms.begin(), f.terms.end(), tilesInPlace)) {
        for (LinTerm& t : f.terms) t.broadcastTo(to);
        return f;
    }
    const LinearCoefTable in = f.toTriplets();
    LinearCoefTable out;
    out.rows = to.rows;
    out.cols = to.cols;
    for (const LinearCoefEntry& e : in.entries)
        for (int i = e.row; i < to.rows; i += in.rows)
            for (int j = e.col; j < to.cols; j += in.cols) out.addEntry(i, j, e.memory, e.index, e.value);
    out.normalize();
    return linearFromTriplets(out);
}

// The operands of an element-wise operator (sum, difference, product)
// broadcast as the tensor kernels do: shapes align from the last axis and
// an extent 1 repeats.  Each operand is read through the window of its own
// that broadcastOperandRange gives; a form or value alone cannot tell a
// one-dimensional operand (a column by this file's convention) from a
// matrix column when the node is square, so the node's and the operand's
// shapes decide which way the operand runs in the matrix the node's window
// selects (broadcastAxesOf): along the axes where it varies it takes the
// window's extent, and it is then repeated along the others.  Each operand
// then has the window's shape, or is 1 x 1 (which stands for its
// repetition over any form).  Forms go through broadcastToNode, constant
// values through broadcastValue.

// The shape of operand c's form in the matrix `target` of the node's
// window before it is repeated: the window's extent along the axes where c
// varies, 1 along the others.  False when the window does not lay out as
// one matrix.
bool operandLayout(const ENode* n, const SliceRange& r, const ENode* c, const MatrixShape& target,
                   MatrixShape& layout) {
    const BroadcastAxes axes = broadcastAxesOf(n->shape, r, c->shape);
    if (!axes.known) return false;
    layout = MatrixShape(axes.rows ? target.rows : 1, axes.cols ? target.cols : 1);
    return true;
}

bool isTransposeOf(const MatrixShape& a, const MatrixShape& b) { return a.rows == b.cols && a.cols == b.rows; }

ValuePtr broadcastValue(const ENode* n, const SliceRange& r, const ENode* c, ValuePtr v) {
    if (!v) return v;
    const MatrixShape target = r.resultShape(n->shape);
    MatrixShape layout;
    if (v->shape() == target || v->shape().isScalarShape() || !operandLayout(n, r, c, target, layout)) return v;
    if (v->shape() != layout && isTransposeOf(v->shape(), layout)) v = valueTranspose(std::move(v));
    if (v->shape() == layout && layout != target) v = tileValue(target.rows, target.cols, std::move(v));
    return v;
}

void broadcastOperands(const ENode* n, const SliceRange& r, const std::vector<const ENode*>& nodes, Forms& forms) {
    for (std::size_t k = 0; k < forms.size(); ++k) broadcastToNode(n, r, nodes[k], forms[k]);
}

// A constant operand's value under the window, broadcast to the node.
ValuePtr operandValue(const ENode* n, const SliceRange& r, const ENode* c) { return broadcastOperandValue(n, r, c); }

// The operand nodes of a sum in the order of their forms.
std::vector<const ENode*> sumOperandNodes(const ENode* n) {
    if (n->exprOP == kOpAdd || n->exprOP == kOpSub) return {operand(n, 1), operand(n, 0)};
    return {n->children.begin(), n->children.end()};
}

// ---- the rules, with the operands' forms in request order ----

// A [1, k] row of constants times a [k] vector: the vector's form is a
// column, so the row is turned to pair element for element with it.
ValuePtr orientedLike(ValuePtr v, const Linear& f) {
    if (!v || f.terms.empty()) return v;
    const bool rowOnColumn = v->rows == 1 && v->cols > 1 && f.cols() == 1 && f.rows() == v->cols;
    const bool columnOnRow = v->cols == 1 && v->rows > 1 && f.rows() == 1 && f.cols() == v->rows;
    return rowOnColumn || columnOnRow ? valueTranspose(std::move(v)) : v;
}

Linear productForm(const ENode* n, const SliceRange& r, Forms& forms) {
    Linear acc;
    acc.constant = 1.0;
    ValuePtr constants;
    std::size_t next = 0;
    for (const ENode* c : n->children) {
        if (!isConstant(c)) {
            acc = std::move(forms[next++]);
            broadcastToNode(n, r, c, acc);
            continue;
        }
        ValuePtr v = operandValue(n, r, c);
        constants = constants ? valueDotTimes(1.0, 0, constants, 0, v) : v;
    }
    return constants ? acc.multiplyByValue(orientedLike(constants, acc), 1) : acc;
}

// A one-dimensional operand of a matrix product is a row on the left and a
// column on the right.  Its form may come either way (a variable vector is
// a column, a slice that drops the leading axis of a matrix a row), so the
// node's own shape decides, not the form's.
bool isVectorNode(const ENode* n) { return n->shape.size() == 1; }

void orientVectorForm(const ENode* n, bool left, Linear& f) {
    if (!isVectorNode(n)) return;
    if (left ? f.rows() != 1 : f.cols() != 1) transposeTerms(f);
}

// The product's form before its own orientation is settled.
Linear orientedProductForm(const ENode* n, Forms& forms, const SliceRange& r) {
    const ENode* left = operand(n, 0);
    const ENode* right = operand(n, 1);
    if (!isConstant(left)) {
        Linear& d = forms[0];
        Linear& e = forms[1];
        orientVectorForm(left, true, d);
        orientVectorForm(right, false, e);
        if (d.cols() == 1 && e.rows() != 1) transposeTerms(d);
        if (d.cols() != 1 && e.rows() == 1) transposeTerms(e);
        return d.multiplyByLinear(0, e);
    }
    ValuePtr v = left->toValue(r);
    Linear& e = forms[0];
    if (isVectorNode(left) && v->rows != 1) v = valueTranspose(v);
    orientVectorForm(right, false, e);
    if (v->cols == 1 && e.rows() != 1) v = valueTranspose(v);
    if (v->cols != 1 && e.rows() == 1) transposeTerms(e);
    return e.multiplyByValue(v, 0);
}

// A one-dimensional node is a column to everything that reads it (constants
// of its shape, the other side of a sum or a constraint), while a vector
// times a matrix, or a row of a matrix taken by a slice that drops the
// leading axis, comes out as a row: such a form takes the node's shape.
Linear columnForVector(const ENode* n, Linear& f) {
    if (isVectorNode(n) && f.rows() == 1 && f.cols() != 1) transposeTerms(f);
    return std::move(f);
}

Linear matrixProductForm(const ENode* n, const SliceRange& r, Forms& forms) {
    Linear f = orientedProductForm(n, forms, r);
    return columnForVector(n, f);
}

Linear expressionForm(const ENode* n, const SliceRange& r, Forms& forms) {
    switch (n->exprOP) {
        case kOpParen:
            return std::move(forms[0]);
        case kOpNeg:
            return forms[0].scale(-1.0);
        case kOpTranspose:
            transposeTerms(forms[0]);
            return std::move(forms[0]);
        case kOpSlice:
            return columnForVector(n, forms[0]);
        case kOpConcat:
            return Linear(forms, n->intArgs.empty() ? 0 : n->intArgs[0]);
        case kOpReshape:
            if (operand(n, 1)->shape == operand(n, 0)->shape) return std::move(forms[0]);
            if (isReshapeOfVariable(n)) return reshapedVariableForm(n, r);
            if (isMatrixReshapeOfVariable(n)) return transposedViewForm(n, r);
            return rowMajorForm(forms, operand(n, 1)->shape, r);
        case kOpAdd:
            broadcastOperands(n, r, sumOperandNodes(n), forms);
            return linearSum(forms[1], forms[0]);
        case kOpSub:
            broadcastOperands(n, r, sumOperandNodes(n), forms);
            return linearDifference(forms[1], forms[0]);
        case kOpSum: {
            broadcastOperands(n, r, sumOperandNodes(n), forms);
            // One simplification of all the operands together: one after
            // each operand would merge the growing total again and again.
            Linear total;
            for (const Linear& f : forms) total.addScaledLinear(1.0, f);
            total.simplify();
            return total;
        }
        case kOpDiv:
            return forms[0].scale(1.0 / getDouble(operand(n, 1)));
        case kOpElemMul:
            if (!isConstant(operand(n, 0))) {
                broadcastOperands(n, r, {operand(n, 0), operand(n, 1)}, forms);
                return forms[0].multiplyByLinear(1, forms[1]);
            }
            broadcastToNode(n, r, operand(n, 1), forms[0]);
            return forms[0].multiplyByValue(orientedLike(operandValue(n, r, operand(n, 0)), forms[0]), 1);
        case kOpElemMulN:
            return productForm(n, r, forms);
        case kOpMatMul:
            return matrixProductForm(n, r, forms);
        case kOpSumAll: {
            Linear total;
            for (const Linear& f : forms) total.addScaledLinear(1.0, f.sumElements());
            total.simplify();
            return total;
        }
        default:
            noRule();
    }
}

Linear formOf(const ENode* n, const SliceRange& r, Forms& forms) {
    if (selectsNothing(n, r)) return Linear();
    if (selectsFromWhole(n, r)) return windowOf(n, r, forms[0]);
    switch (n->type) {
        case kScalarConstNode:
        case kSparseConstNode:
        case kDenseConstNode:
            return Linear(n->toValue(r));
        case kVarNode:
            return variableForm(n, r);
        case kExprNode:
            return expressionForm(n, r, forms);
        case kFunNode:
            return functionForm(n, r, forms[0]);
        default:
            noRule();
    }
}

struct Frame {
    const ENode* node;
    SliceRange range;
    std::size_t base = 0;  // where this node's operand forms start in `done`
    bool expanded = false;
};

}  // namespace

Linear linearDifference(const Linear& a, const Linear& b) { return linearSum(a, Linear(-1.0, b)); }

SliceRange broadcastOperandRange(const ENode* n, const SliceRange& r, const ENode* c) {
    return isScalar(c) ? SliceRange() : broadcastOperandWindow(n->shape, r, c->shape);
}

Linear repeatedForm(Linear form, const MatrixShape& to) {
    const bool repeats = form.rows() > 0 && form.cols() > 0 && to.rows % form.rows() == 0 && to.cols % form.cols() == 0;
    if (form.shape() == to || !repeats) return form;
    return tiledForm(std::move(form), to);
}

std::shared_ptr<Value> broadcastOperandValue(const ENode* n, const SliceRange& r, const ENode* c) {
    return broadcastValue(n, r, c, c->toValue(broadcastOperandRange(n, r, c)));
}

void broadcastToNode(const ENode* n, const SliceRange& r, const ENode* c, Linear& f) {
    const MatrixShape target = r.resultShape(n->shape);
    MatrixShape layout;
    if (f.shape() == target || f.shape().isScalarShape() || !operandLayout(n, r, c, target, layout)) return;
    if (f.shape() != layout && isTransposeOf(f.shape(), layout)) transposeTerms(f);
    if (f.shape() == layout && layout != target) f = tiledForm(std::move(f), target);
}

// The nodes reached from root along more than one path.  Their forms are
// kept once made: a graph of shared subexpressions (e = e' + e') would
// otherwise be expanded once per path, exponentially often.
std::set<const ENode*> sharedNodesOf(const ENode* root) {
    std::map<const ENode*, int> seen;
    std::vector<const ENode*> todo{root};
    std::set<const ENode*> shared;
    while (!todo.empty()) {
        const ENode* n = todo.back();
        todo.pop_back();
        if (n == nullptr) continue;
        if (++seen[n] > 1) {
            shared.insert(n);
            continue;
        }
        for (const ENode* c : n->children) todo.push_back(c);
    }
    return shared;
}

Linear ENode::toLinear(const SliceRange& range) const {
    const NoElementScope noElementAnswers;
    const std::set<const ENode*> shared = sharedNodesOf(this);
    std::map<std::pair<const ENode*, SliceRange>, Linear> made;
    std::vector<Frame> stack;
    stack.push_back({this, range});
    Forms done;
    while (!stack.empty()) {
        if (!stack.back().expanded) {
            Frame& f = stack.back();
            if (shared.count(f.node) != 0) {
                if (auto hit = made.find({f.node, f.range}); hit != made.end()) {
                    done.push_back(hit->second);
                    stack.pop_back();
                    continue;
                }
            }
            f.expanded = true;
            f.base = done.size();
            std::vector<Request> operands = operandsOf(f.node, f.range);
            // Pushed in reverse so that the operands finish in request order.
            for (auto it = operands.rbegin(); it != operands.rend(); ++it)
                stack.push_back({it->node, std::move(it->range)});
            continue;
        }
        Frame f = std::move(stack.back());
        stack.pop_back();
        const auto first = done.begin() + static_cast<std::ptrdiff_t>(f.base);
        Forms forms(std::make_move_iterator(first), std::make_move_iterator(done.end()));
        done.erase(first, done.end());
        done.push_back(formOf(f.node, f.range, forms));
        if (shared.count(f.node) != 0) made.emplace(std::make_pair(f.node, std::move(f.range)), done.back());
    }
    return std::move(done.back());
}

Linear ENode::linearize() const { return toLinear(SliceRange()); }

namespace {

// A function applied element by element: of no element it leaves none.  A
// reduction (sum, norm, max, ...) of no element is one number.
bool isElementWiseFunction(const ENode* n) {
    if (n->type != kFunNode) return false;
    const int f = n->funType;
    return (f >= kFunZero && f <= kFunMaximum) || f == kFunInverse || f == kFunSquare || f == kFunKLDiv ||
           f == kFunSqrt || f == kFunBathtub || f == kFunSquaredBathtub || f == kFunScalene;
}

}  // namespace

namespace {

// Answers already worked out for the nodes of the tree being linearised:
// operandsOf asks at every node, and each answer may look all the way down a
// long chain, so without them a deep chain costs the square of its depth.
thread_local std::unordered_map<const ENode*, bool>* knownNoElement = nullptr;

// The node's own test when it needs no operand's answer, else the operands
// to ask first.
enum class Verdict { Yes, No, AskOperands };

bool isUnaryWrapper(const ENode* n) {
    return n->type == kExprNode && (n->exprOP == kOpParen || n->exprOP == kOpNeg || n->exprOP == kOpTranspose);
}

// An element-wise operator over operands of no element, constants aside, has
// no element.  An operand with elements keeps them: the rewrites merge
// sum(x) + sum(nothing) into sum(x + nothing), where the empty part adds 0.
bool isElementWiseOperator(const ENode* n) {
    return n->type == kExprNode && (n->exprOP == kOpAdd || n->exprOP == kOpSub || n->exprOP == kOpSum ||
                                    n->exprOP == kOpElemMul || n->exprOP == kOpElemMulN || n->exprOP == kOpDiv);
}

Verdict ownVerdict(const ENode* n) {
    if (n == nullptr) return Verdict::No;
    if (shapeSize(n->shape) == 0) return Verdict::Yes;
    if (n->type == kExprNode && n->exprOP == kOpSlice && n->children.size() == 2) {
        const ENode* spec = n->children[1];
        const auto* w = static_cast<const SliceRange*>(spec->data);
        if (spec->type == kSliceSpecNode && w != nullptr && n->children[0] != nullptr &&
            windowSelectsNothing(n->children[0]->shape, *w))
            return Verdict::Yes;
        return Verdict::AskOperands;
    }
    if ((isUnaryWrapper(n) || isElementWiseFunction(n)) && !n->children.empty()) return Verdict::AskOperands;
    return isElementWiseOperator(n) ? Verdict::AskOperands : Verdict::No;
}

// The operands a node asks about: the first for slices and wrappers, all of
// them for an element-wise operator.
std::size_t askedOperands(const ENode* n) { return isElementWiseOperator(n) ? n->children.size() : 1; }

bool combine(const ENode* n, const std::unordered_map<const ENode*, bool>& known) {
    if (!isElementWiseOperator(n)) return known.at(n->children[0]);
    bool someEmpty = false;
    for (const ENode* c : n->children) {
        if (known.at(c)) someEmpty = true;
        else if (c == nullptr || !isConstant(c)) return false;
    }
    return someEmpty;
}

}  // namespace

NoElementScope::NoElementScope() {
    if (knownNoElement != nullptr) return;
    owned = std::make_unique<std::unordered_map<const ENode*, bool>>();
    knownNoElement = owned.get();
}

NoElementScope::~NoElementScope() {
    if (owned != nullptr) knownNoElement = nullptr;
}

// Depth first without recursion: a chain of 10^5 wrappers is a legitimate
// model.
bool selectsNoElement(const ENode* root) {
    std::unordered_map<const ENode*, bool> local;
    auto& known = knownNoElement != nullptr ? *knownNoElement : local;
    std::vector<std::pair<const ENode*, bool>> todo = {{root, false}};
    while (!todo.empty()) {
        auto [n, operandsDone] = todo.back();
        if (known.count(n) != 0) {
            todo.pop_back();
            continue;
        }
        const Verdict v = ownVerdict(n);
        if (v != Verdict::AskOperands) {
            known[n] = v == Verdict::Yes;
            todo.pop_back();
            continue;
        }
        if (operandsDone) {
            known[n] = combine(n, known);
            todo.pop_back();
            continue;
        }
        todo.back().second = true;
        for (std::size_t k = 0; k < askedOperands(n); ++k)
            if (known.count(n->children[k]) == 0) todo.push_back({n->children[k], false});
    }
    return known.at(root);
}

}  // namespace kp
