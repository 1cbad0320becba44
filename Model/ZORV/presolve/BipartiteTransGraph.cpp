/*
 * Stores a list of group pairs as two sorted adjacency tables and searches it for a 0/1 colouring
 * with few same-coloured edges. build must run first, since the traversals read the range tables
 * it fills. A multi-start call then sends several random start nodes through one shared colouring
 * routine and keeps the best result, which refine adjusts in place by flipping single nodes. The
 * graph stays constant after build; the colouring and the generator belong to the caller, and
 * every draw advances that generator.
 */
#include "Model/ZORV/presolve/BipartiteTransGraph.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <set>

namespace kp {

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Edge numbers ordered by one endpoint (stable, so equal endpoints keep
// their edge order and the adjacency is the same on every run).
std::vector<int> orderBy(const std::vector<GroupEdge>& edges, bool bySecond) {
    std::vector<int> order(edges.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return bySecond ? edges[at(a)].second < edges[at(b)].second : edges[at(a)].first < edges[at(b)].first;
    });
    return order;
}

// starts[v] .. starts[v + 1] bracket the positions whose key is v.
std::vector<int> rangeStarts(const std::vector<int>& keys, int n) {
    // Each key is counted one slot to the right, so the running sum turns counts into start
    // positions. Keys {0, 0, 2} with n = 3 give counts {0, 2, 0, 1} and starts {0, 2, 2, 3}; node
    // 1 gets the empty range [2, 2).
    std::vector<int> starts(at(n) + 1, 0);
    for (const int k : keys) ++starts[at(k) + 1];
    for (int v = 0; v < n; ++v) starts[at(v) + 1] += starts[at(v)];
    return starts;
}

}  // namespace

void GroupGraph::build(const std::vector<GroupEdge>& edges) {
    *this = GroupGraph();
    if (edges.empty()) return;
    m = static_cast<int>(edges.size());
    // Looking at second alone is enough because first <= second; a larger first would leave n too
    // small for the range tables.
    for (const GroupEdge& e : edges) n = std::max(n, e.second + 1);
    const std::vector<int> outOrder = orderBy(edges, false);
    edgePos.assign(at(m), 0);
    for (int p = 0; p < m; ++p) {
        const int k = outOrder[at(p)];
        outFirst.push_back(edges[at(k)].first);
        outSecond.push_back(edges[at(k)].second);
        outEdge.push_back(k);
        edgePos[at(k)] = p;
    }
    outStart = rangeStarts(outFirst, n);
    std::vector<int> inKeys;
    // Edges (0,1), (0,2), (1,2) have second endpoints {1, 2, 2} and starts {0, 0, 1, 3}, so node 2
    // finds its neighbours 0 and 1 at in-positions 1 and 2.
    for (const int k : orderBy(edges, true)) {
        inOutPos.push_back(edgePos[at(k)]);
        inFirst.push_back(edges[at(k)].first);
        inKeys.push_back(edges[at(k)].second);
    }
    inStart = rangeStarts(inKeys, n);
}

int GroupGraph::degree(int h) const {
    if (h < 0 || h >= n) return 0;
    return outStart[at(h) + 1] - outStart[at(h)] + inStart[at(h) + 1] - inStart[at(h)];
}

template <class F>
void GroupGraph::forEachNeighbour(int h, F&& f) const {
    if (h < 0 || h >= n) return;
    for (int p = outStart[at(h)]; p < outStart[at(h) + 1]; ++p) f(outSecond[at(p)]);
    for (int q = inStart[at(h)]; q < inStart[at(h) + 1]; ++q) f(inFirst[at(q)]);
}

std::vector<int> GroupGraph::neighbours(int h) const {
    std::vector<int> out;
    forEachNeighbour(h, [&](int u) { out.push_back(u); });
    return out;
}

int GroupGraph::conflicts(const GroupColouring& colour) const {
    int count = 0;
    for (int p = 0; p < m; ++p)
        if (colour[at(outFirst[at(p)])] == colour[at(outSecond[at(p)])]) ++count;
    return count;
}

