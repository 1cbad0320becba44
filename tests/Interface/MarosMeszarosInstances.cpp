/*
 * Builds quadratic programs as suite instances, either from a text file or from a formula. Loading
 * reads one stream strictly in sequence, so each count in the header decides where the next
 * section begins. The rows are then sorted by their bounds into equal, lower and upper groups, and
 * the trailing identity rows become separate groups of variable bounds. The generated problem
 * fills the same structure directly, with its constant term kept beside the instance in both
 * cases.
 */
#include "tests/Interface/MarosMeszarosInstances.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef ZORV_TEST_DATA_DIR
// This default is a relative path, so it is resolved against the directory the tests run in. A
// build can define the macro to point elsewhere.
#define ZORV_TEST_DATA_DIR "tests/data"
#endif

namespace mm {

namespace {

// One matrix entry with zero-based row and column, as the indices are used without a shift.
struct Entry {
    int32_t i, j;
    double v;
};

// Reads a word first because stream extraction into a double does not accept "inf". Finite numbers
// are then converted from the word.
double readValue(std::istream& in) {
    std::string word;
    if (!(in >> word)) throw std::runtime_error("maros_meszaros: the file ends early");
    if (word == "inf") return suite::kInf;
    if (word == "-inf") return -suite::kInf;
    return std::stod(word);
}

std::vector<Entry> readEntries(std::istream& in, std::size_t count) {
    std::vector<Entry> out(count);
    for (Entry& e : out)
        if (!(in >> e.i >> e.j >> e.v)) throw std::runtime_error("maros_meszaros: a matrix entry is malformed");
    return out;
}

// One group over the rows `rows` of A (renumbered in order), bounded by
// l and u of those rows.
void addRows(suite::Instance& in, const std::string& name, suite::RowKind kind, const std::vector<int32_t>& rows,
             const std::vector<std::vector<Entry>>& byRow, const std::vector<double>& l,
             const std::vector<double>& u) {
    // A kind without rows adds no group, so the instance holds no empty ones.
    if (rows.empty()) return;
    suite::RowGroup& g = in.addGroup(name, static_cast<int32_t>(rows.size()), kind);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Row k of the group is row r of A: for rows {2, 5}, row 5 becomes row 1 of the group.
        // Column numbers stay as they are.
        const auto r = static_cast<std::size_t>(rows[k]);
        for (const Entry& e : byRow[r]) g.a.add(static_cast<int32_t>(k), e.j, e.v);
        g.l[k] = l[r];
        g.u[k] = u[r];
    }
}

// The variable bounds: one group each side that has a finite entry.
void addBounds(suite::Instance& in, int32_t n, const std::vector<double>& lo, const std::vector<double>& hi) {
    const auto finite = [](const std::vector<double>& v) {
        for (double e : v)
            if (std::isfinite(e)) return true;
        return false;
    };
    // The group covers all n variables even if only some are bounded, so row i always belongs to
    // variable i and open entries keep their infinite bound.
    const auto group = [&](const char* name, suite::RowKind kind, const std::vector<double>& side) {
        suite::RowGroup& g = in.addGroup(name, n, kind);
        g.boundOf = 0;
        for (int32_t i = 0; i < n; ++i) g.a.add(i, i, 1.0);
        (kind == suite::RowKind::Lower ? g.l : g.u) = side;
    };
    if (finite(lo)) group("lower", suite::RowKind::Lower, lo);
    if (finite(hi)) group("upper", suite::RowKind::Upper, hi);
}

}  // namespace

Problem load(const std::string& name) {
    const std::string path = std::string(ZORV_TEST_DATA_DIR) + "/maros_meszaros/" + name + ".txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("maros_meszaros: cannot open " + path);
    int32_t n = 0, m = 0;
    std::size_t nnzP = 0, nnzA = 0;
    Problem out;
    if (!(in >> n >> m >> nnzP >> nnzA >> out.offset)) throw std::runtime_error("maros_meszaros: bad header");
    suite::Instance& inst = out.instance;
    inst.family = name;
    // The block is added before q is filled, since nothing else here gives q its size.
    inst.addBlock("x", n);
    for (const Entry& e : readEntries(in, nnzP)) inst.p.add(e.i, e.j, e.v);
    for (int32_t j = 0; j < n; ++j) inst.q[static_cast<std::size_t>(j)] = readValue(in);
    // Entries are gathered by row so that a row can be copied into one or two groups later. The
    // checked access rejects a row number outside 0 to m - 1.
    std::vector<std::vector<Entry>> byRow(static_cast<std::size_t>(m));
    for (const Entry& e : readEntries(in, nnzA)) byRow.at(static_cast<std::size_t>(e.i)).push_back(e);
    std::vector<double> l(static_cast<std::size_t>(m)), u(static_cast<std::size_t>(m));
    for (double& v : l) v = readValue(in);
    for (double& v : u) v = readValue(in);
    // With m = 5 and n = 2, rows 0 to 2 are constraints and rows 3 and 4 are variable bounds. The
    // entries read for those last rows are not used, as the bound groups write their own identity.
    const int32_t rows = m - n;
    std::vector<int32_t> equal, lower, upper;
    for (int32_t r = 0; r < rows; ++r) {
        const auto k = static_cast<std::size_t>(r);
        if (l[k] == u[k]) {
            equal.push_back(r);
            continue;
        }
        // The two tests are independent: 1 ≤ ax ≤ 3 enters both lists, while a row open on both
        // sides enters neither and is dropped.
        if (std::isfinite(l[k])) lower.push_back(r);
        if (std::isfinite(u[k])) upper.push_back(r);
    }
    addRows(inst, "equal", suite::RowKind::Equal, equal, byRow, l, u);
    addRows(inst, "lower", suite::RowKind::Lower, lower, byRow, l, u);
    addRows(inst, "upper", suite::RowKind::Upper, upper, byRow, l, u);
    addBounds(inst, n, std::vector<double>(l.begin() + rows, l.end()), std::vector<double>(u.begin() + rows, u.end()));
    return out;
}

Problem liswet4() {
    constexpr int32_t n = 10002;
    Problem out;
    suite::Instance& inst = out.instance;
    inst.family = "LISWET4";
    inst.addBlock("x", n);
    for (int32_t i = 0; i < n; ++i) {
        // i counts from zero here, so t runs from 0 to 1 and the sine takes i + 1.
        const double t = static_cast<double>(i) / (n - 1);
        char text[32];
        // Printing and parsing again does the rounding to six digits: the first value, 0.1 ·
        // sin(1), becomes 0.0841471. Both q and the offset use the rounded d, so they stay
        // consistent.
        std::snprintf(text, sizeof text, "%.6g", t * t * t + 0.1 * std::sin(static_cast<double>(i + 1)));
        const double d = std::stod(text);
        inst.p.add(i, i, 1.0);
        inst.q[static_cast<std::size_t>(i)] = -d;
        out.offset += 0.5 * d * d;
    }
    // Each row spans three neighbouring variables, hence n - 2 rows; the last one reaches variable
    // n - 1.
    suite::RowGroup& g = inst.addGroup("lower", n - 2, suite::RowKind::Lower);
    for (int32_t i = 0; i < n - 2; ++i) {
        g.a.add(i, i, 1.0);
        g.a.add(i, i + 1, -2.0);
        g.a.add(i, i + 2, 1.0);
        g.l[static_cast<std::size_t>(i)] = 0.0;
    }
    return out;
}

}  // namespace mm
