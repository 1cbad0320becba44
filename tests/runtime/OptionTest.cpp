/*
 * Checks the option classes, the registry that lists them and the texts they parse and print.
 * Options built here register themselves on construction and leave the list when they go out of
 * scope, so the tests reuse the category "OptionTest" and measure the list against its size at the
 * start. A parse can end in three ways, and the tests tell them apart: true stores the value,
 * false means the argument does not fit, and an exception means a number is out of range. Help
 * lines go to standard error, so they are captured and compared as whole strings.
 */
#include "runtime/Option.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Compares addresses, not keys, so a copy or a rejected option with the same key as a listed one
// is not mistaken for it.
bool listed(const op::Option* option) {
    const auto& list = op::optionList();
    return std::find(list.begin(), list.end(), option) != list.end();
}

// The lower bound is inclusive here; only the upper one varies. The default of 1.0 lies inside the
// bounds used below, so a test can see whether a failed parse left it alone.
op::DoubleOption makeDouble(const char* key, double lower, double upper, bool upperInclusive) {
    return op::DoubleOption("OptionTest", key, key, op::OptionHelp("help"), op::OptionHelp(), 1.0,
                            {lower, upper, true, upperInclusive}, nullptr);
}

TEST(OptionRegistry, SameCategoryAndKeyIsRejectedOtherCategoryAccepted) {
    // The list may already hold options from elsewhere in the program, so the tests check the
    // change in size, not the size itself.
    const size_t before = op::optionList().size();
    op::BoolOption first("OptionTest", "reg.key", "a", op::OptionHelp(), op::OptionHelp(), false, nullptr, {});
    op::BoolOption same("OptionTest", "reg.key", "b", op::OptionHelp(), op::OptionHelp(), true, nullptr, {});
    op::BoolOption other("OptionTest2", "reg.key", "c", op::OptionHelp(), op::OptionHelp(), true, nullptr, {});
    EXPECT_TRUE(listed(&first));
    EXPECT_FALSE(listed(&same));
    EXPECT_TRUE(listed(&other));
    // Three constructions add two entries: the second has the category and key of the first and
    // stays out without an error, though the object itself exists.
    EXPECT_EQ(op::optionList().size(), before + 2);
    // Trying again by hand fails too, because the first option still holds that category and key.
    EXPECT_FALSE(op::registerOption(&same));
}

TEST(OptionRegistry, DestructionLeavesTheListAndCopiesNeverEnterIt) {
    const size_t before = op::optionList().size();
    {
        op::IntOption original("OptionTest", "life.key", "life", op::OptionHelp("h"), op::OptionHelp("zh"), 3,
                               {0, 9}, "ex", {{1, "one"}});
        EXPECT_EQ(op::optionList().size(), before + 1);
        {
            // The copy lives in an inner scope so that it is destroyed before the original. Its
            // destructor must not take the original's entry off the list, which the two checks
            // after the scope confirm.
            op::IntOption copy(original);
            EXPECT_FALSE(listed(&copy));
            EXPECT_EQ(copy.value, 3);
            EXPECT_STREQ(copy.key(), "life.key");
            EXPECT_EQ(copy.secondaryHelp().text, "zh");
            ASSERT_EQ(copy.valueLabels().size(), 1u);
            EXPECT_EQ(copy.valueLabels()[0].label, "one");
        }
        EXPECT_TRUE(listed(&original));
        EXPECT_EQ(op::optionList().size(), before + 1);
    }
    EXPECT_EQ(op::optionList().size(), before);
}

TEST(OptionRegistry, PlaceholdersAreNeverListed) {
    const op::PlaceholderOptions& p = op::placeholderOptions();
    EXPECT_FALSE(listed(&p.boolOption));
    EXPECT_FALSE(listed(&p.doubleOption));
    EXPECT_FALSE(listed(&p.int64Option));
    EXPECT_FALSE(listed(&p.intOption));
    EXPECT_FALSE(listed(&p.stringOption));
    EXPECT_FALSE(listed(&p.stringVectorOption));
    EXPECT_STREQ(p.stringOption.key(), "dummy_string_option");
    EXPECT_EQ(p.stringOption.value, "Error_code");
    EXPECT_EQ(p.intOption.range.lower, INT32_MIN);
    EXPECT_EQ(p.intOption.range.upper, INT32_MAX);
    EXPECT_FALSE(p.boolOption.value);
    EXPECT_EQ(p.boolOption.primaryHelp().text, "Only error case use this variable");
    EXPECT_STREQ(p.doubleOption.category(), "__ERROR__");
}

TEST(OptionKinds, TypeTags) {
    struct Case { const char* tag; op::OptionKind kind; };
    // The vector tag is written without angle brackets, and "<float>" shares the double kind
    // instead of having its own.
    const Case cases[] = {{"<double>", op::kDoubleKind}, {"<int32>", op::kInt32Kind},
                          {"<int64>", op::kInt64Kind},   {"<std::string>", op::kStringKind},
                          {"<bool>", op::kBoolKind},     {"<enum>", op::kEnumKind},
                          {"string_vector", op::kStringVectorKind}, {"<float>", op::kDoubleKind}};
    for (const Case& c : cases) EXPECT_EQ(op::optionKindFromTag(c.tag), c.kind) << c.tag;
}

