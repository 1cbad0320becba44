// kp::LinTerm: one term of a linear form.
//
// A term stands for  coef * (L leftOp x) rightOp R : a scalar coefficient,
// a decision variable block x, and optional constant operands L (left) and
// R (right) with their operations (TermOp codes).  An absent operand is left
// out; a term without variable stands for coef * L, or coef alone.
//
// Kinds (kind()), decided in this order:
//   0  no variable                              coef * L, coef
//   2  variable, R present, no L                coef * x rightOp R
//   3  variable, L and R present                coef * L * x * R
//   1  variable, no R, no L or leftOp 0         coef * x, coef * L * x
//   4  variable, no R, L with leftOp 1          coef * (L .* x)
//   5  variable, no R, L with another leftOp    coef * <L, x>
// Terms of a form sort by kind; constants first within a kind; then by
// variable (Var::operator<).
//
// Operands are shared, never deep-copied; copying a term shares them and
// copies the variable (cloning its view).  Constructors fold an operand that
// is 1 x 1 and constant into the coefficient.  Malformed terms are not
// rejected on construction; callers test isWellFormed() where they need to.
#pragma once

#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/MatrixShape.h"
#include "CAS/Memory.h"
#include "CAS/Value.h"
#include "CAS/storage/Var.h"
#include "CAS/storage/VarIndexMap.h"

namespace kp {

class Linear;
struct LinearCoefTable;

// Values of the variables at a point: one number per one-element block, the
// element values of every other block.
using ScalarValueMap = std::unordered_map<Memory, double>;
using VectorValueMap = std::unordered_map<Memory, std::vector<double>>;

// Operations between an operand and the variable.
enum TermOp : int {
    kTermMatrixProduct = 0,  // "*"
    kTermDotProduct = 1,     // ".*", element-wise with broadcasting
    kTermInnerProduct = 2    // "<a , b>": sum of the element-wise products, 1 x 1
};

class LinTerm : public DumpAble {
public:
    // The empty term: coefficient 0, no operands, operations 0, no variable.
    LinTerm();
    LinTerm(const LinTerm& other);
    LinTerm(LinTerm&& other) noexcept;
    LinTerm& operator=(const LinTerm& other);
    LinTerm& operator=(LinTerm&& other) noexcept;
    ~LinTerm() override;

    // 1 * x.
    explicit LinTerm(Var x);
    // c * x (a zero c stays on the variable; see scaledVar).
    LinTerm(double c, Var x);
    // Variable-less c * v; a 1 x 1 constant v gives c * v(0,0) alone.
    LinTerm(double c, ValuePtr v);
    // Variable-less v, or v(0,0) alone for a 1 x 1 constant v.
    explicit LinTerm(ValuePtr v);
    // c * L * x; a 1 x 1 constant L is folded into the coefficient.
    LinTerm(double c, ValuePtr L, Var x);
    LinTerm(ValuePtr L, Var x);
    // Every part given; each 1 x 1 constant operand is folded into the
    // coefficient, dropped, and its operation set to 0.
    LinTerm(double c, ValuePtr L, int leftOp, Var x, int rightOp, ValuePtr R);

    // c * x, or the empty term when c == 0.
    static LinTerm scaledVar(double c, const Var& x);

    // The variable's view exists and its block key has a variable type code
    // (4-7) and an id.
    bool hasVar() const;
    int kind() const;

    // Logical shape of the variable (1 x 1 without variable).
    int varRows() const;
    int varCols() const;
    // Shape of the term's result; an inner product gives 1 x 1.
    MatrixShape shape() const;
    int rows() const { return shape().rows; }
    int cols() const { return shape().cols; }

    // Valid, dimension-consistent operands that are not 1 x 1, an allowed
    // combination of operands and operations, a valid variable (or no right
    // operand without one), and compatible shapes.
    bool isWellFormed() const;
    // Well formed, no right operand, leftOp 0.
    bool isPlainProduct() const;
    // False only for leftOp 1 with a result of more than one column.
    bool isColumnSeparable() const;
    // One result column, a variable viewing its whole block, no right
    // operand, leftOp 0.
    bool isWholeColumnProduct() const;
    // coef * L(0,0) with a left operand, else coef.
    double scalarCoef() const;
    // The coefficient as a value: a checked scalar without L; L itself when
    // coef is exactly 1; else a new coef * L node, which must be valid and
    // dimension-consistent (else kp::DimConsistentException, "Value:279").
    ValuePtr coefficientValue() const;
    // The block of the variable, or the default block when the term has no
    // variable.
    const Memory& memory() const;

