// kp::Linear: an affine form over decision variables.
//
// A form is a list of linear terms (kp::LinTerm) plus a scalar constant that
// is added to every element.  Its shape is the largest result row count and
// the largest result column count of its terms (1 x 1 without terms); the
// constant takes no part in it.  A term whose result is 1 x 1 stands for its
// broadcast over the whole form; every other term is expected to have the
// form's shape (isWellFormed tests exactly that).
//
// Forms are values: copying copies the terms (operands stay shared, the
// variable views are cloned), the constant and the flag.  The modifiers work
// in place and return the form; simplify() brings it to its canonical form
// (constant scalars folded into the constant, zero terms dropped, like terms
// merged) while keeping its shape.
//
// Tables of expanded coefficients (toTriplets, linearFromTriplets, equals)
// live in CAS/linear/LinearCoefTable.h.
#pragma once

#include <iosfwd>
#include <set>
#include <utility>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/MatrixShape.h"
#include "CAS/Value.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/storage/Var.h"

namespace trelm {
template <class T>
class DenseMat;
}

namespace kp {

struct LinearCoefTable;

class Linear : public DumpAble {
public:
    // ---- construction ----

    // The empty form: no terms, constant 0 (1 x 1).
    Linear();
    Linear(const Linear& other);
    Linear(Linear&& other) noexcept;
    Linear& operator=(const Linear& other);
    Linear& operator=(Linear&& other) noexcept;
    ~Linear() override;

    // The given terms, constant 0.
    explicit Linear(std::vector<LinTerm>&& terms);
    // 1 * x.
    explicit Linear(const Var& x);
    // A constant scalar v becomes the constant; any other value one
    // variable-less term (LinTerm's value constructor).
    explicit Linear(const ValuePtr& v);
    // s * f, simplified; s == 0 gives the empty form whatever f's shape (a
    // NaN s is not 0).
    Linear(double s, const Linear& f);
    // The forms joined through their coefficient tables: side by side for a
    // non-zero flag, stacked otherwise.  Forms whose other dimension differs
    // from the first form's raise kp::DimConsistentException.
    Linear(const std::vector<Linear>& forms, int sideBySide);
    // The forms stacked one below the other; one form gives a copy of it.
    explicit Linear(const std::vector<Linear>& forms);

    // ---- in-place modifiers (each returns the form) ----

    // constant += f.constant, copies of f's terms appended, then simplify().
    Linear& addLinear(const Linear& f);
    // constant += s * f.constant and copies of f's terms scaled by s
    // (LinTerm::scale) appended; not simplified.
    Linear& addScaledLinear(double s, const Linear& f);
    // A copy of t appended; not simplified.
    Linear& addTerm(const LinTerm& t);
    // s * x appended (no operands).
    Linear& addVarTerm(double s, const Var& x);
    // A 1 x 1 value with the constant flag goes into the constant (variables
    // and parameters are not asked about); any other value becomes a
    // variable-less term.
    Linear& addConstantValue(const ValuePtr& v);
    // A constant scalar v adds s * v(0,0) to the constant; any other value
    // becomes the variable-less term s * v.
    Linear& addScaledValue(double s, const ValuePtr& v);
    // s == 0 clears the form but keeps its shape through one zero-matrix term
    // (a 1 x 1 form becomes the empty form); otherwise constant and terms
    // are multiplied by s.
    Linear& scale(double s);
    // Canonical terms, plain scalars folded into the constant, zero terms
    // dropped, like terms merged; a form whose shape would shrink keeps it
    // through one zero-matrix term.
    Linear& simplify();
    // Removes terms with coefficient 0 and terms c * Z with Z a zero value,
    // except a lone variable-less term that carries a non-1 x 1 shape.
    Linear& dropZeroTerms();
    // Sums the variable-less terms into one (appended last) and merges like
    // variable terms (LinTerm::mergeWith).  True when variable terms were
    // merged.
    bool mergeLikeTerms();
    // All terms on one storage block become one term [C1 C2 ...] * x over
    // the joined index ranges of their variables.  Meant for plain products
    // over column variables: only the coefficient values and the ranges
    // count.
    Linear& mergeTermsByMemory();

    // ---- queries ----

    int rows() const;
    int cols() const;
    // (rows(), cols()) in one walk over the terms.
    MatrixShape shape() const;
    // The distinct valid variables of the terms, in Var::operator< order.
    std::vector<Var> variables() const;
    // Inserts the valid variable of every term.
    void collectVars(std::set<Var>& out) const;
    // The coefficient value of the first term on a valid view equal to x;
    // the checked scalar 0 when there is none.
    ValuePtr coefficientOf(const Var& x) const;
    // The constant plus the coefficient values of the variable-less terms
    // (a 1 x 1 side broadcast over the other).
    ValuePtr constantValue() const;
    bool isZero() const;
    // Constant 0 and every term on a valid variable.
    bool isHomogeneous() const;
    // Constant exactly 0 and one plain-product term c * x without a left
    // operand on a valid variable (any coefficient c).
    bool isSingleBareVariable() const;
    // Every term a well-formed plain product (left operation 0, no right
    // operand) on a variable with one row.
    bool hasOnlyScalarTerms() const;
    // Every term well formed and of the form's shape or 1 x 1.
    bool isWellFormed() const;
    // 0 no variable terms, 1 only plain coef * x terms, 2-5 the one kind of
    // the variable terms with operands, 6 several kinds.
    int kindSummary() const;

