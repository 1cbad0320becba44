// The columns of the solver's iteration log and the formatting of its rows.
//
// A log row reads: the iteration count left-aligned in 10 characters, two
// blanks, the seconds as %8.2f, a blank, then one cell per column followed
// by a blank.  A number cell is written as an integer when it lies within
// 1e-9 of one (and |v| <= 1e12), in exponent form when |v| < 0.01 or
// |v| > 1e12 (or it is infinite), else in fixed form; a marked entry uses
// the marked forms, one character narrower and followed by '*'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What makeLogColumns produces for one metric name.
struct LogColumnSpec {
    int32_t precision = 2;
    int32_t extra = 0;
    std::string title;
};

// One spec {2, 0, name} per name, in order.
std::vector<LogColumnSpec> makeLogColumns(const std::vector<std::string>& names);

enum LogColumnKind : int32_t { kNumberColumn = 0, kIntegerColumn = 1, kTextColumn = 2 };

struct LogColumn {
    // The title upper-cased; width 20, precision 2, formats built.
    explicit LogColumn(const std::string& title);

    // Rebuilds every format from width and precision.
    void rebuildFormats();
    // Appends one recorded value (values and marks stay parallel).
    void append(double value, bool marked = false);

    std::string title;
    int32_t kind = kNumberColumn;
    int32_t extra = 0;
    int32_t width = 20;
    int32_t precision = 2;
    std::string fixedFormat;           // %20.2f
    std::string exponentFormat;        // %20.2e
    std::string integerFormat;         // %20lld
    std::string textFormat;            // %20s
    std::string markedFixedFormat;     // %19.2f*
    std::string markedExponentFormat;  // %19.2e*
    std::string markedIntegerFormat;   // %19lld*
    std::vector<double> values;
    std::vector<bool> marks;  // parallel to values; a missing mark is false
    std::vector<std::string> textValues;
};

// One cell of a column (without the blank that follows it).
std::string formatLogCell(const LogColumn& column, double value, bool marked = false,
                          const std::string& text = std::string());

// A whole row: iteration count, seconds and one value per column.
std::string formatLogRow(int64_t iteration, double seconds, const std::vector<LogColumn>& columns,
                         const std::vector<double>& values);

// The header line (without line end): "Iter", "Time(s)" and the titles.
std::string formatLogHeader(const std::vector<LogColumn>& columns);
