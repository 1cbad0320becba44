/*
 * Raises the kp exception classes through ZORV_RAISE, or builds them directly, and checks what a
 * handler can read from them. The macro takes a class, a source path, a line and optionally a
 * reason. The path and line become the location, and the reason extends the text from what(). The
 * last test checks that sibling classes do not catch each other while the classes it raises can be
 * caught through the common base.
 */
#include "runtime/Exception.h"

#include <gtest/gtest.h>

namespace {

TEST(Exception, RaiseSiteKeepsTheTextAfterTheLastSlash) {
    try {
        // The location drops the folder part, so "CAS/Value" and 279 become "Value:279".
        ZORV_RAISE(kp::DimConsistentException, "CAS/Value", 279);
        FAIL() << "nothing raised";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_STREQ(e.what(), "Unknown exception");
        EXPECT_EQ(e.location(), "Value:279");
        EXPECT_EQ(e.flag(), 1);
    }
}

// A raise site with a reason keeps the class's text as the prefix and its
// position; an empty reason leaves the plain text.
TEST(Exception, AReasonFollowsTheClassText) {
    try {
        ZORV_RAISE(kp::CPythonGetError, "Interface/PyInterface", 252, "two variables solve under one name");
        FAIL() << "nothing raised";
    } catch (const kp::CPythonGetError& e) {
        EXPECT_STREQ(e.what(), "Unknown exception: two variables solve under one name");
        EXPECT_EQ(e.location(), "PyInterface:252");
        // The reason is part of the object's state, so a copy must return the combined text and
        // not just the class's own.
        const kp::CPythonGetError copy(e);
        EXPECT_STREQ(copy.what(), e.what());
    }
    try {
        ZORV_RAISE(kp::OpMisMatchException, "CAS/AST/ENode", 1830, std::string());
        FAIL() << "nothing raised";
    } catch (const kp::OpMisMatchException& e) {
        EXPECT_STREQ(e.what(), "Unknown exception");
    }
}

TEST(Exception, LocationForms) {
    struct Case { const char* path; int line; const char* expected; };
    const Case cases[] = {
        {"CAS\\Value", 5, "CAS\\Value:5"},      // no '/' keeps the whole path
        {"", 12, "string :12"},
        {"CAS/MatrixShape", -3, "MatrixShape:-3"},
        {"a/b/c/BroadcastSlice", 636, "BroadcastSlice:636"},
    };
    for (const Case& c : cases) {
        // Built without the macro, so the path goes through sourceFileText here. The line is
        // printed with its sign, which is why -3 gives "MatrixShape:-3".
        kp::OpMisMatchException e(util::sourceFileText(c.path), c.line);
        EXPECT_EQ(e.location(), c.expected) << c.path;
    }
}

TEST(Exception, CopyAnswersLikeTheOriginal) {
    kp::OUT_BOUNDARY_Exception original("Memory", 1216);
    kp::OUT_BOUNDARY_Exception copy(original);
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_EQ(copy.location(), original.location());
}

TEST(Exception, ClassesStayDistinct) {
    bool caughtAsGetError = false, caughtAsStd = false;
    try {
        // The inner handler names a sibling class and must let the exception through to the outer
        // one, which takes it as std::exception.
        try {
            ZORV_RAISE(kp::DimConsistentException, "CAS/Value", 279);
        } catch (const kp::CPythonGetError&) {
            caughtAsGetError = true;
        }
    } catch (const std::exception&) {
        caughtAsStd = true;
    }
    EXPECT_FALSE(caughtAsGetError);
    EXPECT_TRUE(caughtAsStd);

    // Every class of the family is a util::MyException.
    auto raiseEach = [](int i) {
        // No case needs a break, because each raise leaves the function by throwing. The default
        // serves index 9, the last one of the loop below.
        switch (i) {
            case 0: ZORV_RAISE(kp::CPythonGetError, "x", 1);
            case 1: ZORV_RAISE(kp::ObjNotScalarError, "x", 1);
            case 2: ZORV_RAISE(kp::ObjNotProximable, "x", 1);
            case 3: ZORV_RAISE(kp::AST_INVALID_Error, "x", 1);
            case 4: ZORV_RAISE(kp::DimConsistentException, "x", 1);
            case 5: ZORV_RAISE(kp::OpMisMatchException, "x", 1);
            case 6: ZORV_RAISE(kp::OUT_BOUNDARY_Exception, "x", 1);
            case 7: ZORV_RAISE(kp::BroadcastingDimException, "x", 1);
            case 8: ZORV_RAISE(kp::ElemSymArgNOTSingleError, "x", 1);
            default: ZORV_RAISE(kp::PSDNOTSQUARDError, "x", 1);
        }
    };
    for (int i = 0; i < 10; ++i) {
        EXPECT_THROW(raiseEach(i), util::MyException) << i;
    }
}

}  // namespace
