#include "CAS/AST/bounds/ExtremumBounds.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/NodePatterns.h"
#include "CAS/AST/nodes/ENodePredicates.h"

namespace kp {

namespace {

bool isSum(const ENode* n) { return isExprNode(n) && (n->exprOP == kOpAdd || n->exprOP == kOpSum); }

// The terms of a constraint's side: a sum's operands, else the side.
std::vector<const ENode*> sideTerms(const ENode* side) {
    if (isSum(side)) return {side->children.begin(), side->children.end()};
    return {side};
}

std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The variables the nodes hold, by their model names: "an expression of
// a, b".
std::string expressionText(const std::vector<const ENode*>& nodes) {
    std::set<std::string> names;
    std::vector<const ENode*> stack(nodes.begin(), nodes.end());
    while (!stack.empty()) {
        const ENode* n = stack.back();
        stack.pop_back();
        if (isVariable(n)) names.insert(n->name);
        for (const ENode* c : n->children)
            if (c != nullptr) stack.push_back(c);
    }
    std::string text = "an expression of ";
    for (auto it = names.begin(); it != names.end(); ++it) text += (it == names.begin() ? "" : ", ") + *it;
    return text;
}

// The argument for a message: a variable by its model name, anything else
// by the variables it holds.
std::string argumentText(const ENode* y) { return isVariable(y) ? y->name : expressionText({y}); }

// C + k f (== R) read off a constraint: the lone extremum f and its
// coefficient, C - R when every other term is a one-element constant.
struct ExtremumSide {
    const ENode* f = nullptr;
    double k = 0.0;
    double constant = 0.0;
    bool constantKnown = true;
    // The terms that are no one-element constants (on the right of an
    // equality negated in place): the bound is an expression of them.
    std::vector<const ENode*> others;
};

ExtremumSide extremumSide(const ENode* c) {
    ExtremumSide s;
    for (const ENode* t : sideTerms(c->children[0])) {
        double k = 0.0;
        const ENode* e = scaledExtremum(t, k);
        if (e != nullptr && s.f == nullptr) {
            s.f = e;
            s.k = k;
        } else if (isScalarConstant(t)) {
            s.constant += getDouble(t);
        } else {
            s.constantKnown = false;
            s.others.push_back(t);
        }
    }
    if (c->exprOP == kOpEq) {
        if (c->children.size() != 2) {
            s.constantKnown = false;
        } else if (isScalarConstant(c->children[1])) {
            s.constant -= getDouble(c->children[1]);
        } else {
            s.constantKnown = false;
            s.others.push_back(c->children[1]);
        }
    }
    return s;
}

}  // namespace

void refuseNonConvexExtremumBound(const ENode* c) {
    if (!isExprNode(c) || c->children.empty()) return;
    const bool equality = c->exprOP == kOpEq;
    if (!equality && !(c->exprOP == kOpGeZero && c->attrKind == kAttrNone)) return;
    const ExtremumSide s = extremumSide(c);
    if (s.f == nullptr || !(s.k != 0.0)) return;
    const bool isMax = s.f->funType == kFunMax;
    // C + k f >= 0 bounds f from below for k > 0 and from above for k < 0.
    const bool lowerBound = s.k > 0.0;
    if (!equality && lowerBound != isMax) return;
    const char* name = isMax ? "max" : "min";
    const char* relation = equality ? "==" : (lowerBound ? ">=" : "<=");
    const std::string bound = s.constantKnown     ? numberText(-s.constant / s.k)
                              : s.others.empty() ? std::string("b")
                                                 : expressionText(s.others);
    const std::string f = std::string(name) + "(" + argumentText(s.f->children[0]) + ")";
    std::ostringstream text;
    text << "the constraint " << f << " " << relation << " " << bound << " is refused: ";
    if (equality)
        text << "it is the boundary of " << f << (isMax ? " <= " : " >= ") << bound
             << " (one element at the value, none past it), which is not convex";
    else
        text << "it holds wherever any one element is at or " << (isMax ? "above" : "below")
             << " the bound, a union of half-spaces that is not convex";
    text << "; only an upper bound on max, or a lower bound on min, can be solved";
    throw std::domain_error(text.str());
}

void refuseNonConvexExtremumBounds(const ENode* objective) {
    if (objective == nullptr) return;
    for (const ENode* t : sideTerms(objective)) refuseNonConvexExtremumBound(t);
}

}  // namespace kp
