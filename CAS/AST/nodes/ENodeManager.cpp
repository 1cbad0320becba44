/*
 * Creates the nodes of an expression tree and keeps them, and what they point at, alive. Each
 * creation goes through makeNode, which numbers the node and lists it; the other methods then fill
 * in its type, payload and children. Dense constants all end in setDenseConstant, which makes the
 * tensor handle, registers the values in the model and decides whether the snapshot or ownTensors_
 * keeps the handle. The operator builders at the end only combine nodes that already exist, apart
 * from newGeConst, which may edit a sum it is given.
 */
#include "CAS/AST/nodes/ENodeManager.h"

#include <algorithm>
#include <utility>

#include "CAS/AST/nodes/ShapeInference.h"
#include "CAS/Memory.h"
#include "CAS/storage/SliceIndices.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

// One number per manager, process-wide; one optimize call runs at a time.
std::int32_t managerCounter = 0;

bool isOneElementConstant(const ENode* n) {
    return n->type == kScalarConstNode ||
           ((n->type == kSparseConstNode || n->type == kDenseConstNode) && shapeSize(n->shape) == 1);
}

void takeDesc(ENode* n, EntityDesc& desc) {
    n->entityIndex = desc.index;
    n->type = desc.kind;
    n->attrKind = desc.attributeKind;
    n->name = std::move(desc.name);
    n->shape = std::move(desc.dims);
    // Moved-from strings and vectors have unspecified contents, so desc is replaced by a fresh one
    // once its fields are taken.
    desc = EntityDesc{};
    desc.name.clear();
}

// Asks for the rank first and then for that many dimensions; a null tensor or a failed call counts
// as 0 elements.
std::uint64_t tensorElementCount(Tensor* t) {
    int32_t ndim = 0;
    if (t == nullptr || zorv_tensor_get_shape(t, &ndim, nullptr) != 0 || ndim < 0) return 0;
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim), 0);
    if (zorv_tensor_get_shape(t, &ndim, dims.data()) != 0) return 0;
    return shapeSize(std::vector<int>(dims.begin(), dims.end()));
}

}  // namespace

// The counter is raised before it is read, so serials start at 1.
ENodeManager::ENodeManager(CModelSnapshot* snap, ApiModel* m) : serial(++managerCounter), snapshot(snap), model(m) {}

// Destroys just the handles listed in ownTensors_; a handle recorded in a snapshot entry is left
// to the snapshot.
ENodeManager::~ENodeManager() {
    for (Tensor* t : ownTensors_) zorv_destroy_tensor(t);
}

// Swapping with empty temporaries gives the memory back, which clear does not do for a vector.
// nextId is left alone, so nodes made later do not repeat earlier ids.
void ENodeManager::releaseNodes() {
    std::vector<ENode*>().swap(nodes);
    std::deque<ENode>().swap(arena_);
    std::vector<std::unique_ptr<Var>>().swap(vars);
    std::vector<std::unique_ptr<SliceRange>>().swap(slices);
    std::vector<std::unique_ptr<UdfNodeData>>().swap(udfs);
}

ENode* ENodeManager::makeNode() {
    // A deque growing at its end leaves existing elements in place, which keeps earlier node
    // pointers valid.
    ENode* node = &arena_.emplace_back();
    node->id = nextId++;
    node->manager = this;
    nodes.push_back(node);
    return node;
}

ENode* ENodeManager::newNode(int type) {
    ENode* n = makeNode();
    n->type = type;
    return n;
}

ENode* ENodeManager::newNodeFromDesc(EntityDesc& desc) {
    ENode* n = makeNode();
    takeDesc(n, desc);
    return n;
}

ENode* ENodeManager::newNodeWithData(EntityDesc& desc, void* data) {
    ENode* n = newNodeFromDesc(desc);
    n->data = data;
    return n;
}

ENode* ENodeManager::newVarNode(EntityDesc& desc, const Var& var) {
    ENode* n = newNodeFromDesc(desc);
    // The copy has its own allocation, so n->data stays valid when vars grows and moves its
    // pointers.
    vars.push_back(std::make_unique<Var>(var));
    n->data = vars.back().get();
    return n;
}

ENode* ENodeManager::newScalarVar(const std::string& text) {
    Memory block(text, 1);
    vars.push_back(std::make_unique<Var>(block));
    ENode* n = newNode(kVarNode);
    n->name = text;
    n->data = vars.back().get();
    return n;
}

