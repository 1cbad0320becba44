#include "Interface/ProximalTrans.h"

#include <string>
#include <utility>

#include "CAS/AST/ENode.h"
#include "CAS/AST/ENodeConverter.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeQuadTerms.h"
#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/Value.h"
#include "CAS/values/ValueReshape.h"
#include "Interface/ConstantFunctionValue.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const char* const kSource = "Interface/ASTToRawModel";

// The reason of the last failed function conversion on this thread.
std::string& lastRefusal() {
    thread_local std::string text;
    return text;
}

const char* const kTensorWeight =
    "a part of the objective is weighted by a constant of several elements and not summed; wrap it in sum(...)";

// A function by its caller's name, any other part by its shape.
std::string partLabel(const ENode* node) {
    if (isFunNode(node)) return functionLabel(node);
    return "a part of the shape " + plainShapeText(node->shape);
}

std::string notOneNumber(const ENode* node) {
    return partLabel(node) + " has the shape " + plainShapeText(node->shape) +
           " where one number is needed; wrap it in sum(...)";
}

// What a coefficient contributes to a node whose value is one number: the
// node's value enters every element of coef .* node, and a summed node
// counts all of them.  A coefficient of several elements on a node that is
// not summed would make the piece a tensor.
double coefficientWeight(bool isSum, const std::shared_ptr<Value>& coef) {
    if (!coef) return 1.0;
    if (!isSum && coef->rows * coef->cols != 1) ZORV_RAISE(ObjNotScalarError, kSource, 407, kTensorWeight);
    return valueSum(coef);
}

// scale * (coef .* the node's form over the window), as the one number it
// stands for: a summed tensor counts by the sum of its elements.
Linear weightedForm(bool isSum, double scale, const std::shared_ptr<Value>& coef, const ENode* node,
                    const SliceRange& window) {
    Linear form = node->toLinear(window);
    form.scale(scale);
    if (coef) {
        if (!isSum && coef->rows * coef->cols != 1) ZORV_RAISE(ObjNotScalarError, kSource, 407, kTensorWeight);
        form.multiplyByValue(coef, kTermDotProduct);
    }
    form.simplify();
    return form.rows() == 1 && form.cols() == 1 ? form : form.sumElements();
}

// The products of a scalar quadratic node, each scaled by `weight`.
std::vector<LinearProduct> weightedProducts(double weight, const ENode* node) {
    std::vector<LinearProduct> products = node->toQuadTerms();
    for (LinearProduct& p : products) p.scale(weight);
    return products;
}

// ---- the rules ----

bool isConvertibleFunction(bool isSum, const ENode* node) { return isFunNode(node) && (isSum || isScalar(node)); }

ConversionResult scalarConstantPieces(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                                      SliceRange, RawModel&, int&) {
    ConversionResult out;
    out.constant = getDouble(node) * scale * coefficientWeight(isSum, coef);
    return out;
}

ConversionResult linearPieces(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                              SliceRange window, RawModel&, int&) {
    return linearToPieces(weightedForm(isSum, scale, coef, node, window));
}

ConversionResult quadraticPieces(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node, SliceRange,
                                 RawModel&, int&) {
    ProductAccumulator a;
    a.products = node->toQuadTerms();
    return buildQuadraticPieces(scale * coefficientWeight(isSum, coef), a);
}

ConversionResult functionPieces(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                                SliceRange window, RawModel& model, int& nextVarId) {
    const std::shared_ptr<ENodeConverterAble> converter = makeENodeConverter(node->funType);
    ConversionResult out;
    if (converter->convert(isSum, scale, std::move(coef), node, window, model, nextVarId)) {
        out.functions = converter->functions();
        out.constant = converter->constant();
    } else {
        lastRefusal() = converter->refusal();
        out.functions.push_back(nullptr);
    }
    return out;
}

