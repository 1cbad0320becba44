// The graph of storage groups that the bipartite partition colours.
//
// A node is a group of storages (the storages of one objective piece); an
// edge joins two groups that some two-term constraint links.  The two-block
// solver needs every constraint to run between its two blocks, so the
// partition looks for a 2-colouring with as few monochromatic edges as it
// can find: randomised breadth- or depth-first colourings from a number of
// start nodes, then rounds of local flips.  The monochromatic edges that
// remain are split afterwards by the step itself.
//
// The random source is a generator the caller owns (one per step object),
// never the C library's shared one: a colouring depends on nothing but the
// graph and the generator's seed, and two partitions may run at once.
#pragma once

#include <random>
#include <utility>
#include <vector>

namespace kp {

// Two group numbers joined by at least one two-term constraint, first <=
// second (equal for a constraint inside one group).
struct GroupEdge {
    int first = 0;
    int second = 0;

    bool operator==(const GroupEdge& o) const { return first == o.first && second == o.second; }
    bool operator<(const GroupEdge& o) const {
        return first != o.first ? first < o.first : second < o.second;
    }
};

// One colour per node, 0 or 1 (-1 while a colouring is being built).
using GroupColouring = std::vector<int>;
using PartitionRandom = std::mt19937;

class GroupGraph {
public:
    // Nodes 0 .. n-1 with n = 1 + the largest endpoint (no node without
    // edges), edges numbered in list order.  Endpoints must be >= 0.
    void build(const std::vector<GroupEdge>& edges);

    int nodeCount() const { return n; }
    int edgeCount() const { return m; }
    // The number of neighbour entries of h: its out-edges, then its
    // in-edges (an edge from h to h gives two).
    int degree(int h) const;
    // The other endpoint of every neighbour entry of h, in entry order.
    std::vector<int> neighbours(int h) const;
    // The edges whose ends have one colour, each counted once.
    int conflicts(const GroupColouring& colour) const;

    // Colours every node, component by component: the start node (then the
    // lowest-numbered uncoloured node) gets a random colour and its
    // neighbours the other one, breadth first (queue) or depth first
    // (stack).  Returns the conflict count.
    int bfsColouring(int start, GroupColouring& colour, PartitionRandom& random) const;
    int dfsColouring(int start, GroupColouring& colour, PartitionRandom& random) const;
    // The best colouring over random start nodes (the integers i >= 0 below
    // 0.1 n + 2 each draw one; a node drawn before is not run again; ties
    // keep the earlier colouring).  The search ends early at a colouring
    // without conflicts, which no later start could beat.  An empty graph
    // gives 0 and an empty colouring.
    int multiStartBfs(GroupColouring& best, PartitionRandom& random) const;
    int multiStartDfs(GroupColouring& best, PartitionRandom& random) const;
    // Up to 20 rounds: the nodes with more same- than other-coloured
    // neighbours, largest excess first (lower node first on a tie), flip
    // when they still have the excess.  Returns the conflict count.
    int refine(GroupColouring& colour) const;

private:
    int colourFrom(int start, GroupColouring& colour, PartitionRandom& random, bool depthFirst) const;
    int multiStart(GroupColouring& best, PartitionRandom& random, bool depthFirst) const;
    // Calls f(u) for the other endpoint u of every neighbour entry of h.
    template <class F>
    void forEachNeighbour(int h, F&& f) const;
    // (same-coloured, other-coloured) neighbour entries of h.
    std::pair<int, int> colourBalance(int h, const GroupColouring& colour) const;

    int n = 0;
    int m = 0;
    // Out-adjacency: positions sorted by first endpoint; the edges of node v
    // at [outStart[v], outStart[v + 1]).
    std::vector<int> outStart;
    std::vector<int> outFirst;
    std::vector<int> outSecond;
    std::vector<int> outEdge;  // edge number at a position
    std::vector<int> edgePos;  // position of an edge number
    // In-adjacency: positions sorted by second endpoint.
    std::vector<int> inStart;
    std::vector<int> inOutPos;  // out-position of the edge at an in-position
    std::vector<int> inFirst;
};

}  // namespace kp
