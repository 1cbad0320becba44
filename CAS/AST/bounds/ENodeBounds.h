// Element-wise interval bounds of expression-tree nodes.
//
// bounds(problem, node, ignoreVarBounds) encloses every value the node can
// take, element by element, given the bounds the problem holds for its
// variables (all variables unbounded when ignoreVarBounds is set).  It
// dispatches on the node's type: constants and variables are bounded here,
// expression nodes by exprBounds, function nodes by funBounds, which bounds
// its arguments with bounds again.  A node kind that has no rule gives the
// absent interval (both members null): nothing is known of its values.
//
// A constraint node (">=0", "==") has a truth interval per element: [1, 1]
// holds always, [0, 1] may hold, the empty interval [1, 0] never holds.
//
// Within one outermost call every node is bounded once (trees share
// subtrees); nothing is kept between calls unless a KeptBounds is open for
// the problem (below), and the problem is only read.  Callers own what they
// get and may write into it.  Not thread-safe: new values draw ids from the
// process-wide value-id counter.
#pragma once

#include "CAS/values/IntervalBounds.h"

namespace kp {

class ASTProblem;
struct ENode;

IntervalBounds bounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds);

// While one lives, the intervals bounds() works out for `problem` are kept
// from one outermost call to the next, so passes that ask for the same
// trees (the implied and the never-holding constraints) bound each node
// once.  The owner must call forget(node) for a node it changes in place,
// and close the window (destroy it) before any change of the variable
// bounds or of a tree below a kept node.  One window at a time per thread.
class KeptBounds {
public:
    explicit KeptBounds(const ASTProblem& problem);
    ~KeptBounds();
    KeptBounds(const KeptBounds&) = delete;
    KeptBounds& operator=(const KeptBounds&) = delete;
    // Drops what is kept for the node itself (its subtree stays kept).
    void forget(const ENode* node);
};
// Expression nodes (type 7), by operator code.
IntervalBounds exprBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds);
// Function nodes (type 8), by function kind.
IntervalBounds funBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds);

// 1 x 1 intervals with writable members.
IntervalBounds scalarPointInterval(double x);
IntervalBounds scalarInterval(double lo, double hi);

}  // namespace kp
