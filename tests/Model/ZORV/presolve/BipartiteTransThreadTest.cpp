// Two partition steps on two threads: each step draws from its own seeded
// generator, so the colourings found at the same time are the ones found
// one after the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "Model/ZORV/presolve/BipartiteTrans.h"

namespace {

// A random graph with odd cycles, so the search runs many starts and the
// refinement has work.
std::vector<kp::GroupEdge> oddGraph(int n, int m, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> node(0, n - 1);
    std::vector<kp::GroupEdge> edges;
    for (int k = 0; k < m; ++k) {
        const int a = node(gen), b = node(gen);
        edges.push_back({std::min(a, b), std::max(a, b)});
    }
    edges.push_back({0, n - 1});
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

}  // namespace

TEST(BipartiteTransThread, TwoStepsOnTwoThreadsFindTheirSequentialColourings) {
    const std::vector<kp::GroupEdge> first = oddGraph(60, 150, 1);
    const std::vector<kp::GroupEdge> second = oddGraph(80, 200, 2);
    kp::BipartiteTrans reference;
    const kp::GroupColouring expectFirst = reference.colourGroups(first);
    const kp::GroupColouring expectSecond = reference.colourGroups(second);

    kp::BipartiteTrans a, b;
    std::vector<kp::GroupColouring> gotA, gotB;
    std::thread ta([&] {
        for (int k = 0; k < 10; ++k) gotA.push_back(a.colourGroups(first));
    });
    std::thread tb([&] {
        for (int k = 0; k < 10; ++k) gotB.push_back(b.colourGroups(second));
    });
    ta.join();
    tb.join();
    for (const kp::GroupColouring& c : gotA) EXPECT_EQ(c, expectFirst);
    for (const kp::GroupColouring& c : gotB) EXPECT_EQ(c, expectSecond);
}