    // Sort order of the terms of a form (strict weak order).
    bool operator<(const LinTerm& other) const;

    // In place: a coefficient of exactly 0 stays as it is; otherwise s != 0
    // (NaN included) scales the coefficient, and s == 0 sets it to 0 and
    // drops the left operand (the right operand stays).
    void scale(double s);

    // ---- term algebra (in place) ----

    // The canonical form every simplification applies: zero coefficients
    // drop the operands, constant 1 x 1 operands fold into the coefficient,
    // x .* R and <x, R> move R to the left, a 1 x 1 x * R becomes R^T x^T,
    // operands become concrete matrices, a uniform L .* x folds L into the
    // coefficient, a column variable repeating one storage element becomes
    // ones * that element, and L .* x on a 1 x 1 view becomes L * x.
    void canonicalize();
    // v * term (op 0) or v .* term (op 1).  A left operand and another op
    // raise kp::OpMisMatchException ("CAS/Linear", 1421).
    void multiplyByValue(ValuePtr v, int op);
    // term * v (op 0) or term .* v (op 1).  A v with a variable raises
    // kp::OpMisMatchException ("CAS/Linear", 1327), mismatched inner
    // dimensions of a product likewise (1337).
    void applyOnRight(int op, ValuePtr v);
    // Puts x into a term without variable and without right operand (else
    // kp::OpMisMatchException, "CAS/Linear", 1364).
    void setVariable(int op, const Var& x);
    // term op g; at most one of the two may carry a variable.
    void multiplyByTerm(int op, const LinTerm& g);
    // (L x R)^T = R^T x^T L^T; without variable the operands are transposed
    // in place.
    void transpose();
    // Adds the like term o (same kind, equal variables, never both
    // operands) into this one; returns whether it did.  c x + L' x merges to
    // (c' L' + c I) x only when L' is square of x's rows (and x R + c' x to
    // x (c R + c' I) only when R is square of x's cols); such pairs of other
    // shapes are not mergeable and are left as they are.
    bool mergeWith(const LinTerm& o);

    // ---- slicing (the term is not changed) ----

    // The term of column j / row i of the result.  Operands are cut with
    // the checked sub-range factories, variables with Var::colAt / rowAt
    // (an index outside the view raises std::out_of_range).
    LinTerm column(int j) const;
    LinTerm row(int i) const;
    // The 1 x 1 term of element (i, j).  On a 1 x 1 variable a product term
    // gives coef * L(i, j) * x or coef * R(i, j) * x, as the splits do.
    LinTerm element(int i, int j) const;
    // One 1 x 1 term per element of the result, element (r, c) at
    // r + c * rows (columnMajor) or r * cols + c; one term for an inner
    // product and for a bare constant.  Each member serves one kind (0, 1,
    // 2, 4, 5); splitElements picks it by kind (kind 3 goes element by
    // element).
    std::vector<LinTerm> splitConstant(bool columnMajor) const;
    std::vector<LinTerm> splitProduct(bool columnMajor) const;
    std::vector<LinTerm> splitRightProduct(bool columnMajor) const;
    std::vector<LinTerm> splitElementwise(bool columnMajor) const;
    std::vector<LinTerm> splitInnerProduct(bool columnMajor) const;
    std::vector<LinTerm> splitElements(bool columnMajor) const;
    // The element terms of the result for element forms: a copy of a 1 x 1
    // whole-column product, else the split of its kind (kind 3 element by
    // element).
    std::vector<LinTerm> elementTerms(bool columnMajor) const;

    // Scaled copy: s == 0 gives the empty term; otherwise t with its
    // coefficient times s (0 stays 0), in canonical form.
    LinTerm(double s, const LinTerm& t);

