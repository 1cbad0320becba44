// From the caller's model copy to the problem on expression trees.
//
// buildProblem reads the objective and every constraint of the model
// through the getter exports into trees owned by the run's node manager,
// then runs the problem passes in their fixed order.  The trees come from
// one kp::ModelTreeReader, so an expression that the objective and the
// constraints share is built once and is one node, and the model is walked
// with an explicit stack, however long its chains.
//
// Constraints by sense: LE gives (rhs - lhs) >= 0, EQ lhs == rhs, GE
// (lhs - rhs) >= 0, NSD (rhs - lhs) >= 0 and PSD (lhs - rhs) >= 0, the last
// two with the semidefinite attribute on the ">=0" node.
//
// Failures: kp::CPythonGetError with the reader's position (a model
// without objective: Interface/PyInterface line 367; a parameter that was
// not bound and folded before the build: Interface/ASTHelper line 157);
// std::out_of_range for a variable without storage; std::length_error for
// a tree deeper than the depth limit, raised before any pass runs so that
// no later stage meets a tree it could only walk by deep recursion.
#pragma once

#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "Interface/PresolveVerdict.h"

namespace kp {

// The deepest objective or constraint tree a build accepts (a leaf has
// depth 1).  Far beyond any written model; chains this long come only from
// generated ones.
inline constexpr int kMaxTreeDepth = 1000000;

// Resets the problem onto `manager`, builds the objective and then the
// constraints in model order, checks the depth limit and the leaves, and
// runs the passes (ASTProblem::runPasses).
void buildProblem(ASTProblem& problem, ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot,
                  int maxDepth = kMaxTreeDepth);

// The node of expression `index`, of an operand (ref, operand kind), of
// every constraint and of constraint i.  Each call reads with a reader of
// its own, so nodes are shared within one call's tree only.  An operand of
// kind slice, shape or parameter is refused (lines 143, 147, 157).
ENode* buildExpressionNode(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot, int index);
ENode* buildOperandNode(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot, int ref, int kind);
std::vector<ENode*> buildConstraintNodes(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot);
ENode* buildConstraintNode(ENodeManager& manager, ApiModel* model, CModelSnapshot& snapshot, int i);

// The verdicts of a problem after its passes, as the verdict writer reads
// them: the flags, the objective value and the lower bounds per storage.
PresolveOutcome presolveOutcome(const ASTProblem& problem);

}  // namespace kp
