// The three small rule tables the problem passes run besides the
// simplification rules:
//
// - generation (buildGenRules): a function of the objective that needs its
//   argument in a domain (log, -log, negEntropy: positive; sqrt and even
//   roots: non-negative) gives the constraint that keeps it there;
// - variable bounds (buildVarBoundRules): constraints between constants and
//   constraints on one variable form a .* x + d are folded into the bound
//   map (or into the infeasible verdict) and then dropped;
// - problem rules (buildProblemRules): a variable whose elements are all
//   fixed becomes a constant of its values, and huber(norm(x), ...) becomes
//   huber(z, ...) with a new variable z >= norm(x).
//
// A table is an ordered list of (match, apply) rows; a builder makes a new
// list on every call and the rows hold no state.  The named matches and
// applies are exposed so each can be tested on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/storage/Var.h"

#include "CAS/AST/RewriteEngine.h"  // the row types of the three tables

namespace kp {

class ASTProblem;
class ENodeManager;


GenRuleTable buildGenRules();
VarBoundRuleTable buildVarBoundRules();
ProblemRuleTable buildProblemRules();

// -x^(1/q) of a linear argument with q a scalar constant that is an even
// 32-bit integer.
bool isEvenRoot(const ENode* n);
// Some node of the subtree (the node itself included) is a constraint
// between constants that fails.
bool hasFailingConstantPart(const ENode* c);
// a .* x + d == c with one coefficient and one right-hand side.
bool isScalarVarEqConstant(const ENode* c);
// a .* x + d >= 0: every element with a coefficient other than 0 gets
// x >= -d / a (a > 0) or x <= -d / a (a < 0).  Always true.
bool absorbVarGeZero(ASTProblem& problem, const ENode* c);
// a .* x + d == c0: every element with a coefficient other than 0 is fixed
// at (c0 - d) / a, or the problem is infeasible when that value lies
// outside the element's bounds (beyond a relative tolerance; a value just
// outside is clamped onto the bound).  Always true.
bool absorbVarEqConstant(ASTProblem& problem, const ENode* c);
// A variable node every element of which is fixed.
bool isFixedVar(ASTProblem& problem, const ENode* n);
// The constant of a fixed variable's values (each element's lower bound),
// laid out like the node.
ENode* fixedVarToConstant(ASTProblem& problem, ENode* n);
// huber(norm(x), rest...) -> huber(z, rest...), z a new variable bounded to
// [1e-6, +inf), and the constraint z - norm(x) >= 0 appended.
ENode* addHuberNormAuxVar(ASTProblem& problem, ENode* n);

// Every distinct node of the tree once, each before its children and
// children in list order (a node shared by several parents is listed at
// its first visit only, so a graph of many paths costs one visit per node).
std::vector<ENode*> distinctNodesPreOrder(ENode* root);

// For a node of `shape` whose elements are those of x, the storage index
// of each element in the node's flat row-major order.  A view over the
// whole storage follows the storage layout of the shape (trailing 2-d
// matrices column by column); any other view follows its own logical
// matrix, column by column.
std::vector<std::int64_t> storageIndicesInRowMajor(const std::vector<int>& shape, const Var& x);

}  // namespace kp
