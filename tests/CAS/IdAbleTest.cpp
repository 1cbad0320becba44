/*
 * Checks how an id and a type code are packed into one key, how keys are ordered, how objects draw
 * their ids and which texts pass as identifiers. The low 10 bits of a key hold the code and the
 * upper 54 the id, yet the ordering compares the code first. Ids come from one global counter, so
 * a test that expects exact ids must reset it before creating objects.
 */
#include "CAS/IdAble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct Block : kp::IdAbleMixin<Block> {};

TEST(ValueKeyTest, PacksIdAboveTypeCode) {
    // The id is shifted by 10 bits: 5 * 1024 = 5120 with code 0, and 5130 with code 10.
    EXPECT_EQ(kp::makeValueKey(5, kp::kScalarValueCode), 5120u);
    EXPECT_EQ(kp::makeValueKey(5, kp::kOperatorValueCode), 5130u);
    EXPECT_EQ(kp::keyTypeCode(5130u), 10u);
    EXPECT_EQ(kp::keyIdPart(5130u), 5u);
    // A negative id is sign-extended: all 54 upper bits set.
    const kp::valueKey neg = kp::makeValueKey(-1, kp::kOperatorValueCode);
    // This is 2^54 - 1, the value of 54 set bits.
    EXPECT_EQ(kp::keyIdPart(neg), 18014398509481983ull);
    EXPECT_EQ(kp::keyTypeCode(neg), 10u);
    EXPECT_EQ(kp::makeValueKeyFromPart(kp::kNoIdPart, kp::kOperatorValueCode), kp::kNoStorageKey);
    EXPECT_FALSE(kp::keyHasId(kp::kNoStorageKey));
    EXPECT_TRUE(kp::keyHasId(kp::makeValueKey(12, kp::kMultiVarCode)));
}

TEST(ValueKeyTest, OrdersByTypeCodeThenId) {
    using kp::makeValueKey;
    // Code first, whatever the ids.
    EXPECT_TRUE(kp::keyLess(makeValueKey(1000, 0), makeValueKey(1, 1)));
    EXPECT_FALSE(kp::keyLess(makeValueKey(1, 1), makeValueKey(1000, 0)));
    // With equal codes the ids decide, and 3 comes before 12.
    EXPECT_TRUE(kp::keyLess(makeValueKey(3, 6), makeValueKey(12, 6)));
    EXPECT_TRUE(kp::keyGreater(makeValueKey(12, 6), makeValueKey(3, 6)));
    // Equal keys are not less.
    EXPECT_FALSE(kp::keyLess(makeValueKey(3, 6), makeValueKey(3, 6)));
    // Negative ids and the no-storage key order after every ordinary id.
    EXPECT_TRUE(kp::keyLess(makeValueKey(2000000000, 10), makeValueKey(-1, 10)));
    EXPECT_TRUE(kp::keyLess(makeValueKey(2000000000, 10), kp::kNoStorageKey));
    EXPECT_FALSE(kp::sameKey(makeValueKey(7, 0), makeValueKey(7, 10)));
    EXPECT_TRUE(kp::sameKey(makeValueKey(7, 0), makeValueKey(7, 0)));

    std::vector<kp::valueKey> keys{kp::kNoStorageKey, makeValueKey(4, 10), makeValueKey(9, 5),
                                   makeValueKey(2, 1), makeValueKey(8, 0), makeValueKey(1, 0)};
    std::sort(keys.begin(), keys.end(), kp::KeyLess{});
    // Comparing keys as plain integers would give another order: id 8 with code 0 is 8192, above
    // id 2 with code 1, which is 2049.
    const std::vector<kp::valueKey> want{makeValueKey(1, 0), makeValueKey(8, 0), makeValueKey(2, 1),
                                         makeValueKey(9, 5), makeValueKey(4, 10), kp::kNoStorageKey};
    EXPECT_EQ(keys, want);
}

TEST(ValueIdCounterTest, DrawsPostIncrementAndResets) {
    // Any object created earlier with the mixin may have advanced the counter.
    kp::resetValueIdCounter();
    Block a;
    Block b;
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(b.id, 1);
    EXPECT_EQ(kp::valueIdCounter, 2);
    Block copy(a);  // copies keep the id and draw nothing
    EXPECT_EQ(copy.id, 0);
    EXPECT_EQ(kp::valueIdCounter, 2);
    copy.setId(42);
    EXPECT_EQ(copy.id, 42);
    // Only the low 32 bits of the counter become the id.
    kp::valueIdCounter = (std::int64_t(1) << 32) + 3;
    // The counter holds 4294967299, which leaves 3 once cut to 32 bits.
    Block c;
    EXPECT_EQ(c.id, 3);
    kp::resetValueIdCounter();
    Block d;
    EXPECT_EQ(d.id, 0);
}

TEST(IdentifierTest, AcceptsCIdentifiersOnly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // A digit is accepted only after the first character, whereas an underscore may also come
    // first.
    const Case cases[] = {{"", false}, {"1a", false}, {"a-b", false}, {"a b", false},
                          {"_", true}, {"x", true},   {"_a1", true},  {"Var_12", true}};
    for (const auto& c : cases) EXPECT_EQ(kp::isValidIdentifier(c.text), c.ok) << '"' << c.text << '"';
}

}  // namespace