TEST(OptionParse, DoubleBoundsInclusiveAndExclusive) {
    op::DoubleOption inclusive = makeDouble("alpha", 0.0, 1.618, true);
    EXPECT_TRUE(inclusive.parse("-alpha=1.618"));
    EXPECT_EQ(inclusive.value, 1.618);
    // A key matches only as a whole: "alpha" is a prefix of "alphax", but "=" has to follow it
    // directly.
    EXPECT_FALSE(inclusive.parse("-alphax=1"));
    // Text that is not a number returns false; only a readable number outside the range throws.
    // Neither failure touches the stored 1.618.
    EXPECT_FALSE(inclusive.parse("-alpha=abc"));
    EXPECT_EQ(inclusive.value, 1.618);

    op::DoubleOption exclusive = makeDouble("beta", 0.0, 1.618, false);
    // Out of range: the message goes to standard error and the parse throws
    // instead of ending the process.
    try {
        exclusive.parse("-beta=1.618");
        // FAIL() returns from the test instead of throwing, so the handler below can not swallow
        // it.
        FAIL() << "no error raised";
    } catch (const op::OptionParseError& e) {
        EXPECT_STREQ(e.what(), "ERROR! value <1.618> is too large for option \"beta\".\n");
    }
    // The rejected 1.618 was not kept; the value is still the default.
    EXPECT_EQ(exclusive.value, 1.0);
    EXPECT_THROW(exclusive.parse("-beta=-1"), op::OptionParseError);
    EXPECT_TRUE(exclusive.parse("-beta=0"));
}

TEST(OptionParse, IntMessagesCarryTheBound) {
    op::IntOption o("OptionTest", "count", "count", op::OptionHelp(), op::OptionHelp(), 5, {1, 10}, nullptr, {});
    EXPECT_TRUE(o.parse("-count=10"));
    EXPECT_EQ(o.value, 10);
    try {
        o.parse("-count=11");
        FAIL();
    } catch (const op::OptionParseError& e) {
        // The message is compared character by character, so its spacing and wording are fixed
        // here. Unlike the double message, it also names the bound that was passed.
        EXPECT_STREQ(e.what(), "ERROR! value <11> is too large for option \"count\". The up is 10.\n");
    }
    try {
        o.parse("-count=0");
        FAIL();
    } catch (const op::OptionParseError& e) {
        EXPECT_STREQ(e.what(), "ERROR! value <0> is too small for option \"count\".The lb is 1.\n");
    }
    EXPECT_FALSE(o.parse("-count=x"));
    EXPECT_EQ(o.value, 10);
    EXPECT_TRUE(o.check());
    // Assigning the field directly skips the range test of parse(), so check() is what finds 11
    // above the bound of 10.
    o.value = 11;
    EXPECT_FALSE(o.check());
}

TEST(OptionParse, BoolTakesTheKeyOrItsNegation) {
    op::BoolOption o("OptionTest", "flag", "flag", op::OptionHelp(), op::OptionHelp(), false, nullptr, {});
    EXPECT_TRUE(o.parse("-flag"));
    EXPECT_TRUE(o.value);
    EXPECT_TRUE(o.parse("-no-flag"));
    EXPECT_FALSE(o.value);
    // A bool option takes no "=value" part, and the leading dash is required. Both refusals leave
    // the value as it was.
    EXPECT_FALSE(o.parse("-flag=1"));
    EXPECT_FALSE(o.parse("flag"));
    EXPECT_FALSE(o.value);
}

TEST(OptionParse, EnumByNumberAndByNameIgnoringCase) {
    op::EnumOption o("OptionTest", "mode", "mode", op::OptionHelp(), 1, {{"ABC", 1}, {"Def", 2}});
    EXPECT_TRUE(o.parse("-mode=abc"));
    EXPECT_EQ(o.value, 1);
    EXPECT_TRUE(o.parse("-mode=2"));
    EXPECT_EQ(o.value, 2);
    EXPECT_EQ(o.valueName(), "Def");
    // A number is accepted only if a label carries it: 7 parses as a number but belongs to neither
    // "ABC" nor "Def", so 2 stays.
    EXPECT_FALSE(o.parse("-mode=7"));
    EXPECT_EQ(o.value, 2);
    EXPECT_FALSE(o.parse("-mode=zzz"));
    o.value = 9;
    EXPECT_EQ(o.valueName(), "UNKNOWN");
    EXPECT_FALSE(o.check());
}

