// The rules behind funBounds, for the files that implement them and for
// their tests.
//
// A rule sees its node and a source of argument intervals: child k's
// interval is asked for afresh on every use.  funBounds feeds the source
// from bounds(problem, child, ignoreVarBounds); tests feed it intervals they
// build themselves.
//
// Unknown arguments.  An argument interval that is not valid says nothing
// about the argument, so the rules read it as (-inf, +inf) over the child's
// interval shape (boundsShape, FunArgs::at); a rule then gives the widest
// answer its kind allows, never the empty interval, which would claim that
// no value exists.  For the same reason a node whose arguments do not fit
// together (a non-square diagonal, a kernel larger than its argument where
// the mode needs it smaller) is (-inf, +inf), not empty.
//
// Element access.  lowerAt / upperAt (CAS/values/IntervalBounds.h) read an argument
// with broadcast; intervalRows / intervalCols give the larger of the two
// bounds' row and column counts (the argument's element grid); setLowerAt /
// setUpperAt write a result element when its bound is writable.
#pragma once

#include <functional>

#include "CAS/AST/ENode.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/bounds/ENodeBoundsSupport.h"
#include "CAS/values/IntervalBounds.h"

namespace kp {

using ChildBounds = std::function<IntervalBounds(int child)>;

struct FunArgs {
    const ENode* node;
    ChildBounds child;

    // Child k's interval; (-inf, +inf) of the child's shape when unknown.
    IntervalBounds at(int k) const;
    int count() const { return static_cast<int>(node->children.size()); }
    const ENode* childNode(int k) const { return node->children[static_cast<std::size_t>(k)]; }
};

// The function kinds' rules, dispatched on node->funType; a kind outside
// 0 to 41 gives the absent pair.
IntervalBounds functionBounds(const ENode* node, const ChildBounds& child);

// Rules of the kinds whose value depends on a whole argument, and of the
// total variations and 2-D convolutions and correlations; args.node is a
// function node of the kind with at least one child.
IntervalBounds normKindBounds(const FunArgs& args);
IntervalBounds rankBounds(const FunArgs& args);
IntervalBounds vapnikBounds(const FunArgs& args);
IntervalBounds gquadBounds(const FunArgs& args);
IntervalBounds psdIndicatorBounds(const FunArgs& args);
IntervalBounds traceBounds(const FunArgs& args);
IntervalBounds logDetBounds(const FunArgs& args);
IntervalBounds normBallIndicatorBounds(const FunArgs& args);
IntervalBounds socIndicatorBounds(const FunArgs& args);
IntervalBounds klDivBounds(const FunArgs& args);
IntervalBounds diagBounds(const FunArgs& args);
IntervalBounds tv1dBounds(const FunArgs& args);
IntervalBounds tv2dBounds(const FunArgs& args);
IntervalBounds convolutionBounds(const FunArgs& args);

// Element access shared by the rules.
int intervalRows(const IntervalBounds& X);
int intervalCols(const IntervalBounds& X);
void setLowerAt(IntervalBounds& X, int i, int j, double v);
void setUpperAt(IntervalBounds& X, int i, int j, double v);

// The interval shape of a node (boundsShape), with a dimension of size 0
// (a window larger than its argument) counted as 1.
MatrixShape nodeShape(const ENode* node);

// min and max of |y - x| over x in [a, b], y in [c, d].
struct Range {
    double lo;
    double hi;
};
Range differenceBounds(double a, double b, double c, double d);

}  // namespace kp
