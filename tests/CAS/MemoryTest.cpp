/*
 * Checks how Memory blocks are keyed, named, validated, copied and ordered. A key holds an id part
 * above a ten-bit type code, that is id * 1024 + code, and equality, hash and order depend on it
 * alone. The object id is separate: constructors draw it from the global kp::valueIdCounter even
 * when a key is supplied, whereas plain copying keeps it. Many expected ids and names therefore
 * depend on the counter's start value and on the order in which blocks are built.
 */
#include "CAS/Memory.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>
#include <vector>

namespace {

using kp::Memory;
using kp::makeValueKey;

// The counter is global, so it is reset on both sides of a test: before, to give known ids, and
// after, to leave no trace for tests outside this fixture.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { kp::valueIdCounter = 0; }
    void TearDown() override { kp::valueIdCounter = 0; }
};

TEST_F(MemoryTest, NameAndSizeConstructorDrawsIdAndDerivesKeyAndName) {
    kp::valueIdCounter = 12;
    Memory one("", 1);
    EXPECT_EQ(one.id, 12);
    EXPECT_EQ(one.name(), "$12");
    // A single element gets code 5 and a larger block code 6, so id 12 gives 12 * 1024 + 5 =
    // 12293.
    EXPECT_EQ(one.key, 12u * 1024 + 5);
    EXPECT_EQ(one.size, 1);
    EXPECT_FALSE(one.isCopy);

    Memory four("", 4);
    EXPECT_EQ(four.id, 13);
    EXPECT_EQ(four.baseName, "_13");
    EXPECT_EQ(four.name(), "_13");
    EXPECT_EQ(four.key, 13u * 1024 + 6);
    // The two blocks above drew 12 and 13; the next one is therefore keyed with 14.
    EXPECT_EQ(kp::valueIdCounter, 14);

    Memory named("x", 3);
    EXPECT_EQ(named.name(), "x");
    EXPECT_EQ(named.key, makeValueKey(14, 6));
}

TEST_F(MemoryTest, DefaultBlockIsNoStorageAndDrawsAnId) {
    kp::valueIdCounter = 7;
    Memory none;
    EXPECT_EQ(kp::valueIdCounter, 8);
    EXPECT_EQ(none.id, 7);
    // The low ten bits are 0x00A, which is code 10, and the bits above them are 52 ones. That id
    // part, 2^52 - 1 = 4503599627370495, is what name() prints, not the object id 7.
    EXPECT_EQ(none.key, 0x3FFFFFFFFFFFFC0AULL);
    EXPECT_TRUE(none.baseName.empty());
    EXPECT_EQ(none.size, 0);
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.name(), "$4503599627370495");

    const Memory& d1 = kp::defaultMemory();
    const Memory& d2 = kp::defaultMemory();
    EXPECT_EQ(&d1, &d2);
    EXPECT_EQ(d1.key, kp::kNoStorageKey);
    EXPECT_EQ(d1.size, 0);
    // Equal although the two are distinct objects, because both carry the no-storage key.
    EXPECT_TRUE(d1 == none);
}

TEST_F(MemoryTest, KeyedConstructors) {
    kp::valueIdCounter = 30;
    Memory aux(makeValueKey(5, 7), 3);
    EXPECT_EQ(aux.id, 30);  // an object id is drawn even though the key is given
    // A code 7 block takes its base name from the id part of the key, 5, and not from the object
    // id 30. The code 6 block below gets no base name.
    EXPECT_EQ(aux.baseName, "_5");
    EXPECT_EQ(aux.size, 3);
    EXPECT_TRUE(aux.isValid());

    Memory plain(makeValueKey(9, 6), 4);
    EXPECT_TRUE(plain.baseName.empty());
    EXPECT_EQ(plain.name(), "$9");

    Memory shaped(makeValueKey(2, 4), "", 2, 3);
    // The two blocks above took 30 and 31.
    EXPECT_EQ(shaped.id, 32);
    EXPECT_EQ(shaped.size, 6);
    EXPECT_EQ(shaped.baseName, "_32");  // named from the object id, keyed as given
    EXPECT_EQ(shaped.key, makeValueKey(2, 4));

    Memory coded(0x405u, std::uint64_t(77));  // only the low 10 bits of the code count
    EXPECT_EQ(coded.key, 77u * 1024 + 5);
    EXPECT_EQ(coded.size, 1);
    EXPECT_TRUE(coded.baseName.empty());
}

TEST_F(MemoryTest, RenumberingKeepsNameSizeCodeAndCopyFlag) {
    Memory x("x", 6);
    Memory c = x.auxCopy(3);
    // Only the id part is replaced: code 7 of the copy stays, giving 40 * 1024 + 7 = 40967, and
    // the new object draws its own id.
    Memory moved(c, 40);
    EXPECT_EQ(moved.key, makeValueKey(40, 7));
    EXPECT_TRUE(moved.isCopy);
    EXPECT_EQ(moved.baseName, c.baseName);
    EXPECT_EQ(moved.size, 6);
    EXPECT_NE(moved.id, c.id);

    Memory negative(x, -1);  // the id part is sign-extended
    // Minus one fills the 54 bits above the code with ones. The name and code would do for an
    // ordinary id, so it is the id part that makes the block invalid.
    EXPECT_EQ(negative.key, (~std::uint64_t(0) << 10) | 6u);
    EXPECT_FALSE(negative.isValid());
}

