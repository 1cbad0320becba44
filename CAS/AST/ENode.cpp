/*
 * Implements a node of the expression graph: editing its children, reading constants as numbers,
 * walking its subtree and printing it. A node's type decides how its untyped data pointer is read,
 * as a Tensor, a Var or a SliceRange, so methods test the type first or rely on the caller having
 * done so. Nodes may be shared between parents, so most walks go through one helper that visits a
 * node once. Constant reads go through small tensor helpers that answer zeros or no entries when a
 * read fails, while asking a non-constant for its value raises OpMisMatchException.
 */
#include "CAS/AST/ENode.h"

#include <execinfo.h>

#include <algorithm>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "CAS/AST/nodes/NodePointerTable.h"
#include "CAS/AST/nodes/ShapeInference.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Memory.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/storage/Var.h"
#include "Sdk/zorv.h"
#include "runtime/Exception.h"
#include "runtime/SolveLog.h"
#include "tensor/Tensor.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/ENode";

bool isTensorConstant(const ENode* n) { return n->type == kSparseConstNode || n->type == kDenseConstNode; }

// Casts without looking at the type: on a variable node data points to a Var and on a slice node
// to a SliceRange, so callers need a tensor constant in hand.
Tensor* tensorOf(const ENode* n) { return static_cast<Tensor*>(n->data); }

// Element count of a tensor handle by its own dims (0 for a missing handle
// or a failed read).
std::uint64_t tensorNumel(Tensor* t) {
    if (t == nullptr) return 0;
    int32_t ndim = 0;
    if (zorv_tensor_get_shape(t, &ndim, nullptr) != 0 || ndim < 0) return 0;
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim), 0);
    if (zorv_tensor_get_shape(t, &ndim, dims.data()) != 0) return 0;
    return shapeSize(std::vector<int>(dims.begin(), dims.end()));
}

struct SparseEntries {
    std::vector<int64_t> indices;
    std::vector<double> values;
};

// The first call asks for the entry count alone, the second fills arrays of that length. A null
// handle, a failed call or a count of zero all give empty lists, so callers cannot tell a failure
// from a constant without entries.
SparseEntries readSparseOf(Tensor* t) {
    SparseEntries e;
    int64_t nnz = 0;
    if (t == nullptr || zorv_tensor_get_sparse(t, &nnz, nullptr, nullptr) != 0 || nnz <= 0) return e;
    e.indices.assign(static_cast<std::size_t>(nnz), 0);
    e.values.assign(static_cast<std::size_t>(nnz), 0.0);
    if (zorv_tensor_get_sparse(t, &nnz, e.indices.data(), e.values.data()) != 0) e = SparseEntries{};
    return e;
}

// Scatters entries below `size` into a vector of zeros.
std::vector<double> scatterEntries(std::size_t size, const int64_t* idx, const double* val, std::size_t n) {
    std::vector<double> out(size, 0.0);
    // Entries outside the vector are dropped and a later entry on the same element wins: size 4
    // with indices 1, 1, 9 and values 2, 5, 7 gives 0, 5, 0, 0.
    for (std::size_t k = 0; k < n; ++k)
        if (idx[k] >= 0 && static_cast<std::uint64_t>(idx[k]) < size) out[static_cast<std::size_t>(idx[k])] = val[k];
    return out;
}

void printStack() {
    void* frames[20];
    const int n = backtrace(frames, 20);
    for (int i = 0; i < n; ++i) kp::logErrorPrintf("  #%d: %p\n", i, frames[i]);
}

// Logs the node and the call stack before raising, since the exception text does not say which
// node it was. An operator or function code that does not apply to the node's type prints as -1.
[[noreturn]] void notAConstant(const ENode* node, int line) {
    kp::logErrorPrintf(
        "ERROR: getDouble() called on non-constant node! type=%d, exprOP=%d, funType=%d, shape_size=%zu\n", node->type,
        node->type == kExprNode ? node->exprOP : -1, node->type == kFunNode ? node->funType : -1, node->shape.size());
    printStack();
    ZORV_RAISE(OpMisMatchException, kSource, line,
               "a part that must be one constant number holds a variable, a function or several elements");
}

