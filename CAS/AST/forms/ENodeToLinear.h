// ENode::toLinear: the affine form (kp::Linear) of a linear node inside a
// window, an empty window meaning the whole node.
//
// Callers hand only nodes that isLinear accepts.  The form is built by
// operator: sums add the forms of their operands, products multiply the
// form of the one non-constant operand by the constant ones (a one-element
// operand of an element-wise operator repeats: it is read whole under any
// window), slices and transposes narrow or flip the window they pass down,
// reshapes re-place elements in row-major order, concatenations join whole
// forms.  One vector operand of a matrix product acts as a row on the left
// and a column on the right; a product with an operand of more than two
// axes is worked out matrix by matrix (a window over several of its
// matrices has no form and is refused with the product's shapes).  diag, trace and the 2-D convolutions and
// correlations of a linear first operand with a constant kernel (the second
// operand) are the matching form operations.
//
// The conversion walks the tree with an explicit stack, so its depth is not
// limited by the call stack.  A node with no rule (parameters, slice and
// shape leaves, constraints, other function kinds, a convolution whose
// kernel is not a constant) raises kp::OpMisMatchException; whatever the
// form operations raise passes through.  The tree is never changed.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Linear.h"

namespace kp {

// a - b.
Linear linearDifference(const Linear& a, const Linear& b);

// The window through which `operand`, a child of the element-wise node, is
// read when the node is read through `window`: a one-element operand
// whole, else the part of it that the window's part of the node reads
// (broadcastOperandWindow).
SliceRange broadcastOperandRange(const ENode* node, const SliceRange& window, const ENode* operand);

// In place: the form of `operand`, a child of the element-wise node, read
// through broadcastOperandRange, broadcast to the node's own shape under
// that window as the tensor kernels broadcast (shapes aligned from the last
// axis, an extent 1 repeated): it runs along the axes of the window's
// matrix where the operand varies, so a one-dimensional operand of a
// matrix-shaped node is a row, the same for every row, also when the node
// is square.  A 1 x 1 form, one of the window's shape, or one that does not
// lay out over it is left as it is.
void broadcastToNode(const ENode* node, const SliceRange& window, const ENode* operand, Linear& form);

// The form repeated to `to` (a 1 x 1 form over every element, a row down
// the rows, a column across the columns); a form that does not repeat to
// `to` is returned as it is.
Linear repeatedForm(Linear form, const MatrixShape& to);

// The value of the constant `operand`, a child of the element-wise node,
// read and broadcast as broadcastToNode reads and broadcasts a form.
std::shared_ptr<Value> broadcastOperandValue(const ENode* node, const SliceRange& window, const ENode* operand);

// ---- matrix products of stacks ----
//
// A matrix product with an operand of more than two axes multiplies matrix
// by matrix (NumPy's matmul): the leading (batch) axes of both operands
// broadcast against each other, and matrix t of the result (row-major over
// the batch axes) is the product of the operands' matrices t; an operand
// with extent 1 on a batch axis, or without that axis, offers its one
// matrix to every t.  A one-dimensional operand is a row on the left and a
// column on the right, and its axis is not in the result.

// A matrix product (neither operand of one element) with an operand of
// more than two axes.
bool isStackedProduct(const ENode* node);

// The result of a stacked product: its batch extents, and the rows and
// columns of each of its matrices (1 for a one-dimensional left or right
// operand).  Raises kp::DimConsistentException naming the product when the
// node's shape is not the batched product of its operands' shapes.
struct StackedProduct {
    std::vector<int> batch;
    int rows = 1, cols = 1;
    std::size_t matrices() const;
};
StackedProduct stackedProductOf(const ENode* node);

// The window on operand `which` (0 left, 1 right) of a stacked product that
// reads its matrix for matrix t of the product; empty (the whole operand)
// for an operand of at most two axes.
SliceRange stackedOperandWindow(const ENode* node, std::size_t which, std::size_t t);

// The form of operand `which` in matrix t, a one-dimensional left operand
// as a row and a one-dimensional right operand as a column.  For linear
// operands only.
Linear stackedOperandForm(const ENode* node, std::size_t which, std::size_t t);

// The node stands for no element: a shape with an extent of 0, a slice
// that keeps an axis with no index in it (its shape then reads as that of
// a scalar), a negation, transpose, parentheses or element-wise function of
// such a node, or an element-wise operator whose operands other than
// constants are all such nodes.  It adds 0 to a sum and restricts nothing
// as a constraint.
bool selectsNoElement(const ENode* node);

// While one lives on this thread, selectsNoElement keeps its answers, so
// that asking at every node of one tree costs one walk of it.  Only for a
// tree that does not change meanwhile; an inner scope uses the outer one's.
class NoElementScope {
public:
    NoElementScope();
    ~NoElementScope();
    NoElementScope(const NoElementScope&) = delete;
    NoElementScope& operator=(const NoElementScope&) = delete;

private:
    std::unique_ptr<std::unordered_map<const ENode*, bool>> owned;
};

}  // namespace kp
