#include "Interface/ProximalTrans.h"

#include <stdexcept>
#include <utility>

namespace kp {

ProximalTransFun::ProximalTransFun(Predicate p, Transform t) : predicate(std::move(p)), transform(std::move(t)) {}

bool ProximalTransFun::match(bool isSum, const ENode* node) const { return predicate(isSum, node); }

ConversionResult ProximalTransFun::apply(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                                         SliceRange window, RawModel& model, int& nextVarId) const {
    return transform(isSum, scale, std::move(coef), node, std::move(window), model, nextVarId);
}

// Placeholders until the rule table lands.
std::vector<std::shared_ptr<ProximalTransFun>> proximalTransRules() { return {}; }

ConversionResult convertNode(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                             SliceRange window, RawModel& model, ProductAccumulator& acc, int& nextVarId) {
    throw std::logic_error("convertNode: not available");
}

ConversionResult convertWholeNode(bool isSum, double scale, const ENode* node, RawModel& model,
                                  ProductAccumulator& acc, int& nextVarId) {
    throw std::logic_error("convertWholeNode: not available");
}

}  // namespace kp