ENode* ENodeManager::newScalar(double v) {
    ENode* n = newNode(kScalarConstNode);
    n->value = v;
    return n;
}

ENode* ENodeManager::newConstant(const std::vector<double>& values, const std::vector<int>& shape) {
    if (shape.empty()) return newScalar(values.empty() ? 0.0 : values[0]);
    ENode* n = newNode(kDenseConstNode);
    setDenseConstant(n, values, shape);
    return n;
}

ENode* ENodeManager::newTensorConstant(Tensor* tensor, const std::vector<int>& shape) {
    ENode* n = newNode(kDenseConstNode);
    registerTensorConstant(n, tensor, shape);
    return n;
}

ENode* ENodeManager::newDiagConstant(const std::vector<double>& values) {
    const std::size_t k = values.size();
    std::vector<double> block(k * k, 0.0);
    // Steps along the diagonal of the row-major block: for k = 3 the values go to positions 0, 4
    // and 8.
    for (std::size_t i = 0; i < k; ++i) block[i * (k + 1)] = values[i];
    ENode* n = newNode(kDenseConstNode);
    const int dim = static_cast<int>(k);
    setDenseConstant(n, block, {dim, dim});
    // Set last, because setDenseConstant resets the attribute to kAttrNone.
    n->attrKind = kAttrDiag;
    return n;
}

ENode* ENodeManager::newSliceSpec(const SliceRange& range) {
    slices.push_back(std::make_unique<SliceRange>(range));
    ENode* n = newNode(kSliceSpecNode);
    n->data = slices.back().get();
    return n;
}

void ENodeManager::attachUdfData(ENode* node, const UdfNodeData& udf) {
    udfs.push_back(std::make_unique<UdfNodeData>(udf));
    node->data = udfs.back().get();
}

// The steps that can stop at the deadline come before the node's fields are written, so a stop
// there leaves the node as it was.
void ENodeManager::setDenseConstant(ENode* node, const std::vector<double>& values, const std::vector<int>& shape) {
    // A large constant (a folded matrix) is copied and stored in several
    // whole passes: inside a stage of the call each pass is followed by a
    // look at the deadline, and the store looks inside its own pass.
    checkDeadlineStage();
    // The exports read shapeSize(shape) values; a short list must not make
    // them read past its end.
    std::vector<double> full(values);
    // Shape {2, 3} asks for 6 values: a list of 4 gets two zeros, and a list of 8 loses its last
    // two.
    full.resize(static_cast<std::size_t>(shapeSize(shape)), 0.0);
    checkDeadlineStage();
    const std::vector<int32_t> dims(shape.begin(), shape.end());
    const int32_t rank = static_cast<int32_t>(dims.size());
    Tensor* handle = nullptr;
    zorv_create_dense(&handle, rank, dims.data(), full.data());
    int32_t index = -1;
    // Without a model, or when the model does not take the constant, index ends as -1 and the
    // handle goes to ownTensors_ below instead of a snapshot entry.
    if (model == nullptr || zorv_add_dense(model, rank, dims.data(), full.data(), &index) != 0) {
        index = -1;
        // A store stopped at the deadline ends the call with the stage's text.
        try {
            if (model != nullptr) checkDeadlineStage();
        } catch (...) {
            // Nothing records the handle yet, so it has to be destroyed before the exception
            // leaves.
            zorv_destroy_tensor(handle);
            throw;
        }
    }
    node->data = handle;
    node->type = kDenseConstNode;
    node->attrKind = kAttrNone;
    node->shape = shape;
    node->modelIndex = index;
    if (handle == nullptr) return;
    if (snapshot == nullptr || index < 0) {
        ownTensors_.push_back(handle);
        return;
    }
    CEntity e;
    e.index = index;
    e.kind = kDenseConstNode;
    e.name = "DenseTensor_" + std::to_string(index);
    e.dims = shape;
    e.handle = handle;
    e.handleMade = true;
    auto it = snapshot->denseConsts.find(index);
    // The entry under this index may hold an older handle. Overwriting the entry would lose it, so
    // ownTensors_ takes it over and frees it with the manager.
    if (it != snapshot->denseConsts.end() && it->second.handleMade && it->second.handle != handle)
        ownTensors_.push_back(it->second.handle);  // other nodes may still point at it
    snapshot->denseConsts[index] = std::move(e);
}

