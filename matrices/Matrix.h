// trelm::Matrix: the abstract base of the matrix value classes.
//
// A matrix is a constant leaf kp::Value (id, key, shape, flags, printing,
// element reads) that offers one fixed set of virtual operations: the slots
// below, from clone() to scaleCols().  Operator folding, linear forms,
// proximal functions, presolve and the linear-system solvers multiply,
// export, scale, stack and convert matrices through these slots only, plus
// the kind code and the structure tag; they never need the concrete class.
//
// Conventions of every slot:
//  - A is the matrix, m = rows, n = cols; element (i, j) is row i, column j,
//    0-based; storage is column-major (element (i, j) at i + j * m).
//  - "Nonzero" means unequal to 0.0: a NaN counts as nonzero, -0.0 does not.
//  - Slots trust their arguments: indices in range, vectors long enough.
//
// Ids: the constructor draws one id from kp::valueIdCounter; a copy keeps its
// source's id, hence its value key.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "CAS/Value.h"

namespace trelm {

class DenseData;
class Matrix;
using MatrixPtr = std::shared_ptr<Matrix>;

// Kind code of the concrete class of a matrix.  Code that dispatches on the
// kind treats kDenseKind as a trelm::DenseData and kCSCKind as a
// trelm::sparse::CSCData.
enum MatrixKind : int {
    kZeroMatKind = 0,         // trelm::ZeroMat
    kConsVecKind = 1,         // trelm::ConsVec
    kScaleMatrixKind = 2,     // trelm::ScaleMatrix
    kOneValueKind = 3,        // trelm::OneValueMatrix
    kRowPermutationKind = 4,  // trelm::RowPermutationMatrix
    kDiagKind = 5,            // trelm::DiagMatrix
    kDenseKind = 6,           // trelm::Dense / trelm::DenseMat, both precisions
    kCOOKind = 7,             // trelm::sparse::COO<double>
    kCSCKind = 8              // trelm::sparse::CSC / VecCSC, both precisions
};

// Structure tags: which triangle of a square symmetric matrix holds data.
// 0 is a general matrix (every stored element counts).  The lower set
// {1, 3, 4, 6, 8} keeps element (i, j) with i >= j, the upper set
// {2, 5, 7, 9} element (i, j) with i <= j; every other value is general.
// Constructors give 0; dense Gram products give 8 or 9.  The same integers,
// passed as arguments (toCSC, gramAtA, gramAAt), name the triangle wanted.
inline constexpr int kGeneralTag = 0;
inline constexpr int kLowerTag = 1;
inline constexpr int kUpperTag = 2;
inline constexpr int kLowerGramTag = 8;
inline constexpr int kUpperGramTag = 9;

bool isLowerTag(int tag);
bool isUpperTag(int tag);

// The stored elements of a matrix; entry k is (rows[k], cols[k], values[k]).
// Note the member order: values, cols, rows.
struct MatrixTriplets {
    std::vector<double> values;
    std::vector<int> cols;
    std::vector<int> rows;
};

// The single element of one row of a row-permutation-like matrix.
struct RowEntry {
    int col;
    double value;
};

// Interface of matrices with at most one element per row (scaled identity,
// diagonal, row permutation).
class RowPermutationAble {
public:
    virtual ~RowPermutationAble();
    virtual RowEntry rowEntry(int i) const = 0;
};

class Matrix : public kp::Value {
public:
    ~Matrix() override;

    // ---- kp::Value slots, as every matrix answers them ----

    // id << 10, type code 0 when the matrix is 1 x 1, else 1.  No matrix
    // class changes it.
    kp::valueKey key() const final;
    bool hasVar() const override;    // false
    bool hasParam() const override;  // false
    void simplify() override;        // nothing
    // Constant, and every element read through at() equals 0.0.
    bool isZero() const override;
    bool isScalar() const override;  // false
    std::vector<kp::ValuePtr> children() const override;          // empty
    bool leafEquals(const kp::ValuePtr& other) const override;    // false
    double at(int row, int col) const override;                   // 0.0
    bool isDimConsistent() const override;                        // true
    void set(int row, int col, double v) override;                // nothing

    // ---- the matrix contract ----