    // ---- derived forms (the form is not changed) ----

    // Column j / row i; broadcast (one-column / one-row) terms and the
    // constant are kept as they are.  Simplified.
    Linear column(int j) const;
    Linear row(int i) const;
    // The 1 x 1 sum of the diagonal; a form of one row is copied.
    Linear trace() const;
    // The diagonal of a square form as a column, or the square form with a
    // vector form on its diagonal; a 1 x 1 form is copied.  Any other shape
    // raises kp::DimConsistentException.
    Linear diag() const;
    // The 1 x 1 sum of all elements.
    Linear sumElements() const;
    // The form as one (rows * cols) x 1 column, elements in column-major
    // order; a one-column form is copied.
    Linear vectorize() const;
    // rows * cols 1 x 1 forms, one per element: element (i, j) at i + j *
    // rows (columnMajor) or j + i * cols.  A 1 x 1 term is added to every
    // element form; a term giving neither one nor rows * cols element terms
    // raises kp::DimConsistentException.
    std::vector<Linear> elementForms(bool columnMajor) const;
    // The largest absolute value of the coefficient table (constant
    // included, NaN passed over); 0 for an empty table.
    double maxAbsCoefficient() const;
    // For a 1 x 1 form: appends one (layout position, coefficient) pair per
    // coefficient of its variable terms, then (-1, constant) for a non-zero
    // constant.
    void appendMatrixTriplets(const std::vector<MemoryRanges>& layout, std::vector<int>& columns,
                              std::vector<double>& values) const;

    // Terms separated by " " ("+" before a positive coefficient), then the
    // constant unless it is 0.  The empty form prints nothing.
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    // ---- coefficient tables (CAS/linear/LinearCoefTable.h) ----

    // The normalised table of the form, of the form's shape.
    LinearCoefTable toTriplets() const;
    // The same terms (LinTerm::quickEquals) and constant, or tables that
    // agree to within 1e-6 per entry.
    bool equals(const Linear& other) const;

    // ---- transformations ----

    // Every term brought to the form's shape; a non-zero constant becomes a
    // term.  Not simplified.
    Linear& broadcastTerms();
    // v * form (op 0) or v .* form (op 1); simplified.
    Linear& multiplyByValue(const ValuePtr& v, int op);
    // form * g (op 0) or form .* g (op 1); of every pair of terms at most
    // one may carry a variable.  Simplified.
    Linear& multiplyByLinear(int op, const Linear& g);
    // The constant part and, for a form on exactly one variable x, the term
    // (sum of the coefficients on x) * x.
    Linear combineTerms() const;
    // The constant plus the coefficient values of all terms.
    ValuePtr coefficientSum() const;
    // A dense matrix of the form's shape holding the terms' coefficient
    // patterns, the constant added on the diagonal (square forms) or on
    // every element (one row or one column).
    std::shared_ptr<trelm::DenseMat<double>> toCoefficientMatrix() const;

    // ---- constraints, variable maps and normal forms ----

    // Constant 0 and the variable-less terms removed (order kept).
    Linear& removeConstantPart();
    // The column-major values of the form at a point (LinTerm::evaluate).
    std::vector<double> evaluate(const ScalarValueMap& scalars, const VectorValueMap& vectors) const;
    // Every element the map holds is read from the auxiliary block.
    Linear& substituteVar(const AuxVarMap& map);
    // Removes the fixed elements and returns their constant contribution
    // (not added to the constant).  `size`, when given, gets the largest
    // magnitude of the products summed into it (the scale of its rounding).
    double substituteFixed(const FixedValueMap& fixed, double* size = nullptr);
    // A new form with the coefficients on x's elements moved to the
    // elements at the same positions of y.
    Linear moveVarEntries(const MemoryRanges& x, const MemoryRanges& y) const;
    Linear& rebindMemory(const Memory& from, const Memory& to);
    Linear& replaceVar(const Var& from, const Var& to);
    // One kind for all terms, then plain products where possible.
    Linear& normalizeTermKinds();
    Linear& toPlainProducts();
    Linear& rowTermsToColumns();
    Linear& toAxForm();

    std::vector<LinTerm> terms;
    double constant = 0.0;
    bool flag = false;
};

// The 1 x 1 element forms placed into a rows x cols form, row by row or
// column by column.  A count other than rows * cols, or an element form
// that is not 1 x 1, raises kp::DimConsistentException.
Linear reshapeLinear(const std::vector<Linear>& forms, int rows, int cols, bool columnMajor);

// a + b, simplified.
Linear linearSum(const Linear& a, const Linear& b);
// The simplified form of copies of the two terms.
Linear linearOfTerms(const LinTerm& a, const LinTerm& b);
// (coefficient part, offset part): the coefficient values of the terms with
// a variable and those of the terms without one (with the constant), each
// simplified.  x takes no part: every variable counts.
std::pair<Linear, Linear> affineParts(const Linear& form, const Var& x);

}  // namespace kp
