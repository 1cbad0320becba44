// The validity test of every converter: five structural checks that say on
// stderr what is wrong, then the kind's silent conditions on the scale, the
// coefficient and the arguments.
#include <iostream>
#include <string>

#include "CAS/AST/ENode.h"
#include "CAS/AST/converters/ENodeConverterKinds.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

bool structureHolds(const ENodeConverterBase& c, int kind) {
    const ENode* n = c.node;
    if (n == nullptr) {
        kp::logErr() << "[valid] no node\n";
        return false;
    }
    if (!ENode::isValid(n)) {
        kp::logErr() << "[valid] node invalid\n";
        return false;
    }
    if (!c.isSum && !isScalar(n)) {
        kp::logErr() << "[valid] not scalar, is_sum=" << (c.isSum ? 1 : 0) << "\n";
        return false;
    }
    if (!isFunNode(n)) {
        kp::logErr() << "[valid] not fun\n";
        return false;
    }
    if (n->funType != kind) {
        kp::logErr() << "[valid] type mismatch: " << n->funType << " vs " << kind << "\n";
        return false;
    }
    return true;
}

// A coefficient with a positive and a negative element would make one part
// of the function convex and another concave.
bool hasMixedSigns(const Value& v) {
    bool positive = false;
    bool negative = false;
    for (int j = 0; j < v.cols; ++j) {
        for (int i = 0; i < v.rows; ++i) {
            const double e = readOperand(v, i, j);
            positive = positive || e > 0.0;
            negative = negative || e < 0.0;
        }
    }
    return positive && negative;
}

enum class ScaleRule { kElementwise, kPositiveOnly, kNorm, kFree };

ScaleRule scaleRuleOf(int kind) {
    if (kind == 17) return ScaleRule::kNorm;
    if (kind == 41) return ScaleRule::kFree;
    const bool elementwise = kind <= 12 || kind == 14 || kind == 15 || kind == 26 || kind == 38 || kind == 39 ||
                             kind == 40;
    return elementwise ? ScaleRule::kElementwise : ScaleRule::kPositiveOnly;
}

// NaN scales pass every rule: none of the comparisons holds for them.
bool scaleAndCoefHold(const ENodeConverterBase& c, int kind) {
    switch (scaleRuleOf(kind)) {
    case ScaleRule::kElementwise:
        return !(c.scale == 0.0) && (c.coef == nullptr || !hasMixedSigns(*c.coef));
    case ScaleRule::kPositiveOnly:
        return c.coef == nullptr && !(c.scale <= 0.0);
    case ScaleRule::kNorm:
        return c.coef == nullptr && !(c.scale == 0.0);
    case ScaleRule::kFree:
        return true;
    }
    return true;
}

bool withoutTerms(const Linear& f) { return f.terms.empty(); }

bool withoutVariables(const Linear& f) {
    for (const LinTerm& t : f.terms) {
        if (t.hasVar()) return false;
    }
    return true;
}

// A NaN constant is not below 0.
bool notNegative(const Linear& f) { return !(f.constant < 0.0); }

bool isBallSelector(const ENode& n) {
    if (!n.intArgs.empty()) return true;
    return !n.strArgs.empty() && (n.strArgs[0] == "inf" || n.strArgs[0] == "nuc");
}

bool hasUserCallbacks(const ENode& n) {
    const auto* d = static_cast<const UdfNodeData*>(n.getData());
    return d != nullptr && d->valueFunction != nullptr && d->gradientFunction != nullptr;
}

bool argumentsHold(const ENodeConverterBase& c, int kind) {
    const std::vector<Linear>& a = c.args;
    const std::size_t n = a.size();
    const ENode& node = *c.node;
    switch (kind) {
    case 0:
        return n == 0;
    case 1: case 2: case 6: case 8: case 9: case 11: case 14: case 16: case 18: case 21:
        return n == 1;
    case 3: case 4:
        // A constant exponent of several elements is the builder's to read:
        // one value for all is taken, different ones are refused by name.
        return n == 2 && withoutVariables(a[1]);
    case 5:
        // A threshold that holds a variable would be read as its constant
        // part alone: refused rather than solved as another model.
        return n == 1 || (n == 2 && withoutVariables(a[1]) && notNegative(a[1]));
    case 7: case 40:
        return n == 3 && withoutVariables(a[1]) && withoutVariables(a[2]);
    case 10: case 12:
        return n == 2 && withoutVariables(a[1]);
    case 13:
        return n == 1 && node.intArgs.size() <= 1;
    case 15: case 25:
        return n >= (kind == 15 ? 1u : 2u);
    case 17:
        return n >= 1 && !node.intArgs.empty();
    case 19:
        return n == 1 || (n == 2 && withoutTerms(a[1]) && notNegative(a[1]));
    case 20:
        return (n >= 1 && n <= 3) && (n == 1 || withoutVariables(a[1]));
    case 22:
        return n == 1 && isSquare(&node);
    case 23:
        return n == 1 && a[0].rows() == a[0].cols();
    case 24:
        return n == 2 && withoutTerms(a[1]) && isBallSelector(node);
    case 26:
        return n == 2;
    case 27:
        return n == 2 && withoutVariables(a[1]) && node.intArgs.size() == 1 && node.intArgs[0] >= 1;
    case 28:
        return n == 1 || (n == 2 && withoutTerms(a[1]));
    case 29:
        return hasUserCallbacks(node);
    case 38: case 39:
        return n == 1 || (n == 2 && withoutVariables(a[1]));
    default:
        return true;  // "min" (41): no condition of its own
    }
}

}  // namespace

bool validConversion(const ENodeConverterBase& c, int kind) {
    return structureHolds(c, kind) && scaleAndCoefHold(c, kind) && argumentsHold(c, kind);
}

}  // namespace kp
