// The node pointer table of the rewrite walks: what it finds after many
// insertions (the table grows several times on the way) against a
// reference set, and what clear() leaves.
#include "CAS/AST/nodes/NodePointerTable.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace {

using kp::ENode;
using kp::NodePointerTable;

TEST(NodePointerTable, FindsWhatWasInsertedAndNothingElseThroughEveryGrowth) {
    // Nodes of one block sit next to each other, as the manager keeps them:
    // neighbouring addresses must not crowd one slot.
    std::deque<ENode> nodes(5000);
    for (const std::size_t count : {1u, 7u, 8u, 9u, 100u, 2500u}) {
        NodePointerTable<int> table;
        std::map<const ENode*, int> reference;
        for (std::size_t i = 0; i < count; ++i) {
            const ENode* n = &nodes[(i * 7) % nodes.size()];
            const auto [value, added] = table.insert(n);
            EXPECT_EQ(added, reference.count(n) == 0) << count;
            if (added) *value = static_cast<int>(i);
            reference.emplace(n, static_cast<int>(i));
        }
        EXPECT_EQ(table.size(), reference.size()) << count;
        for (const ENode& node : nodes) {
            const int* found = table.find(&node);
            const auto it = reference.find(&node);
            ASSERT_EQ(found != nullptr, it != reference.end()) << count;
            if (found != nullptr) { EXPECT_EQ(*found, it->second) << count; }
        }
        table[&nodes[0]] = -1;
        EXPECT_EQ(*table.find(&nodes[0]), -1) << count;
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        for (const auto& [n, v] : reference) EXPECT_EQ(table.find(n), nullptr) << count;
        EXPECT_TRUE(table.insert(&nodes[1]).second);
    }
}

}  // namespace