TEST_F(MemoryTest, CopyKeepsIdAssignmentCopiesAllFields) {
    Memory a("a", 2);
    const std::int64_t before = kp::valueIdCounter;
    Memory b(a);
    EXPECT_EQ(kp::valueIdCounter, before);
    EXPECT_EQ(b.id, a.id);
    Memory c("c", 1);
    // Assignment must replace the copy flag as well as name and size, or c would go on displaying
    // itself as a plain block.
    c = a.auxCopy(4);
    EXPECT_TRUE(c.isCopy);
    EXPECT_EQ(c.name(), "a_copy4");
    EXPECT_EQ(c.size, 2);
}

TEST_F(MemoryTest, AuxCopyNamesAfterTheDisplayName) {
    Memory x("x", 5);
    // The argument becomes the id part and the code becomes 7, so the key is 9 * 1024 + 7 = 9223.
    // The base name stays "x"; the suffix appears only in the display name.
    Memory c = x.auxCopy(9);
    EXPECT_EQ(c.name(), "x_copy9");
    EXPECT_EQ(c.baseName, "x");
    EXPECT_EQ(c.key, 9u * 1024 + 7);
    EXPECT_TRUE(c.isValid());
    // The copy of a copy is named after the copy's display name.
    EXPECT_EQ(c.auxCopy(2).name(), "x_copy9_copy2");
    // An unnamed block's copy takes its "$<id>" display name.
    kp::valueIdCounter = 3;
    Memory s("", 1);
    EXPECT_EQ(s.auxCopy(1).name(), "$3_copy1");
}

// The rows show which conditions apply together. Code 5 passes without a name, code 6 needs one
// shaped like an identifier, and code 7 passes even with a bad one. Codes 1 and 10 are refused,
// and the id part must lie below kNoIdPart.
TEST_F(MemoryTest, Validity) {
    struct Case { const char* what; Memory m; bool valid; };
    const Case cases[] = {
        {"four elements, no name, code 6", Memory(makeValueKey(1, 6), 4), false},
        {"four elements, code 7", Memory(makeValueKey(1, 7), 4), true},
        {"one element, no name", Memory(makeValueKey(1, 5), 1), true},
        {"name 1x", Memory("1x", 3), false},
        {"name $3", Memory("$3", 1), true},
        {"name with a hyphen", Memory("a-b", 2), false},
        {"code 4 block", Memory(makeValueKey(0, 4), "blk", 2, 2), true},
        {"code 1 is not storage", Memory(makeValueKey(1, 1), 1), false},
        {"code 10 with an id", Memory(makeValueKey(1, 10), 1), false},
        {"no id part", Memory(kp::makeValueKeyFromPart(kp::kNoIdPart, 6), "x", 2, 1), false},
        {"highest real id part", Memory(kp::makeValueKeyFromPart(kp::kNoIdPart - 1, 6), "x", 2, 1), true},
        {"negative size counts as many", Memory(makeValueKey(1, 6), -1), false},
        {"code 7 with a bad name", Memory(makeValueKey(2, 7), "9z", 1, 1), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.m.isValid(), c.valid) << c.what;
}

TEST_F(MemoryTest, IdentityIsTheKeyAlone) {
    // Both keys are 4 * 1024 + 6 = 4102 while names and dimensions differ, so a set keeps just one
    // of the two blocks.
    Memory a(makeValueKey(4, 6), "a", 2, 2);
    Memory b(makeValueKey(4, 6), "other", 9, 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_EQ(std::hash<Memory>()(a), std::hash<Memory>()(b));
    std::unordered_set<Memory> set{a, b};
    EXPECT_EQ(set.size(), 1u);
    Memory c(makeValueKey(4, 5), 1);
    EXPECT_TRUE(a != c);  // same id part, other code
}

TEST_F(MemoryTest, OrderIsTypeCodeThenIdNotTheRawKey) {
    // Raw keys would put (id 1, code 7) = 1031 before (id 900, code 6) = 921606;
    // the order puts every code-6 block first.
    Memory code6big(makeValueKey(900, 6), 2);
    Memory code7small(makeValueKey(1, 7), 2);
    // The large id makes this raw key far bigger than those of the small code 6 blocks, yet code 5
    // still sorts first.
    Memory code5huge(makeValueKey(1 << 30, 5), 1);
    Memory code4(makeValueKey(2000, 4), 1);
    Memory negativeId(makeValueKey(-1, 6), 2);
    Memory code6small(makeValueKey(3, 6), 2);
    EXPECT_TRUE(code6big < code7small);
    EXPECT_GT(code6big.key, code7small.key);
    EXPECT_TRUE(code4 < code5huge);
    EXPECT_TRUE(code6small < code6big);
    EXPECT_TRUE(code6big < negativeId);  // a negative id part orders after every ordinary one
    EXPECT_TRUE(negativeId < code7small);
    // The default block has code 10, which places it after the storage codes 4 to 7 used here.
    EXPECT_TRUE(code7small < kp::defaultMemory());

    std::map<Memory, int> ordered;
    for (const Memory* m : {&code7small, &negativeId, &code6big, &code5huge, &code4, &code6small})
        ordered.emplace(*m, 0);
    std::vector<kp::valueKey> keys;
    // A map iterates in the order of operator<, so this list exposes the whole ordering and not
    // just single pairs.
    for (const auto& [m, v] : ordered) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<kp::valueKey>{code4.key, code5huge.key, code6small.key, code6big.key,
                                               negativeId.key, code7small.key}));
}

}  // namespace
