// The group graph of the two-block partition: adjacency, conflict counts,
// the randomised colourings and the refinement, checked against direct
// recounts from the edge list and brute force on small graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Model/ZORV/presolve/BipartiteTrans.h"
#include "Model/ZORV/presolve/BipartiteTransGraph.h"

namespace {

using kp::GroupColouring;
using kp::GroupEdge;
using kp::GroupGraph;

GroupGraph graphOf(const std::vector<GroupEdge>& edges) {
    GroupGraph g;
    g.build(edges);
    return g;
}

// Counts edges whose ends share a colour. A loop always counts once: {0, 1} and {1, 1} under
// colours {0, 1} give 0 + 1 = 1. A colouring too short for an edge makes at() throw.
int recount(const std::vector<GroupEdge>& edges, const GroupColouring& c) {
    int n = 0;
    for (const GroupEdge& e : edges) n += c.at(static_cast<std::size_t>(e.first)) == c.at(static_cast<std::size_t>(e.second));
    return n;
}

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Sorted, repeat-free edges of a random graph on n nodes.
std::vector<GroupEdge> randomEdges(int n, int m, std::mt19937& gen) {
    std::uniform_int_distribution<int> node(0, n - 1);
    std::vector<GroupEdge> edges;
    for (int k = 0; k < m; ++k) {
        const int a = node(gen), b = node(gen);
        // The smaller end goes first, so that 4-2 and 2-4 become the same edge and can be
        // recognised as repeats. Equal draws give a loop, which is a conflict under every
        // colouring.
        edges.push_back({std::min(a, b), std::max(a, b)});
    }
    edges.push_back({0, n - 1});  // every node number up to n - 1 exists
    // std::unique drops only adjacent repeats, so the sort has to come first.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// A random forest plus even cycles, over nodes split into two hidden sides,
// so that a conflict-free colouring exists.
std::vector<GroupEdge> randomBipartiteEdges(int n, int m, std::mt19937& gen) {
    std::vector<int> side(static_cast<std::size_t>(n));
    for (int& s : side) s = static_cast<int>(gen() % 2);
    // Nodes 0 and n - 1 are put on opposite sides, which keeps the edge added after the loop
    // conflict-free. It also guarantees the loop a pair it can accept, so that it ends; this needs
    // n of at least 2.
    side[0] = 0;
    side[static_cast<std::size_t>(n - 1)] = 1;
    std::vector<GroupEdge> edges;
    std::uniform_int_distribution<int> node(0, n - 1);
    // Repeats count towards m here and are removed only at the end, so the result can have fewer
    // than m edges.
    while (static_cast<int>(edges.size()) < m) {
        const int a = node(gen), b = node(gen);
        if (side[static_cast<std::size_t>(a)] != side[static_cast<std::size_t>(b)])
            edges.push_back({std::min(a, b), std::max(a, b)});
    }
    edges.push_back({0, n - 1});
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

// Tries all 2^n colourings, bit v of the mask being the colour of node v: mask 5 colours nodes 0
// and 2 with 1. The cost and the shift limit this to small n; the caller goes up to 8, or 256
// colourings.
int bruteForceMinimum(int n, const std::vector<GroupEdge>& edges) {
    int best = static_cast<int>(edges.size());
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
        GroupColouring c(static_cast<std::size_t>(n));
        for (int v = 0; v < n; ++v) c[static_cast<std::size_t>(v)] = static_cast<int>((mask >> v) & 1u);
        best = std::min(best, recount(edges, c));
    }
    return best;
}

bool everyNodeColoured(const GroupColouring& c, int n) {
    return static_cast<int>(c.size()) == n && std::all_of(c.begin(), c.end(), [](int x) { return x == 0 || x == 1; });
}

}  // namespace

TEST(BipartiteTransGraph, NeighbourEntriesAreOutEdgesThenInEdgesWithALoopCountedTwice) {
    const GroupGraph g = graphOf({{0, 1}, {0, 2}, {1, 1}, {2, 3}, {2, 5}});
    EXPECT_EQ(g.nodeCount(), 6);
    EXPECT_EQ(g.edgeCount(), 5);
    EXPECT_EQ(sorted(g.neighbours(0)), (std::vector<int>{1, 2}));
    // Node 1 has one entry from 0-1 and two from its loop, one as an out-edge and one as an
    // in-edge. Sorting hides their order, so the check on front() below looks at the unsorted
    // list.
    EXPECT_EQ(sorted(g.neighbours(1)), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(sorted(g.neighbours(2)), (std::vector<int>{0, 3, 5}));
    EXPECT_EQ(g.neighbours(1).front(), 1) << "the out-entries come first";
    EXPECT_EQ(g.degree(4), 0) << "a node number without edges has no entries";
    EXPECT_TRUE(g.neighbours(-1).empty());
    EXPECT_TRUE(g.neighbours(6).empty());
}

TEST(BipartiteTransGraph, AnEmptyGraphHasNoNodesAndColoursToNothing) {
    const GroupGraph g = graphOf({});
    EXPECT_EQ(g.nodeCount(), 0);
    EXPECT_EQ(g.edgeCount(), 0);
    kp::PartitionRandom random(17);
    // Starts with stale colours, so that the check for an empty result shows they are discarded.
    GroupColouring c{1, 0};
    EXPECT_EQ(g.multiStartBfs(c, random), 0);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(g.multiStartDfs(c, random), 0);
    EXPECT_EQ(g.refine(c), 0);
}

TEST(BipartiteTransGraph, TheConflictCountIsTheNumberOfSameColouredEdges) {
    std::mt19937 gen(3);
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<GroupEdge> edges = randomEdges(9, 14, gen);
        const GroupGraph g = graphOf(edges);
        GroupColouring c(static_cast<std::size_t>(g.nodeCount()));
        for (int& x : c) x = static_cast<int>(gen() % 2);
        EXPECT_EQ(g.conflicts(c), recount(edges, c));
    }
    const GroupGraph loop = graphOf({{0, 0}});
    EXPECT_EQ(loop.conflicts({1}), 1) << "a loop is always one conflict, counted once";
}

TEST(BipartiteTransGraph, BreadthAndDepthFirstColouringsOfBipartiteGraphsHaveNoConflict) {
    std::mt19937 gen(11);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = 4 + trial;
        const std::vector<GroupEdge> edges = randomBipartiteEdges(n, n, gen);
        const GroupGraph g = graphOf(edges);
        kp::PartitionRandom random(static_cast<unsigned>(trial));
        // Several start nodes are tried because the result must not depend on where the search
        // begins. The depth-first call reuses the colouring left by the breadth-first one and so
        // has to overwrite it.
        for (int start = 0; start < n; start += 3) {
            GroupColouring c;
            EXPECT_EQ(g.bfsColouring(start, c, random), 0);
            EXPECT_TRUE(everyNodeColoured(c, n));
            EXPECT_EQ(recount(edges, c), 0);
            EXPECT_EQ(g.dfsColouring(start, c, random), 0);
            EXPECT_EQ(recount(edges, c), 0);
        }
        GroupColouring best;
        EXPECT_EQ(g.multiStartBfs(best, random), 0);
        EXPECT_EQ(recount(edges, best), 0);
        EXPECT_EQ(g.multiStartDfs(best, random), 0);
        EXPECT_EQ(recount(edges, best), 0);
    }
}

