// How an error that ends an optimize run reaches the caller: its code, the
// status of the solution record and the text behind the message pointer.
#include "Interface/RunOptimize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "CAS/AST/CModelHelper.h"
#include "Sdk/ApiModel.h"
#include "runtime/Exception.h"
#include "runtime/SolveStop.h"

namespace {

// An error type of no standard class.
struct NotAStandardError {
    // The 7 matches no code in the table below: this type is expected to give 44, so a handler
    // that passed the member on would be noticed.
    int code = 7;
};

TEST(RunFailure, EveryErrorClassGivesItsCodeStatusAndText) {
    struct Case {
        const char* what;
        // Holds the error with its type erased, so one table can carry library classes, standard
        // classes and a plain int without a throw at each row.
        std::exception_ptr error;
        int code;
        const char* text;
    };
    // Codes 37 to 43 stand for one library class each, and 44 is shared by the rest. The name and
    // number given to a library error's constructor must not show up in the text.
    const Case cases[] = {
        {"read error", std::make_exception_ptr(kp::CPythonGetError("PyInterface", 367)), 37, "Unknown exception"},
        {"dimensions", std::make_exception_ptr(kp::DimConsistentException("Value", 279)), 38, "Unknown exception"},
        {"operator", std::make_exception_ptr(kp::OpMisMatchException("ENode", 1830)), 39, "Unknown exception"},
        {"not scalar", std::make_exception_ptr(kp::ObjNotScalarError("PyInterface", 667)), 40, "Unknown exception"},
        {"not proximable", std::make_exception_ptr(kp::ObjNotProximable("PyInterface", 670)), 41,
         "Unknown exception"},
        {"symmetric argument", std::make_exception_ptr(kp::ElemSymArgNOTSingleError("ENodeConverter", 1)), 42,
         "Unknown exception"},
        {"semidefinite not square", std::make_exception_ptr(kp::PSDNOTSQUARDError("ENodeConverter", 2)), 43,
         "Unknown exception"},
        // The library's other errors fall to the standard-exception handler.
        {"invalid problem", std::make_exception_ptr(kp::AST_INVALID_Error("PyInterface", 663)), 44,
         "Unknown exception"},
        {"out of bounds", std::make_exception_ptr(kp::OUT_BOUNDARY_Exception("Value", 1)), 44, "Unknown exception"},
        {"map lookup", std::make_exception_ptr(std::out_of_range("invalid map<K, T> key")), 44,
         "invalid map<K, T> key"},
        {"empty set", std::make_exception_ptr(std::invalid_argument("maxIDValue: empty set")), 44,
         "maxIDValue: empty set"},
        {"runtime error", std::make_exception_ptr(std::runtime_error("solver not available")), 44,
         "solver not available"},
        {"no standard class", std::make_exception_ptr(NotAStandardError{}), 44,
         "Unknown internal error. Check that the model has an objective and at least one variable."},
        {"plain int", std::make_exception_ptr(3), 44,
         "Unknown internal error. Check that the model has an objective and at least one variable."},
    };
    for (const Case& c : cases) {
        ApiSolution solution;
        // Status and message start at values no row expects, so the checks prove that the call
        // wrote both.
        solution.status = 10;
        const char* message = "Nothing wrong";
        EXPECT_EQ(reportRunFailure(c.error, &solution, &message), c.code) << c.what;
        EXPECT_EQ(solution.status, 8) << c.what;
        // Compares characters, while the last check of the loop compares addresses: an equal text
        // held elsewhere passes here and fails there.
        EXPECT_STREQ(message, c.text) << c.what;
        // The pointer leads into the thread's own text, not into the error.
        EXPECT_EQ(message, kp::threadErrorText().c_str()) << c.what;
    }
}

TEST(RunFailure, AStoppedSolveKeepsItsOwnStatus) {
    struct Case {
        int status;
        const char* text;
    };
    // The row with 6 shows that the status comes from the error, since a fixed 8 would satisfy the
    // second row alone. The returned code is 44 for both.
    const Case cases[] = {{6, "The value callback of user-defined function 'f' returned NaN (SOLVE_NAN_FOUND)"},
                          {8, "The solver stopped on an internal error (SOLVE_EXCEPT_ERROR)"}};
    for (const Case& c : cases) {
        ApiSolution solution;
        solution.status = 10;
        const char* message = "Nothing wrong";
        EXPECT_EQ(reportRunFailure(std::make_exception_ptr(kp::SolveStopped(c.status, c.text)), &solution, &message),
                  44);
        EXPECT_EQ(solution.status, c.status);
        EXPECT_STREQ(message, c.text);
    }
}

TEST(RunFailure, TheUnknownErrorTextIsTheFullSentence) {
    // The count leaves out the terminating zero: 23 characters for the first sentence, then 65
    // with the space before the second.
    EXPECT_EQ(std::strlen(kUnknownInternalError), 88u);
}

TEST(RunFailure, ACatchAllErrorStillAnswersWithoutSolutionOrMessage) {
    // With nowhere to write status or text, the return value is the only result, and it still
    // tells the classes apart.
    EXPECT_EQ(reportRunFailure(std::make_exception_ptr(kp::ObjNotProximable("x", 1)), nullptr, nullptr), 41);
    // An empty exception_ptr must not reach std::rethrow_exception, which requires a non-null one;
    // the expected answer is the general 44.
    EXPECT_EQ(reportRunFailure(nullptr, nullptr, nullptr), 44);
}

TEST(RunFailure, TheTextOutlivesTheErrorAndOnlyTheNextFailureReplacesIt) {
    ApiSolution solution;
    const char* first = nullptr;
    {
        // 200 characters exceed the usual small-string buffer, so the text lives on the heap and a
        // pointer into the error would dangle after this block.
        std::string text(200, 'a');
        reportRunFailure(std::make_exception_ptr(std::runtime_error(text)), &solution, &first);
    }
    // The error object is gone; the text is still there.
    EXPECT_EQ(std::string(first), std::string(200, 'a'));
    const char* second = nullptr;
    // Do not read first after this call: both pointers lead into the same per-thread string, which
    // is overwritten here.
    reportRunFailure(std::make_exception_ptr(std::runtime_error("second")), &solution, &second);
    EXPECT_STREQ(second, "second");
    EXPECT_EQ(kp::threadErrorText(), "second");
}

TEST(RunFailure, AFailureOnAnotherThreadLeavesThisThreadsTextAlone) {
    ApiSolution solution;
    const char* mine = nullptr;
    reportRunFailure(std::make_exception_ptr(std::runtime_error("on the main thread")), &solution, &mine);
    const char* theirs = nullptr;
    std::thread worker([&] {
        ApiSolution other;
        reportRunFailure(std::make_exception_ptr(std::runtime_error("on a worker thread, longer than mine")),
                         &other, &theirs);
        // Checked inside the worker, because the text belongs to that thread and must not be read
        // once it has ended.
        EXPECT_STREQ(theirs, "on a worker thread, longer than mine");
    });
    // Joining first guarantees that the other failure has already been reported when mine is read
    // again.
    worker.join();
    EXPECT_STREQ(mine, "on the main thread");
}

TEST(RunOptimize, AMissingModelOrRecordIsAnErrorNotACrash) {
    ApiSolution solution;
    const char* message = nullptr;
    // The record is passed although the model is null, so the failure can be checked in all three
    // places: code, status and text.
    EXPECT_EQ(runOptimize(nullptr, &solution, nullptr, nullptr, nullptr, nullptr, nullptr, &message), 44);
    EXPECT_EQ(solution.status, 8);
    EXPECT_STREQ(message, "runOptimize: no model or solution");
}

}  // namespace
