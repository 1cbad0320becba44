// Models, snapshots and managers shared by the expression-tree tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"
#include "runtime/Exception.h"

namespace ast_test {

struct ModelDeleter {
    void operator()(ApiModel* m) const { zorv_destroy(m); }
};
using Model = std::unique_ptr<ApiModel, ModelDeleter>;

inline Model newModel() {
    ApiModel* m = nullptr;
    EXPECT_EQ(zorv_create(&m, "t", nullptr, nullptr), 0);
    return Model(m);
}

// Makes an operand reachable from the problem (so the snapshot lists it)
// through a constraint `operand == operand`.
inline void reach(ApiModel* m, int32_t ref, int32_t kind) {
    ApiConstraint c;
    c.lhsRef = ref, c.lhsKind = kind, c.rhsRef = ref, c.rhsKind = kind, c.sense = ZORV_EQ;
    m->constraints.push_back(c);
}

inline int32_t addVar(ApiModel* m, std::vector<int32_t> dims, const char* name, int32_t attr = 0) {
    int32_t i = -1;
    EXPECT_EQ(zorv_add_var(m, static_cast<int32_t>(dims.size()), dims.data(), name, attr, &i), 0);
    return i;
}

inline int32_t addDense(ApiModel* m, std::vector<int32_t> dims, const std::vector<double>& v) {
    int32_t i = -1;
    EXPECT_EQ(zorv_add_dense(m, static_cast<int32_t>(dims.size()), dims.data(), v.data(), &i), 0);
    return i;
}

inline int32_t addSparse(ApiModel* m, std::vector<int32_t> dims, const std::vector<int64_t>& idx,
                         const std::vector<double>& v) {
    int32_t i = -1;
    EXPECT_EQ(zorv_add_sparse(m, static_cast<int32_t>(dims.size()), dims.data(), static_cast<int64_t>(idx.size()),
                              idx.data(), v.data(), &i),
              0);
    return i;
}

// The file text and line of a library exception raised by f.
template <class E, class F>
std::string raisedAt(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.location();
    } catch (...) {
        return "another exception";
    }
    return "nothing raised";
}

}  // namespace ast_test