TEST(BipartiteTransGraph, ColouringsReportTheirOwnConflictsAndColourEveryComponent) {
    std::mt19937 gen(21);
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<GroupEdge> edges = randomEdges(12, 10, gen);  // sparse: several components
        const GroupGraph g = graphOf(edges);
        kp::PartitionRandom random(static_cast<unsigned>(trial));
        GroupColouring c;
        // Every number below 12 is a valid start, since randomEdges adds the edge 0-11. Loops and
        // odd cycles can occur here, so the reported count may be positive and is compared with
        // the recount instead of with zero.
        const int bfs = g.bfsColouring(static_cast<int>(gen() % 12), c, random);
        EXPECT_TRUE(everyNodeColoured(c, 12));
        EXPECT_EQ(bfs, recount(edges, c));
        const int dfs = g.dfsColouring(0, c, random);
        EXPECT_TRUE(everyNodeColoured(c, 12));
        EXPECT_EQ(dfs, recount(edges, c));
    }
}

TEST(BipartiteTransGraph, RefinementNeverAddsConflictsAndReportsWhatItLeaves) {
    std::mt19937 gen(7);
    for (int trial = 0; trial < 30; ++trial) {
        const std::vector<GroupEdge> edges = randomEdges(10, 25, gen);
        const GroupGraph g = graphOf(edges);
        GroupColouring c(static_cast<std::size_t>(g.nodeCount()));
        for (int& x : c) x = static_cast<int>(gen() % 2);
        // Counted before refine, which changes the colouring in place.
        const int before = recount(edges, c);
        const int after = g.refine(c);
        EXPECT_LE(after, before);
        EXPECT_EQ(after, recount(edges, c));
        EXPECT_TRUE(everyNodeColoured(c, g.nodeCount()));
    }
}

