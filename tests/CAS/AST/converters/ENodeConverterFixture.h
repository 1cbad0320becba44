// A node fixture with a raw model and short calls for converting a function
// node and evaluating what the conversion made.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace ast_test {

class ConverterTest : public NodeTree {
public:
    // Converts n with the converter of `kind` (the node's own kind when -1).
    bool convert(kp::ENode* n, double scale = 1.0, kp::ValuePtr coef = nullptr, bool isSum = false, int kind = -1) {
        conv = std::dynamic_pointer_cast<kp::ENodeConverterBase>(
            kp::makeENodeConverter(kind < 0 ? n->funType : kind));
        return conv->convert(isSum, scale, std::move(coef), n, kp::SliceRange{}, raw, nextVarId);
    }
    // The stderr text of one conversion, and its outcome.
    std::string convertQuietly(kp::ENode* n, bool& ok, double scale = 1.0, kp::ValuePtr coef = nullptr,
                               bool isSum = false, int kind = -1) {
        ::testing::internal::CaptureStderr();
        ok = convert(n, scale, std::move(coef), isSum, kind);
        return ::testing::internal::GetCapturedStderr();
    }
    const std::vector<kp::ProximalFunctionPtr>& made() const { return conv->functions(); }
    kp::ProximalFunctionPtr first() const { return made().at(0); }
    std::shared_ptr<kp::BasicPFun> basic(std::size_t i = 0) const {
        return std::dynamic_pointer_cast<kp::BasicPFun>(made().at(i));
    }
    static double valueAt(const kp::ProximalFunctionPtr& f, const std::vector<double>& point) {
        return f->valueOp()(point.data());
    }
    static kp::Var varOf(const kp::ENode* v) { return *static_cast<const kp::Var*>(v->data); }
    // A variable node with a function node of `kind` and `intArgs` over it.
    static kp::ValuePtr column(const std::vector<double>& v) {
        return std::make_shared<trelm::DenseMat<double>>(static_cast<int>(v.size()), 1, v);
    }
    static double at(const kp::ValuePtr& v, int i = 0, int j = 0) { return kp::readOperand(*v, i, j); }

    kp::RawModel raw;
    int nextVarId = 5;
    std::shared_ptr<kp::ENodeConverterBase> conv;
};

// Deterministic pseudo-random points in [lo, hi].
inline std::vector<double> pointIn(std::size_t n, unsigned seed, double lo = -2.0, double hi = 2.0) {
    std::vector<double> v(n);
    unsigned s = seed * 2654435761u + 12345u;
    for (double& e : v) {
        s = s * 1103515245u + 12345u;
        e = lo + (hi - lo) * static_cast<double>((s >> 8) & 0xFFFF) / 65535.0;
    }
    return v;
}

}  // namespace ast_test
