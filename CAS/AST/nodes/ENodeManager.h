// kp::ENodeManager: makes, numbers and owns every node of one optimize call.
//
// Nodes get dense ids in creation order and live until the manager goes;
// a node dropped by a rewrite stays alive, so a pointer handed out stays
// valid for the whole call.  The manager also owns the payloads that leaves
// point to (Vars, slice windows, user-function records).  Dense constants
// it makes are registered in the caller's model copy and in the snapshot,
// so later stages read them back like the caller's own constants; the
// snapshot entry then holds their tensor handle.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/storage/Var.h"

namespace kp {

class ENodeManager {
public:
    // snapshot and model may be null (nodes only, nothing registered).
    ENodeManager(CModelSnapshot* snapshot = nullptr, ApiModel* model = nullptr);
    ~ENodeManager();
    ENodeManager(const ENodeManager&) = delete;
    ENodeManager& operator=(const ENodeManager&) = delete;

    // Leaves.
    ENode* newNode(int type);
    // Takes over index, kind, attribute kind, name and dims; desc is left
    // empty.
    ENode* newNodeFromDesc(EntityDesc& desc);
    ENode* newNodeWithData(EntityDesc& desc, void* data);
    ENode* newVarNode(EntityDesc& desc, const Var& var);
    // A new one-element storage block named `text` and a scalar variable
    // node over it.
    ENode* newScalarVar(const std::string& text);
    ENode* newScalar(double v);
    // An empty shape gives newScalar(values[0]) (0.0 when values is empty);
    // otherwise a dense constant of that shape (row-major values).
    ENode* newConstant(const std::vector<double>& values, const std::vector<int>& shape);
    ENode* newTensorConstant(Tensor* tensor, const std::vector<int>& shape);
    // An n x n constant with the values on its diagonal; attrKind diag.
    ENode* newDiagConstant(const std::vector<double>& values);
    ENode* newSliceSpec(const SliceRange& range);
    // Stores a copy of udf and points the node's data at it.
    void attachUdfData(ENode* node, const UdfNodeData& udf);

    // Makes node a dense constant: a new tensor handle, a new dense constant
    // of the model, a snapshot entry "DenseTensor_<i>" holding the handle.
    // Values beyond the shape are ignored, missing ones read as 0.
    void setDenseConstant(ENode* node, const std::vector<double>& values, const std::vector<int>& shape);
    // As setDenseConstant with the dense values of tensor (not changed).
    void registerTensorConstant(ENode* node, Tensor* tensor, const std::vector<int>& shape);
    // Frees every node with the variables, slices and function data they
    // point at; pointers to them dangle afterwards.  The tensors the manager
    // owns stay until it goes.
    void releaseNodes();

    // Operator and function nodes.
    ENode* newNeg(ENode* a);
    ENode* newTranspose(ENode* a);
    ENode* newSub(ENode* a, ENode* b);
    ENode* newSum(const std::vector<ENode*>& list);
    ENode* newEmptySum();
    ENode* newElemMul(ENode* a, ENode* b);
    ENode* newElemMulList(const std::vector<ENode*>& list);
    // ".*" when either side is a scalar, else the matrix product.
    ENode* newMul(ENode* a, ENode* b);
    ENode* newSumAll(ENode* a);
    ENode* newGeZero(ENode* a);
    ENode* newEq(ENode* a, ENode* b);
    // a - c >= 0; folds c into a sum's constant term where it can (editing
    // that sum in place, so its other parents see the change).
    ENode* newGeConst(ENode* a, double c);
    ENode* newNorm(ENode* a, int order);
    // sum(-1, -0) >= 0: a constant constraint that never holds, the value
    // of a constant function outside its domain (NodePatterns.cpp).
    ENode* newFalseConstraint();

    std::int32_t serial = 0;
    CModelSnapshot* snapshot = nullptr;
    ApiModel* model = nullptr;
    std::int32_t nextId = 0;
    std::vector<ENode*> nodes;  // in creation order
    std::vector<std::unique_ptr<Var>> vars;
    std::vector<std::unique_ptr<SliceRange>> slices;
    std::vector<std::unique_ptr<UdfNodeData>> udfs;

private:
    // A default node, registered.
    ENode* makeNode();
    ENode* newExpr(int op);
    // Node storage: blocks of nodes that never move, freed with the manager.
    std::deque<ENode> arena_;
    // Tensor handles of constants that no snapshot entry records.
    std::vector<Tensor*> ownTensors_;
};

}  // namespace kp