    // ---- forms and tables of one term ----

    // The simplified sum of the diagonal element terms (i, i), i < rows();
    // a term with more rows than columns raises as element() does.
    Linear trace() const;
    // In place: brought to shape (the variable broadcast, a constant tiled
    // or turned into all(coef)); a term of that shape stays as it is.
    void broadcastTo(const MatrixShape& shape);
    // Adds coef * L, tiled over shape (coef alone without L), into the
    // column-major data of shape; the variable and R take no part.  The
    // shape must be a multiple of L's.
    void addCoefficientsTo(const MatrixShape& shape, double* data) const;
    // Appends the expanded coefficients of the term (row, col, storage
    // element, value), dispatching on kind() to the generators below.  The
    // term is expected in canonical form.
    void appendCoefEntries(LinearCoefTable& table) const;
    void appendConstantEntries(LinearCoefTable& table) const;
    void appendProductEntries(LinearCoefTable& table) const;
    void appendRightProductEntries(LinearCoefTable& table) const;
    void appendSandwichEntries(LinearCoefTable& table) const;
    void appendElementwiseEntries(LinearCoefTable& table) const;
    void appendInnerProductEntries(LinearCoefTable& table) const;
    // The table of the term alone, of the term's shape.
    LinearCoefTable toTriplets() const;
    // Same coefficient, same variable (or none on both), structurally equal
    // operands and the same operations.
    bool quickEquals(const LinTerm& other) const;

    // Coefficient 1 prints nothing, -1 prints "-", any other number prints
    // itself and "*"; then the operands and the variable, e.g. 2*A*x,
    // <A , x>, -x.*R.  The options are passed on to every nested dump.
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    // ---- value at a point (CAS/linear/ConstraintEvaluate.cpp) ----

    // Writes the column-major result of the term (rows() x cols() values)
    // into out, for every kind.  A block missing from the maps raises
    // std::out_of_range "invalid unordered_map<K, T> key".
    void evaluate(const ScalarValueMap& scalars, const VectorValueMap& vectors, double* out) const;

    // ---- rewrites through variable maps (CAS/linear/FormSubstitution.cpp) ----

    bool overlapsIndexMap(const VarIndexMap& map) const;
    bool hitsIndexSet(const IndexSetMap& sets) const;
    bool overlapsRanges(const Memory& m, const IndexRangeList& r) const;
    // The variable is valid and equals v.
    bool isOnVar(const Var& v) const;
    // Moves the view from one block to another of the same size; a view
    // that refuses the new block raises std::invalid_argument.
    void rebindMemory(const Memory& from, const Memory& to);
    // Rewrites the term onto the auxiliary block; when only part of it is
    // covered the covered part is split off into moved and true returned.
    bool substituteVar(const AuxVarMap& map, LinTerm& moved);
    // Drops the fixed elements and returns their constant contribution;
    // `size`, when given, is raised to the largest magnitude of the products
    // summed into it.
    double substituteFixed(const FixedValueMap& fixed, double* size = nullptr);

    // ---- solver normal forms (CAS/linear/NormalTermKinds.cpp) ----

    // Element-wise and inner-product terms become matrix products.
    void toPlainProduct();
    // A term of several result columns becomes blockdiag(L, ..., L) * vec(x).
    void stackColumns();
    // The variable becomes its whole block as one column, the selection
    // moved into the left operand.
    void toWholeMemory();

    double coef = 0.0;
    ValuePtr left;
    ValuePtr right;
    int leftOp = kTermMatrixProduct;
    int rightOp = kTermMatrixProduct;
    Var var;
};

// The shared empty term.
const LinTerm& emptyTerm();

// v * t: t's left operand becomes valueTimes(v, L) (v itself without one),
// in canonical form; a result that is not well formed raises
// kp::DimConsistentException ("CAS/Linear", 5196).
LinTerm premultiplyTerm(ValuePtr v, const LinTerm& t);
// The term v * x; a 1 x 1 constant v gives v(0,0) * x, a v whose column
// count differs from x's rows is tiled side by side up to them first.
LinTerm makeProductTerm(ValuePtr v, const Var& x);

}  // namespace kp
