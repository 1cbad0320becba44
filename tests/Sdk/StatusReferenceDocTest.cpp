// docs/status-codes.md and the status list in zorv.h, checked against the
// library's own names: the solve statuses (solveStatusName) and the error
// codes (zorv_explain_err).  The meanings live in the tables below; the
// names come from the code, so a renamed or added status or code fails here
// until the documents say so too.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "Sdk/zorv.h"
#include "runtime/SolveStatus.h"
#include "tests/support/GeneratedDoc.h"

namespace {

// The meanings of the solve statuses and error codes are kept here as two tables, and
// renderStatusDoc joins them with the names the library returns to build the text of
// docs/status-codes.md. One test checks that the tables cover the library's numbers without gaps,
// one compares the rendered text with the committed document, and one reads the status list out of
// the header. A new status therefore needs a row here, a line in zorv.h and a rewritten document.
struct StatusNote {
    int status;
    // Printed as it stands into a cell of a Markdown table, so a vertical bar or a line break in
    // the text would break the row.
    const char* meaning;
    const char* readable;  // what the model answers after a solve that ended so
};

// Rows stand in the order of their numbers, since the coverage test expects row s to hold status
// s. Long texts are adjacent literals that the compiler joins, so the comma between meaning and
// readable matters: without it the two become one text and readable is left null.
const StatusNote kStatusNotes[] = {
    {0, "no verdict: the value a solve record starts from; a finished solve does not report it", "-"},
    {1, "solved: the residuals met the tolerances",
     "everything: the variable values, \"objval\", \"dualobjval\", the gaps, \"solvertime\""},
    {2, "infeasible: the constraints admit no point (found by presolve or by the solver's infeasibility rule)",
     "\"status\", \"numiters\"; the variable values read as zeros: not a solution"},
    {3, "unbounded: the objective decreases without bound (reported only when certain, see the README's limits)",
     "\"status\", \"numiters\"; the variable values are the last iterate (zeros when presolve decided), "
     "\"objval\" is no value of the problem: -1e30 for a minimisation, +1e30 for a maximisation (-infinity and "
     "+infinity when presolve decided)"},
    {4, "iteration limit (\"zorv_max_iteration\") reached before the tolerances were met",
     "everything, for the last iterate: check \"primalgap\" and \"dualgap\""},
    {5, "time limit (\"solver_max_time_limit\") reached before the tolerances were met",
     "everything, for the last iterate: check \"primalgap\" and \"dualgap\"; when the time ran out before "
     "the solver had a point, the variable values give 25 `NO_SOLUTION`"},
    {6, "a NaN or an infinity reached the iteration (a user function's value, say): zorv_optimize returns 36 "
        "`OPTIMIZER_ERROR` and its message says where",
     "\"status\", \"numiters\"; the variable values and \"objval\" give 25 `NO_SOLUTION`"},
    {7, "the model could not be brought into the solver's form (nothing was iterated)",
     "\"status\", \"numiters\"; the variable values read as zeros: not a solution"},
    {8, "the solve was ended by an error, a model the solver refuses among them: zorv_optimize returns 36 "
        "`OPTIMIZER_ERROR` and its message says why",
     "\"status\", \"numiters\", the gaps; the variable values and \"objval\" give 25 `NO_SOLUTION`"},
    {9, "the iterates diverged, or the last point lies outside an objective term's domain: no solution",
     "\"status\", \"numiters\"; the variable values read as zeros: not a solution"},
    {10, "no solver ran on the problem", "\"status\", \"numiters\""},
};

// Unlike a status, a code needs no note on what can be read afterwards, so its table has one
// column less.
struct CodeNote {
    int code;
    const char* meaning;
};

// Row c must hold code c, as with the statuses. The names are not repeated here because they come
// from zorv_explain_err, but the status notes and the introduction below spell out NO_SOLUTION and
// OPTIMIZER_ERROR with their numbers. Renaming one of those codes means editing these texts by
// hand too.
const CodeNote kCodeNotes[] = {
    {0, "success"},
    {1, "internal error, or a null or out-of-range argument the export names"},
    {2, "a name that is empty, null, or holds a control or white-space character"},
    {3, "a negative extent or dimension count"},
    {4, "no slice row at that index"},
    {5, "a slice that does not apply to the shape"},
    {6, "an operand count that does not fit the function or operator"},
    {7, "an operand kind outside 0..6, or an argument of the wrong kind"},
    {8, "no user-defined function with that id"},
    {9, "no sparse constant at that index"},
    {10, "no dense constant at that index"},
    {11, "no parameter at that index or of that name"},
    {12, "the name is taken"},
    {13, "no variable at that index"},
    {14, "no expression at that index"},
    {15, "no built-in function with that id"},
    {16, "no constraint at that index (or range)"},
    {17, "an element index outside the tensor, or given twice"},
    {18, "shapes that do not fit"},
    {19, "a declared attribute (nonneg, symmetric, ...) does not hold"},
    {20, "the expression's degree is above what the place allows"},
    {21, "no option of that name or index"},
    {22, "an option value outside its bounds"},
    {23, "the option can not be set"},
    {24, "the model has no objective"},
    {25, "no solution is cached (no solve yet, or the solve left no values)"},
    {26, "no solve attribute of that name"},
    {27, "the tensor is stored the other way (dense / sparse)"},
    {28, "a value outside a function's domain, or a zero divisor"},
    {29, "a parameter the model uses has no binding in the problem context (not an unbounded problem)"},
    {30, "an operator code that is not one"},
    {31, "the model file ends early (or is empty)"},
    {32, "a malformed line or field in a model file, or one that can not be written"},
    {33, "the model file can not be opened, read or written"},
    {34, "a model file line names a user-defined function"},
    {35, "a malformed dims list in a model file"},
    {36, "the solve failed: see the message of zorv_optimize and the \"status\" attribute"},
};

// The result is compared with the committed document as a whole string, so a changed space or line
// break here also calls for rewriting that document.
std::string renderStatusDoc() {
    std::ostringstream out;
    // The status numbers in this introduction are plain text and do not follow the tables. If a
    // status changes what zorv_optimize returns or what can be read afterwards, this passage has
    // to change along with its note.
    out << "# Solve statuses and error codes\n\n"
           "<!-- Generated by the test StatusReferenceDoc.MatchesTheCode\n"
           "     (tests/Sdk/StatusReferenceDocTest.cpp) from the library's status and\n"
           "     error names; rewrite it with ZORV_UPDATE_DOCS=1. -->\n\n"
           "## Solve statuses\n\n"
           "A solve (`zorv_optimize`) records how it ended in the int attribute\n"
           "\"status\" (`zorv_get_int_attr`); \"numiters\" holds its iteration count.\n"
           "Both are readable after every solve that ran, also when `zorv_optimize`\n"
           "returned 36 `OPTIMIZER_ERROR`; before the first solve they give 25\n"
           "`NO_SOLUTION`.  `zorv_optimize` returns 0 for every status but 6 and 8, so read\n"
           "\"status\" before using the values: the variable values\n"
           "(`zorv_get_var_solution`) and \"objval\" are the solver's result after\n"
           "statuses 1, 4 and 5 only (4 and 5: the last iterate).  docs/attributes.md\n"
           "says what every attribute holds after each status, and docs/options.md what\n"
           "status 1 guarantees.\n\n"
           "| status | name | meaning | readable afterwards |\n"
           "|---:|---|---|---|\n";
    for (const StatusNote& n : kStatusNotes)
        out << "| " << n.status << " | `" << kp::solveStatusName(n.status) << "` | " << n.meaning << " | "
            << n.readable << " |\n";
    // The leading line break leaves a blank line after the last status row, which ends the
    // Markdown table before the heading.
    out << "\n## Error codes\n\n"
           "Every export returns one of these codes unless its comment in `zorv.h`\n"
           "says otherwise; `zorv_explain_err(code)` gives the name and\n"
           "`zorv_error_code(name)` the code.  `zorv.h` names them `ZORV_<name>`.\n\n"
           "| code | name | meaning |\n"
           "|---:|---|---|\n";
    for (const CodeNote& n : kCodeNotes)
        out << "| " << n.code << " | `" << zorv_explain_err(n.code) << "` | " << n.meaning << " |\n";
    return out.str();
}

// The table sizes set the range: each number below the size must have a name, and the number just
// past the end must have none. This relies on both name functions returning an empty string for a
// number they do not know.
TEST(StatusReferenceDoc, CoversEveryStatusAndCode) {
    // One note per status and per code, in order, and none beyond the last
    // name the library knows.
    const int statuses = static_cast<int>(std::size(kStatusNotes));
    for (int s = 0; s < statuses; ++s) {
        EXPECT_EQ(kStatusNotes[s].status, s);
        EXPECT_STRNE(kp::solveStatusName(s), "") << s;
    }
    // With notes for 0 to 10 this asks for the name of 11. Once the library names a status 11 the
    // answer is no longer empty, and the test fails until a note is added.
    EXPECT_STREQ(kp::solveStatusName(statuses), "") << "a status without a note";
    const int codes = static_cast<int>(std::size(kCodeNotes));
    for (int c = 0; c < codes; ++c) {
        EXPECT_EQ(kCodeNotes[c].code, c);
        EXPECT_STRNE(zorv_explain_err(c), "") << c;
    }
    // The same probe for the codes: the notes end at 36, so 37 must have no name.
    EXPECT_STREQ(zorv_explain_err(codes), "") << "an error code without a note";
}

TEST(StatusReferenceDoc, MatchesTheCode) {
    const std::string rendered = renderStatusDoc();
    const std::string committed = docs::committedText("status-codes.md", rendered);
    // The strings may be long, so the message points to the first place where they differ.
    EXPECT_EQ(rendered, committed) << docs::firstDifference(rendered, committed);
}

// zorv.h lists the statuses beside zorv_get_int_attr, one " * <n> <name>"
// line each: the same names, in order.
TEST(StatusReferenceDoc, HeaderListsTheStatuses) {
    // Kept in a named variable because the regex iterators below point into this string and must
    // not outlive it.
    const std::string header = docs::readFile(std::string(ZORV_TEST_DATA_DIR) + "/../../Sdk/zorv.h");
    // Matches a star, spaces, a number, one space and a name starting with SOLVE_, followed by
    // another space. A name that ends its line or contains a digit is not matched, so new header
    // lines must keep this form.
    const std::regex line(R"( \* +(\d+) (SOLVE_[A-Z_]+) )");
    // Serves both as the number the next match must carry and as the count of matches. If the
    // header left out status 3, the fourth match would read 4 while 3 is expected.
    int expected = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), line), end; it != end; ++it, ++expected) {
        EXPECT_EQ(std::stoi((*it)[1]), expected);
        EXPECT_EQ((*it)[2].str(), kp::solveStatusName(expected));
    }
    // The loop checks only the lines it finds, so a list that stops early, or one the pattern does
    // not match at all, shows up only in this count.
    EXPECT_EQ(expected, static_cast<int>(std::size(kStatusNotes)));
}

}  // namespace
