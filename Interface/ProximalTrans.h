// Single objective nodes into the objective's accumulator or, through a
// fixed table of translation rules, into proximal functions.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CAS/AST/ENodeConverter.h"
#include "CAS/BroadcastSlice.h"
#include "Interface/LinearQuadPieces.h"

namespace kp {

class ENode;
class RawModel;
class Value;

// A translation rule: a node test and the conversion it stands for.
class ProximalTrans {
public:
    virtual ~ProximalTrans() = default;
    virtual bool match(bool isSum, const ENode* node) const = 0;
    virtual ConversionResult apply(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                                   SliceRange window, RawModel& model, int& nextVarId) const = 0;
};

// The one kind of rule: two function objects.
class ProximalTransFun : public ProximalTrans {
public:
    using Predicate = std::function<bool(bool, const ENode*)>;
    using Transform = std::function<ConversionResult(bool, double, std::shared_ptr<Value>, const ENode*, SliceRange,
                                                     RawModel&, int&)>;

    ProximalTransFun(Predicate predicate, Transform transform);

    bool match(bool isSum, const ENode* node) const override;
    ConversionResult apply(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                           SliceRange window, RawModel& model, int& nextVarId) const override;

private:
    Predicate predicate;
    Transform transform;
};

// The process-wide rules in the order they are tried: scalar constant,
// linear, quadratic, function node.  Built once, on first use.
std::vector<std::shared_ptr<ProximalTransFun>> proximalTransRules();

// Linear and quadratic nodes go into `acc` (empty result); every other node
// through the first rule that matches it.
ConversionResult convertNode(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                             SliceRange window, RawModel& model, ProductAccumulator& acc, int& nextVarId);

// A conversion that failed leaves a null function in its result; the walk
// that meets it raises kp::ObjNotScalarError at its own position, with the
// reason the converter gave (kept per thread until then) after the class's
// "Unknown exception".
[[noreturn]] void raiseFailedConversion(const char* source, int line);

// convertNode over the whole node without a coefficient.
ConversionResult convertWholeNode(bool isSum, double scale, const ENode* node, RawModel& model,
                                  ProductAccumulator& acc, int& nextVarId);

}  // namespace kp