void ENodeManager::registerTensorConstant(ENode* node, Tensor* tensor, const std::vector<int>& shape) {
    const std::size_t want = static_cast<std::size_t>(shapeSize(shape));
    // The export writes every element of the tensor: size the buffer for
    // that, then keep the shape's worth.
    std::vector<double> buffer(std::max<std::size_t>(want, tensorElementCount(tensor)), 0.0);
    if (tensor != nullptr && zorv_tensor_is_dense(tensor) == 1 && !buffer.empty())
        zorv_tensor_get_dense(tensor, buffer.data());
    checkDeadlineStage();
    // A tensor of 6 elements stored with shape {2, 2} is read into 6 slots and then cut to the
    // first 4.
    buffer.resize(want);
    setDenseConstant(node, buffer, shape);
}

ENode* ENodeManager::newExpr(int op) {
    ENode* n = newNode(kExprNode);
    n->exprOP = op;
    return n;
}

ENode* ENodeManager::newNeg(ENode* a) {
    ENode* n = newExpr(kOpNeg);
    n->shape = a->shape;
    n->appendChildren({a});
    return n;
}

ENode* ENodeManager::newTranspose(ENode* a) {
    ENode* n = newExpr(kOpTranspose);
    n->appendChildren({a});
    return n;
}

ENode* ENodeManager::newSub(ENode* a, ENode* b) {
    ENode* n = newExpr(kOpSub);
    n->appendChildren({a});
    n->appendChildren({b});
    return n;
}

ENode* ENodeManager::newSum(const std::vector<ENode*>& list) {
    ENode* n = newExpr(kOpSum);
    n->appendChildren(list);
    return n;
}

ENode* ENodeManager::newEmptySum() { return newExpr(kOpSum); }

ENode* ENodeManager::newElemMul(ENode* a, ENode* b) {
    ENode* n = newExpr(kOpElemMulN);
    n->appendChildren({a});
    n->appendChildren({b});
    return n;
}

ENode* ENodeManager::newElemMulList(const std::vector<ENode*>& list) {
    ENode* n = newExpr(kOpElemMulN);
    n->appendChildren(list);
    return n;
}

ENode* ENodeManager::newMul(ENode* a, ENode* b) {
    ENode* n = newExpr(isScalar(a) || isScalar(b) ? kOpElemMulN : kOpMatMul);
    n->appendChildren({a});
    n->appendChildren({b});
    return n;
}

ENode* ENodeManager::newSumAll(ENode* a) {
    ENode* n = newExpr(kOpSumAll);
    n->appendChildren({a});
    return n;
}

ENode* ENodeManager::newGeZero(ENode* a) {
    ENode* n = newExpr(kOpGeZero);
    n->appendChildren({a});
    return n;
}

ENode* ENodeManager::newEq(ENode* a, ENode* b) {
    ENode* n = newExpr(kOpEq);
    n->children = {a, b};
    inferShape(n);
    return n;
}

// With c = 2, the sum x + 5 becomes x + 3 >= 0, the sum x + y gets a third term -2, and a lone x
// is wrapped as sum(x, -2) >= 0.
ENode* ENodeManager::newGeConst(ENode* a, double c) {
    ENode* r = newExpr(kOpGeZero);
    const bool isSum = a->type == kExprNode && (a->exprOP == kOpAdd || a->exprOP == kOpSum);
    if (isSum) {
        for (ENode* child : a->children) {
            if (!isOneElementConstant(child)) continue;
            // Adjusting the first one-element constant is enough, since c must be taken off once.
            // The constant node itself is changed, so another parent of that node sees the new
            // value too.
            child->setConstant(getDouble(child) - c);
            r->appendChildren({a});
            return r;
        }
        a->appendChildren({newScalar(-c)});
        r->appendChildren({a});
        return r;
    }
    ENode* s = newExpr(kOpSum);
    s->appendChildren({a});
    s->appendChildren({newScalar(-c)});
    r->appendChildren({s});
    return r;
}

ENode* ENodeManager::newNorm(ENode* a, int order) {
    ENode* n = newNode(kFunNode);
    n->funType = kFunNorm;
    n->intArgs = {order};
    n->appendChildren({a});
    return n;
}

}  // namespace kp
