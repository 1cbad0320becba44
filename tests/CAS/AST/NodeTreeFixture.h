// A manager over a real model copy and snapshot, with short makers for the
// leaves and operator nodes the analysis tests build.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/storage/Var.h"
#include "tests/CAS/AST/AstTestSupport.h"

namespace ast_test {

// The makers are public so case tables can build trees through lambdas.
class NodeTree : public ::testing::Test {
public:
    using Shape = std::vector<int>;
    using Nodes = std::vector<kp::ENode*>;

    NodeTree() : model(newModel()), m(&snap, model.get()) {}
    ~NodeTree() override {
        for (Tensor* t : handles) zorv_destroy_tensor(t);
    }

    // A variable node named `name` over a new block viewed with this shape.
    kp::ENode* var(const std::string& name, const Shape& shape = {}) {
        const kp::MatrixShape ms(shape);
        kp::Var v(kp::Memory(name, ms.rows * ms.cols), ms.rows, ms.cols);
        kp::EntityDesc d{-1, kp::kVarNode, 0, name, shape};
        return m.newVarNode(d, v);
    }
    kp::ENode* num(double v) { return m.newScalar(v); }
    // A dense constant registered in the model (row-major values).
    kp::ENode* dense(const std::vector<double>& values, const Shape& shape) { return m.newConstant(values, shape); }
    // A sparse constant node over a handle the fixture frees; not registered.
    kp::ENode* sparse(const Shape& shape, const std::vector<int64_t>& idx, const std::vector<double>& values) {
        const std::vector<int32_t> dims(shape.begin(), shape.end());
        Tensor* t = nullptr;
        EXPECT_EQ(zorv_create_sparse(&t, static_cast<int32_t>(dims.size()), dims.data(),
                                     static_cast<int64_t>(idx.size()), idx.data(), values.data()),
                  0);
        handles.push_back(t);
        kp::ENode* n = m.newNode(kp::kSparseConstNode);
        n->shape = shape;
        n->data = t;
        return n;
    }
    // An operator node with these children; shapes inferred.
    kp::ENode* op(int code, const Nodes& children) {
        kp::ENode* n = m.newNode(kp::kExprNode);
        n->exprOP = code;
        n->appendChildren(children);
        return n;
    }
    // A function node with these children and integer arguments; shapes
    // inferred.
    kp::ENode* fun(int kind, const Nodes& children, std::vector<int> intArgs = {}) {
        kp::ENode* n = m.newNode(kp::kFunNode);
        n->funType = kind;
        n->intArgs = std::move(intArgs);
        n->appendChildren(children);
        return n;
    }
    // A node of this type and shape with nothing else set.
    kp::ENode* bare(int type, const Shape& shape = {}) {
        kp::ENode* n = m.newNode(type);
        n->shape = shape;
        return n;
    }

    Model model;
    kp::CModelSnapshot snap;
    kp::ENodeManager m;
    std::vector<Tensor*> handles;
};

}  // namespace ast_test