// Visits the distinct nodes of the subtree in pre-order, parents first,
// until visit answers false (then false).  The seen-marks sit in a flat table: the walks run over every constraint
// of a model in several passes, and a tree set paid an allocation per node.
template <class F>
bool visitDistinctWhile(const ENode* root, F&& visit) {
    NodePointerTable<char> seen;
    std::vector<const ENode*> stack{root};
    while (!stack.empty()) {
        const ENode* n = stack.back();
        stack.pop_back();
        // A shared node can wait on the stack several times; it is marked when popped, not when
        // pushed, so its place in the order is that of its first visit.
        if (n == nullptr || !seen.insert(n).second) continue;
        if (!visit(n)) return false;
        // Children are pushed last to first so that the first child is popped first.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
    return true;
}

// Calls visit(node) once per distinct node of the subtree, parents first.
template <class F>
void forEachDistinct(const ENode* root, F&& visit) {
    visitDistinctWhile(root, [&](const ENode* n) {
        visit(n);
        return true;
    });
}

}  // namespace

void ENode::appendChildren(const std::vector<ENode*>& list) {
    children.insert(children.end(), list.begin(), list.end());
    // The new children get their shapes before the parent, whose own inference comes last so that
    // it can build on theirs.
    for (ENode* c : list) inferShape(c);
    inferShape(this);
}

// Takes the contents of the list and leaves the caller's vector empty. Shapes are inferred again
// just for the operators named below; with any other operator the node keeps the shape it had, and
// a caller that needs a new one must see to it.
void ENode::replaceChildren(std::vector<ENode*>& list) {
    children = std::move(list);
    list.clear();
    const bool broadcastOp = exprOP == kOpAdd || exprOP == kOpSub || exprOP == kOpSum || exprOP == kOpElemMul ||
                             exprOP == kOpElemMulN || exprOP == kOpSumAll;
    if (!broadcastOp) return;
    for (ENode* c : children) inferShape(c);
    inferShape(this);
}

// Turns the node into a number in place, so parents pointing at it see the constant without being
// relinked. The data pointer is dropped, not freed, and the children list is left as it was.
void ENode::setConstant(double x) {
    type = kScalarConstNode;
    shape.clear();
    intArgs.clear();
    strArgs.clear();
    value = x;
    data = nullptr;
}

void ENode::assignFrom(const ENode& other) {
    // The whole-object assignment would overwrite these two, so they are saved first and put back:
    // the node takes the other's content but keeps its own identity.
    const int32_t keepId = id, keepMark = mark;
    *this = other;
    id = keepId;
    mark = keepMark;
}

std::uint64_t ENode::size() const { return shapeSize(shape); }

std::vector<std::int64_t> ENode::sparseIndices() const { return readSparseOf(tensorOf(this)).indices; }

// Hands the tensor over in one of two ways. A dense or sparse constant with a modelIndex of 0 or
// more is copied, and the node keeps its handle; otherwise the contents are moved out and the node
// is left without a tensor, so a second call returns an empty one.
Tensor ENode::takeTensor() {
    Tensor* t = tensorOf(this);
    if (t == nullptr) return Tensor();
    std::vector<int32_t> dims(shape.begin(), shape.end());
    const int ndim = static_cast<int>(dims.size());
    if (modelIndex >= 0 && type == kDenseConstNode) {
        std::vector<double> v = constantValues();
        return makeDenseTensor(ndim, dims.data(), v.data(), true);
    }
    if (modelIndex >= 0 && type == kSparseConstNode) {
        SparseEntries e = readSparseOf(t);
        std::vector<uint64_t> idx(e.indices.begin(), e.indices.end());
        return makeSparseTensor(ndim, dims.data(), idx.size(), idx.data(), e.values.data(), true);
    }
    // The contents must be moved out before the handle is destroyed, and data cleared afterwards,
    // or the node would keep a dangling pointer.
    Tensor out(std::move(*t));
    zorv_destroy_tensor(t);
    data = nullptr;
    modelIndex = -1;
    return out;
}