TEST(BipartiteTransGraph, RefinementFlipsANodeWithOnlySameColouredNeighbours) {
    // A star whose centre has every leaf's colour: one flip clears it.
    const std::vector<GroupEdge> edges{{0, 1}, {0, 2}, {0, 3}};
    const GroupGraph g = graphOf(edges);
    // All three edges conflict. Flipping the centre clears them at once, while flipping the three
    // leaves would also reach zero conflicts but give {1, 0, 0, 0}; the check accepts only the
    // flipped centre.
    GroupColouring c{1, 1, 1, 1};
    EXPECT_EQ(g.refine(c), 0);
    EXPECT_EQ(c, (GroupColouring{0, 1, 1, 1}));
}

TEST(BipartiteTransGraph, TheStepsColouringIsNeverBelowTheBruteForceMinimumAndFindsItOnSmallGraphs) {
    std::mt19937 gen(5);
    int found = 0;
    const int trials = 40;
    for (int trial = 0; trial < trials; ++trial) {
        // Sizes run from 3 to 8 nodes, small enough for the brute force.
        const int n = 3 + trial % 6;
        const std::vector<GroupEdge> edges = randomEdges(n, 2 * n, gen);
        kp::BipartiteTrans step;
        const GroupColouring c = step.colourGroups(edges);
        // Has to stop the test on failure, because recount would throw on a colouring with missing
        // nodes.
        ASSERT_TRUE(everyNodeColoured(c, n));
        const int minimum = bruteForceMinimum(n, edges);
        // The brute force covers every colouring, so a smaller count could only come from a
        // mistake in the counting, not from a better search.
        EXPECT_GE(recount(edges, c), minimum);
        found += recount(edges, c) == minimum ? 1 : 0;
    }
    // The search is randomised and need not reach the minimum each time; 30 of the 40 graphs are
    // enough.
    EXPECT_GE(found, trials * 3 / 4) << "the search finds the best colouring of most small graphs";
}

TEST(BipartiteTransGraph, TheStepsColouringDependsOnlyOnTheEdges) {
    std::mt19937 gen(9);
    const std::vector<GroupEdge> edges = randomEdges(30, 70, gen);
    kp::BipartiteTrans a, b;
    const GroupColouring first = a.colourGroups(edges);
    (void)b.colourGroups(randomEdges(12, 30, gen));  // a different history
    // The colourings are compared entry by entry, so even the same partition with its two colours
    // swapped would fail. Neither the other graph b coloured before nor the earlier call on a may
    // influence the result, so no random state may carry over between calls.
    EXPECT_EQ(b.colourGroups(edges), first);
    EXPECT_EQ(a.colourGroups(edges), first);
}