TEST(OptionParse, StringVectorSwitchesListedBoolOptions) {
    // Both options start as true, so that switching them off through the list is visible.
    op::BoolOption a("OptionTest", "a", "a", op::OptionHelp(), op::OptionHelp(), true, nullptr, {});
    op::BoolOption b("OptionTest", "b", "b", op::OptionHelp(), op::OptionHelp(), true, nullptr, {});
    op::StringVectorOption list("OptionTest", "list", "list", op::OptionHelp(), {}, nullptr);
    // The text splits at commas into " a ", " b ", "" and " false". Blanks are trimmed, the empty
    // piece is dropped, and "false" becomes the switch instead of a key, so a and b are turned
    // off.
    EXPECT_TRUE(list.parse("-list= a , b ,, false"));
    EXPECT_EQ(list.value, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(list.switchValue);
    EXPECT_FALSE(a.value);
    EXPECT_FALSE(b.value);
    // Without a boolean word the switch goes back to true. Only b is named this time, so a keeps
    // the false from the first parse.
    EXPECT_TRUE(list.parse("-list=b"));
    EXPECT_TRUE(list.switchValue);
    EXPECT_TRUE(b.value);
    EXPECT_FALSE(a.value);
}

TEST(OptionParse, StringAndInt64) {
    op::StringOption s("OptionTest", "path", "path", op::OptionHelp());
    // Only the first "=" separates key and value; the second one and the blank belong to the
    // value.
    EXPECT_TRUE(s.parse("-path=a=b c"));
    EXPECT_EQ(s.value, "a=b c");
    op::Int64Option n("OptionTest", "big", "big", op::OptionHelp());
    // 9000000000 is above the 32-bit maximum of 2147483647, so a narrower parse would fail here.
    EXPECT_TRUE(n.parse("-big=9000000000"));
    EXPECT_EQ(n.value, 9000000000LL);
    n.range = {0, 10};
    EXPECT_THROW(n.parse("-big=11"), op::OptionParseError);
}

TEST(OptionTexts, BoolText) {
    struct Case { const char* text; bool isBool; bool value; };
    // Words match whole and without regard to case: "y" is no short form of "YES". Where isBool is
    // false, the value column has no meaning and is not compared.
    const Case cases[] = {{"YES", true, true}, {"Off", true, false}, {"1", true, true},
                          {"0", true, false},  {"y", false, false},  {"", false, false}};
    for (const Case& c : cases) {
        op::BoolText t = op::parseBoolText(c.text);
        EXPECT_EQ(t.isBool, c.isBool) << c.text;
        if (c.isBool) {
            EXPECT_EQ(t.value, c.value) << c.text;
        }
    }
}

TEST(OptionTexts, RenderHelp) {
    EXPECT_EQ(op::renderHelp(op::OptionHelp("abc")), "\tText: abc\n");
    op::OptionHelp full;
    full.headings = {{1, "Top"}, {2, "Sub"}};
    full.code = "x\ny";
    // A level 2 heading gets two marks and two more blanks of indent than level 1. The tab is put
    // before both code lines, "x" and "y", and the empty text yields no "Text:" line.
    EXPECT_EQ(op::renderHelp(full), "\t# Top\n\t  ## Sub\n\tCode: \n\t```\n\tx\n\ty\n\t```\n");
}

TEST(OptionTexts, BoolHelpLinePadsShortKeysOnly) {
    op::BoolOption shortKey("OptionTest", "abc", "abc", op::OptionHelp(), op::OptionHelp(), true, nullptr, {});
    op::BoolOption longKey("OptionTest", "sixteen_chars_ky", "l", op::OptionHelp(), op::OptionHelp(), false, nullptr, {});
    testing::internal::CaptureStderr();
    shortKey.printHelp(false);
    longKey.printHelp(false);
    const std::string out = testing::internal::GetCapturedStderr();
    // The key appears twice in the line, so each character short of 16 costs two blanks: "abc"
    // lacks 13, which gives 26. The 16-character key needs none, and both value columns start at
    // the same place.
    EXPECT_EQ(out, "  -abc, -no-abc" + std::string(26, ' ') + " (value: on, default_value: on)\n"
                   "  -sixteen_chars_ky, -no-sixteen_chars_ky (value: off, default_value: off)\n");
}

TEST(OptionTexts, IntAndDoubleHelpLines) {
    op::IntOption i("OptionTest", "n", "n", op::OptionHelp("text"), op::OptionHelp(), 2, {-1, 100}, "ex", {});
    op::DoubleOption d = makeDouble("d", 0.0, 1.618, false);
    testing::internal::CaptureStderr();
    i.printHelp(true);
    d.printHelp(false);
    const std::string out = testing::internal::GetCapturedStderr();
    // Bounds are printed four characters wide, with 1.618 shortened to 1.6, and the closing ")"
    // marks the exclusive upper bound. The argument true adds the text and example lines; false
    // prints the single line only.
    EXPECT_EQ(out,
              "  -n            = <int32>  [  -1 ..  100] (value: 2, default_value: 2)\n"
              "\n\tText: text\n\tExample: ex\n\n"
              "  -d            = <double> [   0 ..  1.6) (value: 1, default_value: 1)\n");
}

}  // namespace