int ENode::depth() const {
    // Post-order over distinct nodes with a memo, so shared children cost
    // one visit and deep chains cost no stack.
    std::unordered_map<const ENode*, int> memo;
    std::vector<std::pair<const ENode*, bool>> stack{{this, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (memo.count(n) != 0) continue;
        if (!expanded) {
            // The node goes back under its children, so when it is popped again their depths are
            // already in the memo.
            stack.push_back({n, true});
            for (const ENode* c : n->children)
                if (c != nullptr && memo.count(c) == 0) stack.push_back({c, false});
            continue;
        }
        int deepest = 0;
        for (const ENode* c : n->children)
            if (c != nullptr) deepest = std::max(deepest, memo[c]);
        // A leaf has depth 1. For f(x, g(x)), x gets 1, g gets 2 and f gets 3.
        memo[n] = 1 + deepest;
    }
    return memo[this];
}

std::vector<double> ENode::constantValues() const {
    if (type == kScalarConstNode) return {value};
    if (!isTensorConstant(this))
        ZORV_RAISE(OpMisMatchException, kSource, 212, "a part that must be a constant holds a variable or a function");
    const std::size_t n = static_cast<std::size_t>(shapeSize(shape));
    Tensor* t = tensorOf(this);
    if (type == kSparseConstNode) {
        SparseEntries e = readSparseOf(t);
        return scatterEntries(n, e.indices.data(), e.values.data(), e.indices.size());
    }
    // The buffer is sized by the tensor's own element count, so a node whose
    // shape claims more elements than its tensor holds reads zeros there.
    const std::uint64_t have = tensorNumel(t);
    std::vector<double> buf(static_cast<std::size_t>(have), 0.0);
    // The read fills as many elements as the tensor holds, whatever the node's shape says; the
    // resize then fits the result to the shape. A tensor of 3 under a shape of 2 loses its last
    // value, and a failed read leaves zeros.
    if (have > 0 && zorv_tensor_get_dense(t, buf.data()) != 0) buf.assign(buf.size(), 0.0);
    buf.resize(n, 0.0);
    return buf;
}

// Gives the values in the same form as constantValues, but reads the tensor object directly
// instead of through the exported calls. Here the tensor itself, not the node's type, decides
// between sparse and dense.
std::vector<double> ENode::tensorValues() const {
    if (type == kScalarConstNode) return {getDouble(this)};
    if (!isTensorConstant(this))
        ZORV_RAISE(OpMisMatchException, kSource, 231, "a part that must be a constant holds a variable or a function");
    const std::size_t n = static_cast<std::size_t>(shapeSize(shape));
    const Tensor* t = tensorOf(this);
    if (t == nullptr) return std::vector<double>(n, 0.0);
    if (const SparseTensor* s = t->sparse()) {
        std::vector<int64_t> idx(s->indices(), s->indices() + s->nnz());
        return scatterEntries(n, idx.data(), s->values(), idx.size());
    }
    std::vector<double> out(n, 0.0);
    const DenseTensor* d = t->dense();
    const std::size_t have = d != nullptr ? static_cast<std::size_t>(d->numel()) : 0;
    for (std::size_t i = 0; i < n && i < have; ++i) out[i] = d->data()[i];
    return out;
}

std::string ENode::toString() const {
    switch (type) {
        case kScalarConstNode: {
            char buf[64];
            // Six decimals are printed, so 1e-9 reads 0.000000 and different constants can share
            // one text; do not use it to compare values.
            std::snprintf(buf, sizeof buf, "%f", value);
            return buf + shapeText(shape);
        }
        case kSliceSpecNode:
            return data != nullptr ? static_cast<const SliceRange*>(data)->toString() : std::string();
        case kShapeArgNode: return shapeText(shape);
        case kSparseConstNode: return "SP" + shapeText(shape);
        case kDenseConstNode: return std::string("D").append(shapeText(shape));
        case kParamNode: return std::string("S").append(shapeText(shape));
        case kVarNode: return name + shapeText(shape);
        case kExprNode: return exprOPName(exprOP) + shapeText(shape);
        case kFunNode: return funTypeName(funType) + shapeText(shape);
        default: return {};
    }
}

// Lists a node once for every path that reaches it, unlike nodeSet: for x + x with a shared x the
// list gets the sum, x and x again, while the set holds two nodes. Nodes are appended, so earlier
// content of the list stays.
void ENode::collectNodes(std::vector<ENode*>& list) {
    std::vector<ENode*> stack{this};
    while (!stack.empty()) {
        ENode* n = stack.back();
        stack.pop_back();
        list.push_back(n);
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            if (*it != nullptr) stack.push_back(*it);
    }
}

// The set is ordered by address, so its iteration order can differ from run to run.
std::set<ENode*> ENode::nodeSet() {
    std::set<ENode*> out;
    forEachDistinct(this, [&](const ENode* n) { out.insert(const_cast<ENode*>(n)); });
    return out;
}

void ENode::collectVars(std::set<Var>& out) const {
    forEachDistinct(this, [&](const ENode* n) {
        if (n->type == kVarNode && n->data != nullptr) out.insert(*static_cast<const Var*>(n->data));
    });
}

void ENode::collectVarMemories(std::set<Memory>& out) const {
    forEachDistinct(this, [&](const ENode* n) {
        if (n->type == kVarNode && n->data != nullptr) out.insert(static_cast<const Var*>(n->data)->memory());
    });
}

// The predicate is negated so that the walk stops at the first match, and the walk's early stop is
// negated back into true. A null root gives false.
bool anyDistinctNode(const ENode* root, const std::function<bool(const ENode*)>& pred) {
    return !visitDistinctWhile(root, [&](const ENode* n) { return !pred(n); });
}

// Judges the shape, not whether the value is known: a variable of shape 1 by 1 counts as scalar,
// one of shape 1 by 2 does not.
bool isScalar(const ENode* node) {
    if (node->shape.empty() || node->type == kScalarConstNode) return true;
    for (int d : node->shape)
        if (d != 1) return false;
    return true;
}

double firstDenseValue(Tensor* tensor) {
    int32_t ndim = 0;
    double v = 0.0;
    if (tensor == nullptr || zorv_tensor_get_shape(tensor, &ndim, nullptr) != 0) return v;
    if (tensorNumel(tensor) != 1) return v;  // a one-element buffer takes no more
    zorv_tensor_get_dense(tensor, &v);
    return v;
}

double firstSparseValue(Tensor* tensor) {
    SparseEntries e = readSparseOf(tensor);
    // A one-element sparse constant may store no entry at all, which means zero.
    return e.values.empty() ? 0.0 : e.values.front();
}

// Accepts a scalar constant or a tensor constant whose shape has exactly one element; anything
// else is logged and raises. A tensor that cannot be read gives 0.0 rather than an exception.
double getDouble(const ENode* node) {
    if (node->type == kScalarConstNode) return node->value;
    if (isTensorConstant(node) && shapeSize(node->shape) == 1)
        return node->type == kDenseConstNode ? firstDenseValue(tensorOf(node)) : firstSparseValue(tensorOf(node));
    notAConstant(node, 171);
}

// Shape 3 by 4 gives "@[3,4]", and an empty shape gives no text at all, so a scalar's label
// carries no suffix.
std::string shapeText(const std::vector<int>& shape) {
    if (shape.empty()) return {};
    std::string s = "@[";
    for (std::size_t i = 0; i < shape.size(); ++i) s.append(i ? "," : "").append(std::to_string(shape[i]));
    return s + "]";
}

// Differs from shapeText in its separator: 3 by 4 prints as "@[3*4]", so the two texts are not
// interchangeable.
std::ostream& printShape(std::ostream& os, const std::vector<int>& shape) {
    if (shape.empty()) return os;
    os << "@[";
    for (std::size_t i = 0; i < shape.size(); ++i) os << (i ? "*" : "") << shape[i];
    return os << "]";
}

}  // namespace kp