std::vector<std::shared_ptr<ProximalTransFun>> makeRules() {
    return {
        std::make_shared<ProximalTransFun>([](bool, const ENode* n) { return isScalarConstant(n); },
                                           scalarConstantPieces),
        std::make_shared<ProximalTransFun>([](bool, const ENode* n) { return isLinear(n); }, linearPieces),
        std::make_shared<ProximalTransFun>([](bool, const ENode* n) { return isQuadratic(n); }, quadraticPieces),
        std::make_shared<ProximalTransFun>(isConvertibleFunction, functionPieces),
    };
}

bool isFunctionOfConstants(const ENode* node) {
    if (!isFunNode(node) || node->children.empty()) return false;
    for (const ENode* c : node->children)
        if (!isConstant(c)) return false;
    return true;
}

}  // namespace

void raiseFailedConversion(const char* source, int line) {
    std::string reason = std::move(lastRefusal());
    lastRefusal().clear();
    util::raiseAt<ObjNotScalarError>(source, line, reason);
}

ProximalTransFun::ProximalTransFun(Predicate p, Transform t) : predicate(std::move(p)), transform(std::move(t)) {}

bool ProximalTransFun::match(bool isSum, const ENode* node) const { return predicate(isSum, node); }

ConversionResult ProximalTransFun::apply(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                                         SliceRange window, RawModel& model, int& nextVarId) const {
    return transform(isSum, scale, std::move(coef), node, std::move(window), model, nextVarId);
}

std::vector<std::shared_ptr<ProximalTransFun>> proximalTransRules() {
    // Built once (a thread-safe local static) and then only read.
    static const std::vector<std::shared_ptr<ProximalTransFun>> rules = makeRules();
    return rules;
}

ConversionResult convertNode(bool isSum, double scale, std::shared_ptr<Value> coef, const ENode* node,
                             SliceRange window, RawModel& model, ProductAccumulator& acc, int& nextVarId) {
    // A node of no element adds nothing, whatever it is, and so do the sum,
    // the squared norm and the norm of one.
    const bool zeroOverNothing = (isFunNode(node) && (node->funType == kFunSumFor || node->funType == kFunGQuad ||
                                                      node->funType == kFunNorm)) ||
                                 (isExprNode(node) && node->exprOP == kOpSumAll);
    const bool sumOfNothing = zeroOverNothing && !node->children.empty() && selectsNoElement(node->children[0]);
    if (selectsNoElement(node) || sumOfNothing) return {};
    if (!isSum && !isScalar(node)) ZORV_RAISE(ObjNotScalarError, kSource, 407, notOneNumber(node));
    // A function of constants is a number, and that number counts: abs(3)
    // adds 3, not nothing.  The linear kinds (trace, diag, sum, the
    // convolutions) take the linear road below, which is exact.
    if (isFunctionOfConstants(node) && !isLinear(node)) {
        ConversionResult out;
        out.constant = scale * constantFunctionTotal(isSum, coef, node, window);
        return out;
    }
    if (isLinear(node)) {
        acc.linear.addLinear(weightedForm(isSum, scale, coef, node, window));
        return {};
    }
    // A coefficient weights the quadratic part rather than being dropped;
    // the node is one number, so one weight covers every element the
    // coefficient spreads it over (and only the window's elements, whose
    // coefficient the caller hands over window by window).
    if (isQuadratic(node)) {
        for (LinearProduct& p : weightedProducts(scale * coefficientWeight(isSum, coef), node))
            acc.products.push_back(std::move(p));
        return {};
    }
    for (const std::shared_ptr<ProximalTransFun>& rule : proximalTransRules())
        if (rule->match(isSum, node)) return rule->apply(isSum, scale, std::move(coef), node, window, model, nextVarId);
    ZORV_RAISE(ObjNotScalarError, kSource, 446, "no proximal function is known for " + partLabel(node) + " here");
}

ConversionResult convertWholeNode(bool isSum, double scale, const ENode* node, RawModel& model, ProductAccumulator& acc,
                                  int& nextVarId) {
    return convertNode(isSum, scale, nullptr, node, SliceRange(), model, acc, nextVarId);
}

}  // namespace kp
