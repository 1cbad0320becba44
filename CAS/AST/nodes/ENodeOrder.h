// Structural equality of expression trees, the strict order of nodes and
// the canonical form that sorts the operands of commutative operators.
//
// Equality: constants compare by value within 1e-8 (one-element constants
// by their single value, other constants by their whole flat value list);
// otherwise the node types must agree, slice windows, shape arguments and
// variables compare as such, parameters never compare equal, and operator
// and function nodes need the same code, attribute kind, shape, integer and
// string arguments, child count and pairwise equal children.  Names,
// payload pointers and model indices take no part.
//
// Order (less), first deciding step wins:
//   1. the smaller node type;
//   2. scalar constants by value, slice windows, shape arguments (dims
//      lexicographic) and variables by their own order, each deciding
//      outright; operator codes and function kinds, smaller first;
//   3. integer arguments, string arguments (lexicographic), the child count
//      (fewer first), then the children position by position: the first
//      child that orders before (after) its counterpart decides;
//   4. the smaller depth.
// Otherwise neither is less.  A NaN scalar orders after every number and
// is equivalent to another NaN, so the order stays a strict weak order that
// sorting can rely on.
//
// canonicalize sorts, bottom-up, the children of "+", "sum", ".*" (both
// codes), and of "*" when one of its first two operands is a scalar, with a
// stable sort under this order: scalar constants come first, in their
// original order among equal values, then tensor constants, variables,
// operators and functions.  The rewrite rules rely on that and look only at
// the first or last child of a canonical node.
//
// Nothing here recurses: deep chains and wide nodes are walked with
// explicit stacks, depths are measured once per node and kept, and a pair of
// shared sub-trees met again within one comparison is not compared twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CAS/AST/ENode.h"

namespace kp {

// A comparison context: keeps the depth of every node it has measured, so
// sorting many siblings costs no repeated depth walks.  Use one only while
// the shape of the trees it has seen stays the same (reordering children
// keeps depths; other rewrites do not).
class NodeOrder {
public:
    bool less(const ENode* a, const ENode* b) { return compare(a, b) < 0; }
    // -1 when a orders first, 1 when b does, 0 when neither.
    int compare(const ENode* a, const ENode* b);
    int depthOf(const ENode* n);

    struct PairHash {
        std::size_t operator()(const std::pair<const ENode*, const ENode*>& p) const;
    };

private:
    struct Frame {
        const ENode* a;
        const ENode* b;
        std::size_t next;
        // Set when a child pair was settled by its own fields although one
        // of them has children: only then can the depths still differ.
        bool depthsMayDiffer;
    };
    std::unordered_map<const ENode*, int> depth_;
    std::vector<Frame> frames_;
    std::unordered_set<std::pair<const ENode*, const ENode*>, PairHash> settled_;
};

bool equals(const ENode* a, const ENode* b);
bool less(const ENode* a, const ENode* b);
// In place; each distinct node of the tree is sorted once, after its
// children.  Shapes are not re-inferred (the sorted operators commute or
// have a scalar factor).
void canonicalize(ENode* root);
// canonicalize for a tree that was canonical before nodes with ids from
// firstNewId on were made or the root itself was changed: only the root
// and those new nodes are entered, so a rewrite near the top of a deep
// tree costs what it built, not the tree's size.
void canonicalizeFrom(ENode* root, std::int32_t firstNewId);

}  // namespace kp
