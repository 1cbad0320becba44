// kp::ENode: one node of an expression tree.
//
// A node is a plain record switched on integer codes (ENodeCodes.h): a leaf
// (constant, variable, parameter, slice window, shape), an operator node
// (exprOP) or a built-in function node (funType).  Nodes are made, numbered
// and owned by one kp::ENodeManager; a node may be the child of several
// parents, so trees are really graphs without cycles, and children are never
// owned by their parent.  Payloads (`data`) belong to the manager, or for
// constants to the snapshot entry that records their tensor handle.
//
// Trees read from a model can be as deep as the model's expression chains,
// so nothing here walks a tree by recursion.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodeCodes.h"

class Tensor;

namespace kp {

class Constraint;
class ENodeManager;
class Linear;
class Memory;
class Value;
class Var;
struct LinearProduct;
struct SliceRange;

struct ENode {
    ENodeManager* manager = nullptr;
    std::int32_t id = 0;
    std::int32_t mark = 0;         // scratch for problem passes
    std::int32_t entityIndex = -1;  // model entity read from; -1 when made by the manager
    std::int32_t type = kExprNode;
    std::int32_t attrKind = kAttrNone;
    std::string name;
    std::vector<int> shape;  // outermost first; empty is a scalar
    std::int32_t exprOP = 0;
    std::int32_t funType = 0;
    double value = 0.0;
    std::vector<ENode*> children;
    void* data = nullptr;
    std::int32_t modelIndex = -1;  // dense (type 4) or sparse (type 3) table index in the model
    std::vector<int> intArgs;
    std::vector<std::string> strArgs;

    // Child edits.  appendChildren appends in order, then infers each
    // child's own shape and then this node's.  replaceChildren moves the
    // list in (leaving it empty) and re-infers only for the sums and
    // products whose shape is a broadcast (exprOP 6, 7, 8, 10, 11, 13).
    void appendChildren(const std::vector<ENode*>& list);
    void replaceChildren(std::vector<ENode*>& list);
    // Becomes the scalar constant x: shape and arguments cleared, data null.
    // The children stay (the record keeps what it is not told to change).
    void setConstant(double x);
    // Every field of other except id and mark, so parents that point at
    // this node see the replacement.
    void assignFrom(const ENode& other);

    void* getData() const { return data; }
    std::vector<int> getShape() const { return shape; }
    std::uint64_t size() const;
    int getExprOP() const { return exprOP; }
    int getFunType() const { return funType; }

    // Linear indices of the stored entries of a sparse constant.
    std::vector<std::int64_t> sparseIndices() const;
    // A tensor for a constant node: a copy for a constant registered in the
    // model (modelIndex >= 0), otherwise the payload moved out (the node
    // is left without data and modelIndex -1); the default tensor when
    // there is no payload.
    Tensor takeTensor();

    // 1 + the largest depth among the children; a shared child is measured
    // once, so this costs one visit per distinct node.
    int depth() const;

    // Every value of a constant node in flat row-major order, read through
    // the exported tensor functions; tensorValues reads the same from the
    // tensor's own storage.  Raises kp::OpMisMatchException for any node
    // that is not a constant.
    std::vector<double> constantValues() const;
    std::vector<double> tensorValues() const;

    // The text of this node alone (not its subtree): D@[3,4], x@[5],
    // 2.500000, +, norm ...
    std::string toString() const;

    // Pre-order list of the subtree, one entry per path (a shared node is
    // listed once per parent path).
    void collectNodes(std::vector<ENode*>& list);
    // The distinct nodes of the subtree.
    std::set<ENode*> nodeSet();
    // The Vars, and copies of their storage blocks, of every variable node
    // of the subtree.
    void collectVars(std::set<Var>& out) const;
    void collectVarMemories(std::set<Memory>& out) const;

    // Whether the tree is fit for conversion (ENodeValidity.h).
    static bool isValid(const ENode* root);

    // The value of a constant node inside the window (ENodeToValue.h).
    std::shared_ptr<Value> toValue(const SliceRange& range) const;
    // The affine form of a linear node inside the window; linearize() is
    // the whole node (ENodeToLinear.h).
    Linear toLinear(const SliceRange& range) const;
    Linear linearize() const;
    // A scalar quadratic node as products of forms (ENodeQuadTerms.h).
    std::vector<LinearProduct> toQuadTerms() const;
    // A ">= 0" or "==" node as a constraint (ENodeToConstraint.h).
    Constraint toConstraint(const SliceRange& range) const;

    // Term shapes the rewrite rules look for (NodePatterns.h).  The out
    // arguments are written only on success unless NodePatterns.h says so.
    void addIntArg(int v);
    bool isAbs() const;
    bool isNorm() const;
    bool isNorm2() const;
    bool isInternalElemMul() const;
    bool isConstScaled() const;
    bool allDenseOrScalarConstant() const;
    bool normCoefficient(double& k) const;
    bool negLinearTerm(double& b, ENode*& z) const;
    bool negSquaredTerm(double& b, ENode*& x) const;
    bool negSqrtVarTerm(double& b, ENode*& x) const;
    bool cancels(const ENode* other) const;

    // The simplification rules over the whole subtree, in place, with the
    // node's own manager (SimplifyRules.h).
    void simplify();
};

// Whether pred holds for some distinct node of the subtree.  The nodes are
// asked in walk order, each once, and the walk stops at the first that
// holds; pred must only read.
bool anyDistinctNode(const ENode* root, const std::function<bool(const ENode*)>& pred);

// True when the shape is empty, the node is a scalar constant, or every
// dim is 1.
bool isScalar(const ENode* node);

// The value of a one-element constant (type 0, or 3/4 with one element).
// Any other node: a diagnostic line and the current call stack on the error
// stream, then kp::OpMisMatchException.
double getDouble(const ENode* node);

// The value of a one-element dense tensor; the first stored value of a
// sparse tensor, 0.0 when it stores none.
double firstDenseValue(Tensor* tensor);
double firstSparseValue(Tensor* tensor);

// "" for an empty shape, else "@[3,4]".
std::string shapeText(const std::vector<int>& shape);
// Nothing for an empty shape, else "@[3*4]".
std::ostream& printShape(std::ostream& os, const std::vector<int>& shape);

}  // namespace kp
