/*
 * Builds the printf formats of each log column once and then uses them to write header, rows and
 * cells. formatLogRow passes each value to formatLogCell, which picks a format by column kind,
 * size of the value and mark. Whoever changes width or precision must call rebuildFormats before
 * the next row.
 */
#include "runtime/IterationLog.h"

#include <cctype>
#include <cmath>
#include <string>

#include "runtime/FormatString.h"

std::vector<LogColumnSpec> makeLogColumns(const std::vector<std::string>& names) {
    std::vector<LogColumnSpec> specs;
    specs.reserve(names.size());
    for (const std::string& name : names) specs.push_back(LogColumnSpec{2, 0, name});
    return specs;
}

LogColumn::LogColumn(const std::string& t) : title(t) {
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    rebuildFormats();
}

void LogColumn::rebuildFormats() {
    // Put together from the decimal texts of the width and the precision,
    // as "%%%d.%df" would print them, without a formatted print per text.
    const std::string w = std::string("%").append(std::to_string(width));
    // The marked forms give one character to the '*', so the cell keeps its width: 19 + 1 = 20.
    const std::string m = std::string("%").append(std::to_string(width - 1));
    const std::string p = std::string(".").append(std::to_string(precision));
    fixedFormat = w + p + "f";
    exponentFormat = w + p + "e";
    integerFormat = w + "lld";
    textFormat = w + "s";
    markedFixedFormat = m + p + "f*";
    markedExponentFormat = m + p + "e*";
    markedIntegerFormat = m + "lld*";
}

void LogColumn::append(double value, bool marked) {
    // Pads marks with false if values was filled directly, so the new mark lands at the same index
    // as its value.
    if (marks.size() != values.size()) marks.resize(values.size(), false);
    values.push_back(value);
    marks.push_back(marked);
}

namespace {

// The formats are built by rebuildFormats and hold exactly one conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string applyDouble(const std::string& format, double v) { return formatString(format.c_str(), v); }
std::string applyInteger(const std::string& format, long long v) { return formatString(format.c_str(), v); }
std::string applyText(const std::string& format, const char* v) { return formatString(format.c_str(), v); }
#pragma GCC diagnostic pop

// The nearest integer when v is finite, within 1e-9 of it and not larger in
// magnitude than 1e12 (larger values take the exponent form).
bool nearInteger(double v, long long* out) {
    if (!std::isfinite(v) || std::fabs(v) > 1e12) return false;
    // 2.0000000001 is 1e-10 away from 2 and prints as 2; 2.001 is too far away.
    const double r = std::nearbyint(v);
    if (std::fabs(v - r) > 1e-9) return false;
    *out = static_cast<long long>(r);
    return true;
}

}  // namespace

std::string formatLogCell(const LogColumn& column, double v, bool marked, const std::string& text) {
    if (column.kind == kTextColumn) return applyText(column.textFormat, text.c_str());
    if (column.kind == kIntegerColumn) {
        // llround has no usable result outside the 64-bit range, which ends near 9.22e18, so such
        // values and non-finite ones print as 0.
        long long n = std::isfinite(v) && std::fabs(v) < 9.2e18 ? std::llround(v) : 0;
        return applyInteger(marked ? column.markedIntegerFormat : column.integerFormat, n);
    }
    long long n = 0;
    if (nearInteger(v, &n)) return applyInteger(marked ? column.markedIntegerFormat : column.integerFormat, n);
    const double a = std::fabs(v);
    // Zero was already written as an integer. A NaN fails both comparisons and takes the fixed
    // form.
    if (a < 0.01 || a > 1e12) return applyDouble(marked ? column.markedExponentFormat : column.exponentFormat, v);
    return applyDouble(marked ? column.markedFixedFormat : column.fixedFormat, v);
}

std::string formatLogRow(int64_t iteration, double seconds, const std::vector<LogColumn>& columns,
                         const std::vector<double>& values) {
    // The prefix takes 10 + 2 + 8 + 1 = 21 characters, as does the header's 10 + 1 + 9 + 1, which
    // keeps the titles above their cells.
    std::string row = formatString("%-*d  %8.2f ", 10, static_cast<int>(iteration), seconds);
    for (size_t i = 0; i < columns.size(); ++i) {
        // A column without a value gets NaN rather than a read past the end.
        const double v = i < values.size() ? values[i] : NAN;
        row += formatLogCell(columns[i], v);
        row += ' ';
    }
    return row;
}

std::string formatLogHeader(const std::vector<LogColumn>& columns) {
    std::string line = formatString("%-*s %9s ", 10, "Iter", "Time(s)");
    for (const LogColumn& column : columns) {
        line += formatString("%*s", column.width, column.title.c_str());
        line += ' ';
    }
    return line;
}