    // Deep copy of the same class and elements.  Dense, CSC, COO, zero,
    // constant-vector and row-permutation matrices copy-construct it (same id
    // and tag); scaled-identity, diagonal and one-value matrices rebuild it
    // (new id, tag 0).
    virtual MatrixPtr clone() const = 0;
    // (m * n) x 1 column of every element: (i, j) goes to i + j * m when
    // columnMajor, else to i * n + j.
    virtual MatrixPtr vectorize(bool columnMajor) const = 0;
    // Appends (never clears) one (row, col, value) per stored element.  Dense
    // classes append only the nonzero elements of the triangle of their own
    // tag; the others append every stored entry, explicit zeros included.
    virtual void appendTriplets(std::vector<int>& rows, std::vector<int>& cols,
                                std::vector<double>& values) const = 0;
    // Replaces the vectors by the compressed-sparse-column form: n + 1 column
    // starts (first 0), rows ascending within a column, restricted to the
    // triangle the tag names.
    virtual void toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                       std::vector<double>& values, int tag) const = 0;
    // Grow rows / cols to r / c when larger (through setRows / setCols);
    // never shrink.
    virtual void growRows(int r) = 0;
    virtual void growCols(int c) = 0;
    // Every stored element times s, in place.
    virtual void scale(double s) = 0;
    // Structural invertibility; false here.
    virtual bool isInvertible() const;
    // Nonzero count as the class counts it (values or stored entries).
    virtual std::int64_t nnz() const = 0;
    // No row holds two nonzeros.
    virtual bool atMostOneNonzeroPerRow() const = 0;
    virtual int rowNnz(int i) const = 0;
    virtual int colNnz(int j) const = 0;
    // B := a * A + b * B, B dense of either precision (at least A's shape).
    virtual void addToDense(double a, double b, DenseData& B) const = 0;
    // y[0..m) := b * y + a * A[:, j]; y[0..n) := b * y + a * A[i, :].
    virtual void axpyCol(int j, double a, double b, double* y) const = 0;
    virtual void axpyRow(int i, double a, double b, double* y) const = 0;
    // y[0..m) := a * A * x + b * y.  yReady false: y is first scaled by b
    // (zero-filled unread when b is 0, untouched when b is 1).  yReady true
    // says y already holds its start value; CSC, COO (and the transposed
    // row-permutation products) then only add a * A * x.
    virtual void multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const = 0;
    virtual void multiplyDouble(const double* x, double a, double b, double* y,
                                bool yReady) const = 0;
    // y[0..n) := a * A^T * x + b * y, same rules.
    virtual void multiplyTransFloat(const float* x, float a, float b, float* y,
                                    bool yReady) const = 0;
    virtual void multiplyTransDouble(const double* x, double a, double b, double* y,
                                     bool yReady) const = 0;
    // New n x n matrix A^T * A (m x m A * A^T); the tag asks for the lower
    // triangle, the upper triangle or the whole; only dense results record
    // the triangle (8 lower, 9 upper).
    virtual MatrixPtr gramAtA(int tag) const = 0;
    virtual MatrixPtr gramAAt(int tag) const = 0;
    // A[i, j] := (s * v[i]) * A[i, j]  /  (s * v[j]) * A[i, j]; nothing here.
    virtual void scaleRows(double s, const double* v);
    virtual void scaleCols(double s, const double* v);

    // Printing: with a short-form mode the value dump ("Value@<id>[r * c]"),
    // otherwise the element table of printValue.
    std::ostream& dump(std::ostream& os, const kp::DumpOptions* mode) const override;

    // The stored elements as one record (appendTriplets on empty vectors).
    MatrixTriplets toTriplets() const;

    int kind() const { return kind_; }
    int structureTag() const { return structureTag_; }
    void setStructureTag(int tag) { structureTag_ = tag; }

protected:
    // A new id; shape 1 x 1; valid, constant and writable; depth 1, leaf
    // count 1; the given kind; tag 0.  Derived constructors then set the
    // shape through setRows / setCols.
    explicit Matrix(int kind);
    // Keeps the id (hence the key), shape, flags, kind and tag.
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other);

private:
    int kind_;
    int structureTag_ = kGeneralTag;
};

}  // namespace trelm
