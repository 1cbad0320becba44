// One instance of the solver suite: a QP in the neutral form
//     minimise ½ xᵀPx + qᵀx   subject to   l ≤ Ax ≤ u,
// with x the concatenation of named variable blocks.  P couples no two
// blocks, and the rows of A come in groups of one kind each (equalities,
// upper bounds, lower bounds, or both), so the same data builds a zorv model
// through the exported interface and is written out for other solvers.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace suite {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A sparse matrix as (row, column, value) triplets, one entry per position.
struct Triplets {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<int32_t> r, c;
    std::vector<double> v;

    void add(int32_t i, int32_t j, double x) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(x);
    }
    size_t nnz() const { return v.size(); }
    // y += this * x.
    void multiplyAdd(const std::vector<double>& x, std::vector<double>& y) const;
};

struct Block {
    std::string name;
    int32_t size = 0;
    int32_t offset = 0;  // first column of the block in x
};

// How the rows of a group are bounded: every row alike.
enum class RowKind { Equal, Upper, Lower, Range };

struct RowGroup {
    std::string name;
    Triplets a;               // rows x (all columns)
    std::vector<double> l, u; // -kInf / kInf where a side is open
    RowKind kind = RowKind::Upper;
    int32_t boundOf = -1;     // >= 0: a is the identity on that block
};

struct Instance {
    std::string family;
    int32_t size = 0;
    uint64_t seed = 0;
    std::vector<Block> blocks;
    Triplets p;               // n x n, both triangles stored
    std::vector<double> q;
    std::vector<RowGroup> groups;

    std::string name() const { return family + "_" + std::to_string(size); }
    int32_t numVars() const { return p.cols; }
    int32_t numRows() const;
    size_t nnz() const;  // entries of P and A together

    // The blocks get their offsets and P, q their extent.
    int32_t addBlock(const std::string& name, int32_t size);
    // A group of rows over all columns; its matrix starts empty.
    RowGroup& addGroup(const std::string& name, int32_t rows, RowKind kind);
    // Rows l ≤ x_block ≤ u on one block (the identity matrix).
    void addBounds(const std::string& name, int32_t block, double lo, double hi);

    // The stacked rows: A and its bounds.
    Triplets stackedA() const;
    std::vector<double> stackedL() const;
    std::vector<double> stackedU() const;

    // ½ xᵀPx + qᵀx.
    double objective(const std::vector<double>& x) const;
    // The largest amount by which a row leaves [l, u] at x (0 when none).
    double maxViolation(const std::vector<double>& x) const;
};

}  // namespace suite