int GroupGraph::colourFrom(int start, GroupColouring& colour, PartitionRandom& random, bool depthFirst) const {
    colour.assign(at(n), -1);
    int coloured = 0;
    int lowest = 0;  // every node below it is coloured
    std::deque<std::pair<int, int>> pending;
    // Each pass colours one connected component and spends one draw on its first colour; start
    // must be a valid node number.
    while (coloured < n) {
        const int c = static_cast<int>(random() % 2u);
        colour[at(start)] = c;
        pending.assign(1, {start, c});
        ++coloured;
        while (!pending.empty() && coloured < n) {
            const auto [h, ch] = depthFirst ? pending.back() : pending.front();
            if (depthFirst)
                pending.pop_back();
            else
                pending.pop_front();
            forEachNeighbour(h, [&, ch = ch](int u) {
                // A node is coloured when it is queued, not when it is taken out, so it enters
                // pending once and coloured counts it once. A neighbour that already has a colour
                // keeps it, which is how an odd cycle ends in a conflict.
                if (colour[at(u)] != -1) return;
                colour[at(u)] = ch ^ 1;
                pending.emplace_back(u, ch ^ 1);
                ++coloured;
            });
        }
        while (lowest < n && colour[at(lowest)] != -1) ++lowest;
        if (lowest == n) break;
        start = lowest;
    }
    return conflicts(colour);
}

int GroupGraph::bfsColouring(int start, GroupColouring& colour, PartitionRandom& random) const {
    return colourFrom(start, colour, random, false);
}

int GroupGraph::dfsColouring(int start, GroupColouring& colour, PartitionRandom& random) const {
    return colourFrom(start, colour, random, true);
}

int GroupGraph::multiStart(GroupColouring& best, PartitionRandom& random, bool depthFirst) const {
    best.clear();
    if (n == 0) return 0;
    best.assign(at(n), -1);
    int bestCount = -1;
    std::set<int> tried;
    GroupColouring work;
    // For n = 10 the bound is 3.0, so i = 0, 1, 2 make up to three draws; a repeated node uses up
    // its draw without a run.
    for (int i = 0; static_cast<double>(i) < 0.1 * static_cast<double>(n) + 2.0; ++i) {
        const int s = static_cast<int>(random() % static_cast<unsigned>(n));
        if (!tried.insert(s).second) continue;
        const int count = colourFrom(s, work, random, depthFirst);
        if (bestCount < 0 || count < bestCount) {
            bestCount = count;
            best.swap(work);
        }
        if (bestCount == 0) break;
    }
    return bestCount;
}

int GroupGraph::multiStartBfs(GroupColouring& best, PartitionRandom& random) const {
    return multiStart(best, random, false);
}

int GroupGraph::multiStartDfs(GroupColouring& best, PartitionRandom& random) const {
    return multiStart(best, random, true);
}

std::pair<int, int> GroupGraph::colourBalance(int h, const GroupColouring& colour) const {
    int same = 0;
    int diff = 0;
    forEachNeighbour(h, [&](int u) { (colour[at(u)] == colour[at(h)] ? same : diff) += 1; });
    return {same, diff};
}

int GroupGraph::refine(GroupColouring& colour) const {
    if (n == 0) return 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<int, int>> candidates;  // (diff - same, node)
        for (int j = 0; j < n; ++j) {
            if (degree(j) == 0) continue;
            const auto [same, diff] = colourBalance(j, colour);
            if (diff < same) candidates.emplace_back(diff - same, j);
        }
        if (candidates.empty()) break;
        // The differences are negative, so ascending order puts the largest excess first.
        std::sort(candidates.begin(), candidates.end());
        for (const auto& [excess, j] : candidates) {
            // Counted again because earlier flips in this round may have changed the neighbours.
            // When two nodes of colour 0 share their only edge, both are candidates; node 0 flips,
            // then node 1 has same 0 and diff 1 and stays. Flipping both would restore the
            // conflict.
            const auto [same, diff] = colourBalance(j, colour);
            if (same > diff) colour[at(j)] = 1 - colour[at(j)];
        }
    }
    return conflicts(colour);
}

}  // namespace kp
