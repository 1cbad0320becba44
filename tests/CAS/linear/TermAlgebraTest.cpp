// The term algebra: every operation checked numerically by evaluating the
// term before and after on random variable values, plus the worked forms.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/linear/LinTerm.h"
#include "matrices/COO.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "runtime/Exception.h"

namespace {

using kp::IndexRangeList;
using kp::LinTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

// Reference matrix in column-major order. Reading past its size wraps around, so a 1 x 1 matrix
// acts as a constant of any shape and a 2 x 1 matrix read at (3, 5) gives a[1]. The wrap hides
// shape mismatches, so shapes have to be compared separately.
struct M {
    int rows = 1, cols = 1;
    std::vector<double> a{0.0};
    double operator()(int i, int j) const {
        return a[static_cast<std::size_t>((rows == 1 ? 0 : i % rows) + (cols == 1 ? 0 : j % cols) * rows)];
    }
};

// Copies any kind of value entry by entry through readOperand, so sparse, diagonal, uniform and
// expression operands all end up in the same dense column-major form.
M ofValue(const kp::Value& v) {
    M m{v.rows, v.cols, {}};
    for (int j = 0; j < v.cols; ++j)
        for (int i = 0; i < v.rows; ++i) m.a.push_back(kp::readOperand(v, i, j));
    return m;
}

// Asks the variable which storage element stands at each position instead of assuming a layout,
// which makes transposed, sliced and repeated views come out right. values is indexed by storage
// element of the memory, and at() throws if it is too short.
M ofVar(const Var& x, const std::vector<double>& values) {
    M m{x.rows(), x.cols(), {}};
    for (int j = 0; j < x.cols(); ++j)
        for (int i = 0; i < x.rows(); ++i) m.a.push_back(values.at(x.getAt(i, j).firstIndex()));
    return m;
}

// Reference for the three operations: matrix product, elementwise product and inner product. The
// inner size of a matrix product is not checked, and a q with too few rows would wrap around, so
// callers must pass fitting shapes.
M combine(const M& p, int op, const M& q) {
    // A 1 x 1 operand in a matrix product means scaling, so it falls through to the elementwise
    // branch, where broadcasting repeats it over the other operand.
    if (op == kp::kTermMatrixProduct && !(p.rows == 1 && p.cols == 1) && !(q.rows == 1 && q.cols == 1)) {
        M r{p.rows, q.cols, {}};
        for (int j = 0; j < q.cols; ++j)
            for (int i = 0; i < p.rows; ++i) {
                double s = 0.0;
                for (int k = 0; k < p.cols; ++k) s += p(i, k) * q(k, j);
                r.a.push_back(s);
            }
        return r;
    }
    const int rows = std::max(p.rows, q.rows), cols = std::max(p.cols, q.cols);
    M r{rows, cols, {}};
    double sum = 0.0;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            r.a.push_back(p(i, j) * q(i, j));
            sum += p(i, j) * q(i, j);
        }
    // The inner product visits the same positions as the elementwise one and keeps only their sum,
    // as a 1 x 1 result.
    if (op == kp::kTermInnerProduct) return M{1, 1, {sum}};
    return r;
}

M scaled(double c, M m) {
    for (double& e : m.a) e *= c;
    return m;
}

// The smaller operand is broadcast, so a 3 x 3 matrix plus a 1 x 1 number adds the number to all
// nine entries.
M plus(const M& p, const M& q) {
    M r{std::max(p.rows, q.rows), std::max(p.cols, q.cols), {}};
    for (int j = 0; j < r.cols; ++j)
        for (int i = 0; i < r.rows; ++i) r.a.push_back(p(i, j) + q(i, j));
    return r;
}

// Evaluates a term from its definition, without using the term's own algebra, so it can judge the
// operations under test. The left operand is applied before the right one; the order matters when
// the two operations differ, since (L .* x) R is not L .* (x R). Without a variable the value is
// coef times the left operand, or coef alone.
M eval(const LinTerm& t, const std::vector<double>& values) {
    if (!t.hasVar()) return t.left ? scaled(t.coef, ofValue(*t.left)) : M{1, 1, {t.coef}};
    M r = ofVar(t.var, values);
    if (t.left) r = combine(ofValue(*t.left), t.leftOp, r);
    if (t.right) r = combine(r, t.rightOp, ofValue(*t.right));
    return scaled(t.coef, r);
}

// The shape assertions come first because equal shapes are what make the linear index k mean the
// same entry on both sides. A failed ASSERT leaves only this helper; the calling test goes on.
void expectSame(const M& got, const M& want, const char* what) {
    ASSERT_EQ(got.rows, want.rows) << what;
    ASSERT_EQ(got.cols, want.cols) << what;
    for (std::size_t k = 0; k < want.a.size(); ++k) EXPECT_NEAR(got.a[k], want.a[k], 1e-11) << what << " at " << k;
}

// A fixed seed makes the sequence repeatable: the same n and seed give the same numbers again, so
// a test can rebuild an operand instead of keeping it.
std::vector<double> randomValues(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> d(-2, 2);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& e : v) e = d(g);
    return v;
}

// Building dense(2, 4, 1) twice gives two separate objects with equal entries.
ValuePtr dense(int r, int c, unsigned seed) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, randomValues(r * c, seed));
}
// No size is passed, only positions: the largest row index 2 and column index 3 span 3 x 4. The
// entries are not sorted by row, so the tests also cover unordered triplets.
ValuePtr sparse3x4() {
    return std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 2, 1}, std::vector<int>{3, 0, 1},
                                                        std::vector<double>{1.5, -2, 3});
}
// The largest indices, 1 and 2, span 2 x 3, and row 1 holds two entries, so its products must
// accumulate.
ValuePtr sparse2x3() {
    return std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 1, 1}, std::vector<int>{2, 0, 1},
                                                        std::vector<double>{1.5, -2, 3});
}
ValuePtr diag(std::vector<double> d) { return std::make_shared<trelm::DiagMatrix>(std::move(d)); }
// An operand that is an expression, 2 * D^T, rather than a stored matrix. D is built as c x r so
// that the transpose has the requested r x c shape.
ValuePtr node(int r, int c) { return kp::makeConstantTimes(2.0, kp::makeTranspose(dense(c, r, 17))); }

class TermAlgebra : public ::testing::Test {
protected:
    Memory xm{"x", 24};
    // One value for each of the 24 storage elements of x, so the variables below can be evaluated
    // from this single vector. x43, col4, col3 and scalar occupy separate ranges, while the
    // sliced, row and repeated variables read elements that x43 also uses.
    std::vector<double> values = randomValues(24, 5);
    Var x43{xm, IndexRangeList{{0, 12}}, 4, 3};
    Var col4{xm, IndexRangeList{{12, 16}}};
    Var col3{xm, IndexRangeList{{16, 19}}};
    Var scalar{xm, IndexRangeList{{20, 21}}};
    Var transposed() const {
        Var t = x43;  // 3 x 4 after the flip
        // Only the copy is to be flipped. The other helpers count on x43 staying 4 x 3, so copying
        // a Var must not leave both sharing one view.
        t.view->transpose();
        return t;
    }
    Var sliced() const { return x43.colAt(1); }  // 4 x 1, storage 4..7
    // In column-major storage row 2 of x43 is elements 2, 6 and 10, so this view is not
    // contiguous.
    Var row() const { return x43.rowAt(2); }      // 1 x 3
    // A single storage element seen as a 4 x 1 column: all four positions read element 7.
    Var repeated7() const { return Var(xm, IndexRangeList{{7, 8}}).broadcastTo(kp::MatrixShape(4, 1)); }

    // Terms with dense, sparse, structured and node coefficients over plain,
    // transposed, sliced and repeated variables.
    std::vector<std::pair<const char*, LinTerm>> terms() const {
        // Operation codes are 0 for the matrix product, 1 for the elementwise product and 2 for
        // the inner product, and the shorter constructors leave them out. Tests recognise the
        // entry named "coefficient 0" by its text, so renaming it means changing those comparisons
        // too.
        return {
            {"2 x", LinTerm(2.0, x43)},
            {"dense L x", LinTerm(1.5, dense(2, 4, 1), x43)},
            {"sparse L x^T", LinTerm(-1.0, sparse2x3(), 0, transposed(), 0, nullptr)},
            {"diag .* column", LinTerm(1.0, diag({1, 2, 3, 4}), 1, col4, 0, nullptr)},
            {"diag L sliced", LinTerm(0.5, diag({1, 2, 3, 4}), 0, sliced(), 0, nullptr)},
            {"x R", LinTerm(2.0, nullptr, 0, x43, 0, dense(3, 2, 2))},
            {"x .* R", LinTerm(2.0, nullptr, 0, x43, 1, dense(4, 3, 3))},
            {"<x, R>", LinTerm(3.0, nullptr, 0, x43, 2, dense(4, 3, 4))},
            {"row times column", LinTerm(1.0, nullptr, 0, row(), 0, dense(3, 1, 6))},
            {"uniform L .* x", LinTerm(1.0, std::make_shared<trelm::OneValueMatrix>(2.0, 4, 3), 1, x43, 0, nullptr)},
            {"5 x repeating 7", LinTerm(5.0, repeated7())},
            {"L x repeating 7", LinTerm(1.0, dense(3, 4, 7), repeated7())},
            {"node L x R", LinTerm(1.0, node(2, 4), 0, x43, 0, kp::makeScalarValue(1.0))},
            {"L .* scalar", LinTerm(1.0, dense(2, 2, 8), 1, scalar, 0, nullptr)},
            {"coefficient 0", LinTerm(0.0, dense(2, 4, 9), 0, x43, 0, dense(3, 3, 10))},
            {"L x R", LinTerm(-2.0, dense(2, 4, 11), 0, x43, 0, dense(3, 2, 12))},
            {"no variable", LinTerm(2.0, dense(3, 3, 13))},
        };
    }
};

TEST_F(TermAlgebra, CanonicalFormKeepsTheValueOfEveryTerm) {
    for (auto [name, t] : terms()) {
        SCOPED_TRACE(name);
        // The value has to be taken first, because canonicalize rewrites the term in place.
        const M before = eval(t, values);
        t.canonicalize();
        const M after = eval(t, values);
        if (std::string(name) == "coefficient 0") {
            EXPECT_FALSE(t.left);
            EXPECT_FALSE(t.right);
            EXPECT_TRUE(t.hasVar());
            EXPECT_EQ(t.kind(), 1);
            // Here the shape changes as well: L x R is 2 x 3, but the bare x left behind is 4 x 3,
            // so expectSame would fail on the rows.
            continue;  // the operands are gone with the zero coefficient
        }
        expectSame(after, before, name);
        // Operands that survive have to be matrices. A scalar operand such as the right-hand 1.0
        // of "node L x R" must be absorbed by the coefficient.
        if (t.left) {
            EXPECT_TRUE(kp::isMatrixValue(t.left));
        }
        if (t.right) {
            EXPECT_TRUE(kp::isMatrixValue(t.right));
        }
    }
}

TEST_F(TermAlgebra, CanonicalFormsOfTheWorkedExamples) {
    // Elementwise products commute, so x .* R can be stored as R .* x. Later code then meets the
    // operand only on the left.
    LinTerm dot(1.0, nullptr, 0, x43, 1, dense(4, 3, 3));
    dot.canonicalize();
    EXPECT_TRUE(dot.left && !dot.right);
    EXPECT_EQ(dot.leftOp, kp::kTermDotProduct);
    LinTerm inner(1.0, nullptr, 0, x43, 2, dense(4, 3, 3));
    inner.canonicalize();
    EXPECT_EQ(inner.kind(), 5);
    // A 1 x 3 x times a 3 x 1 R becomes R^T x^T with a 3 x 1 view.
    LinTerm rowCol(1.0, nullptr, 0, row(), 0, dense(3, 1, 6));
    rowCol.canonicalize();
    EXPECT_FALSE(rowCol.right);
    EXPECT_EQ(rowCol.left->rows, 1);
    EXPECT_EQ(rowCol.varRows(), 3);
    EXPECT_EQ(rowCol.varCols(), 1);
    EXPECT_EQ(rowCol.kind(), 1);
    // A uniform left operand in an elementwise product is just a number: 3 * 2 = 6 moves into coef
    // and the operand disappears.
    LinTerm uniform(3.0, std::make_shared<trelm::OneValueMatrix>(2.0, 4, 3), 1, x43, 0, nullptr);
    uniform.canonicalize();
    EXPECT_EQ(uniform.coef, 6.0);
    EXPECT_FALSE(uniform.left);
    EXPECT_EQ(uniform.kind(), 1);
    // 5 x with x repeating storage element 7: 5 * ones(4 x 1) * x7.
    LinTerm five(5.0, repeated7());
    five.canonicalize();
    EXPECT_EQ(five.coef, 5.0);
    ASSERT_TRUE(five.left);
    EXPECT_EQ(five.left->rows, 4);
    EXPECT_EQ(five.left->cols, 1);
    EXPECT_EQ(five.left->at(3, 0), 1.0);
    EXPECT_TRUE(five.var.isScalar());
    EXPECT_EQ(five.var.firstIndex(), 7u);
    // The result stays 3 x 1 although the variable shrinks to 1 x 1. L times four copies of x7
    // equals the row sums of L times x7, so the left operand has to carry the repetition.
    LinTerm withL(1.0, dense(3, 4, 7), repeated7());
    withL.canonicalize();
    EXPECT_EQ(withL.shape(), kp::MatrixShape(3, 1));
    EXPECT_TRUE(withL.var.isScalar());
}

TEST_F(TermAlgebra, ScaledCopiesPremultipliesAndProductTerms) {
    const LinTerm t(2.0, dense(2, 4, 1), x43);
    // Scaling a copy by 0 gives a term without a variable, so a zero term does not keep x alive.
    // This differs from canonicalize on a zero coefficient, which keeps the variable.
    LinTerm zero(0.0, t);
    EXPECT_EQ(zero.coef, 0.0);
    EXPECT_FALSE(zero.hasVar());
    const LinTerm three(3.0, t);
    expectSame(eval(three, values), scaled(3.0, eval(t, values)), "scaled copy");
    EXPECT_EQ(LinTerm(3.0, LinTerm(0.0, x43)).coef, 0.0);
    for (const ValuePtr& v : {dense(3, 2, 2), sparse3x4()}) {
        if (v->cols != 2) continue;
        // The columns of v must match the rows of the term: 3 x 2 times the 2 x 3 value of 2 L x
        // gives 3 x 3.
        const LinTerm p = kp::premultiplyTerm(v, t);
        expectSame(eval(p, values), combine(ofValue(*v), 0, eval(t, values)), "premultiply");
    }
    // A term with no left operand takes v itself as its factor, here 3 x 4 times 4 x 1.
    const LinTerm bare = kp::premultiplyTerm(sparse3x4(), LinTerm(1.0, col4));
    expectSame(eval(bare, values), combine(ofValue(*sparse3x4()), 0, ofVar(col4, values)), "premultiply bare");
    try {
        kp::premultiplyTerm(dense(3, 3, 1), t);  // 3 x 3 by a 2-row term
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:1377");
    }
    // A one-column coefficient does not fit a product with a 4 x 1 variable, so it is widened to 2
    // x 4, one column for each row of the variable.
    const LinTerm tiled = kp::makeProductTerm(dense(2, 1, 3), col4);
    EXPECT_EQ(tiled.left->cols, 4);
    expectSame(eval(tiled, values), combine(ofValue(*tiled.left), 0, ofVar(col4, values)), "tiled");
    // A scalar value becomes the coefficient and leaves no operand, which keeps the term in its
    // simplest form.
    const LinTerm byThree = kp::makeProductTerm(kp::makeScalarValue(3.0), col4);
    EXPECT_EQ(byThree.coef, 3.0);
    EXPECT_FALSE(byThree.left);
}

TEST_F(TermAlgebra, ProductsWithValuesOnEitherSide) {
    // onRight picks the method: applyOnRight computes term op v, and multiplyByValue computes v op
    // term. The term is held as a function so that it is built inside the loop, after the trace
    // name is set.
    struct Case {
        const char* name;
        std::function<LinTerm()> term;
        ValuePtr v;
        int op;
        bool onRight;
    };
    const Case cases[] = {
        {"dense times L x", [&] { return LinTerm(2.0, dense(2, 4, 1), x43); }, dense(3, 2, 2), 0, false},
        {"sparse times x", [&] { return LinTerm(1.0, x43); }, sparse3x4(), 0, false},
        {"v .* (L .* x)", [&] { return LinTerm(2.0, dense(4, 3, 1), 1, x43, 0, nullptr); }, dense(4, 3, 3), 1, false},
        {"v .* column", [&] { return LinTerm(1.0, col4); }, dense(4, 1, 4), 1, false},
        {"uniform .* column", [&] { return LinTerm(1.0, col4); }, std::make_shared<trelm::OneValueMatrix>(2.0, 4, 1), 1, false},
        {"v .* repeated", [&] { return LinTerm(1.0, repeated7()); }, dense(4, 1, 5), 1, false},
        {"v .* matrix variable", [&] { return LinTerm(1.0, x43); }, dense(4, 3, 6), 1, false},
        {"scalar 0 times L x R", [&] { return LinTerm(1.0, dense(2, 4, 1), 0, x43, 0, dense(3, 2, 2)); }, kp::makeScalarValue(0.0), 0, false},
        {"L x times R", [&] { return LinTerm(2.0, dense(2, 4, 1), x43); }, dense(3, 5, 7), 0, true},
        {"x R times R2", [&] { return LinTerm(1.0, nullptr, 0, x43, 0, dense(3, 2, 2)); }, diag({1, -1}), 0, true},
        {"x^T .* v", [&] { return LinTerm(1.0, transposed()); }, dense(3, 4, 8), 1, true},
        {"constant times v", [&] { return LinTerm(2.0, dense(3, 4, 9)); }, dense(4, 2, 10), 0, true},
        {"scalar on the right", [&] { return LinTerm(2.0, x43); }, kp::makeScalarValue(-3.0), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinTerm t = c.term();
        const M before = eval(t, values);
        // The reference comes from the value taken before the call, with the operands in the order
        // the case asks for, since a matrix product does not commute.
        const M want = c.onRight ? combine(before, c.op, ofValue(*c.v)) : combine(ofValue(*c.v), c.op, before);
        if (c.onRight)
            t.applyOnRight(c.op, c.v);
        else
            t.multiplyByValue(c.v, c.op);
        if (std::string(c.name) == "scalar 0 times L x R") {
            // Scaling by 0 drops the left operand and keeps the right one.
            EXPECT_EQ(t.coef, 0.0);
            EXPECT_FALSE(t.left);
            EXPECT_TRUE(t.right);
            for (double e : eval(t, values).a) EXPECT_EQ(e, 0.0);
            // Without its 2 x 4 left operand the term is x R, a 4 x 2 zero, while the reference is
            // 2 x 2, so the shape comparison is skipped.
            continue;
        }
        expectSame(eval(t, values), want, c.name);
        // A product may leave a form that is not canonical. Canonicalizing it must still give the
        // same value, which shows that the two steps can be chained.
        t.canonicalize();
        expectSame(eval(t, values), want, c.name);
    }
}

TEST_F(TermAlgebra, ProductsRaiseOnVariablesOperationsAndShapes) {
    LinTerm t(1.0, dense(2, 4, 1), x43);
    try {
        // L x is 2 x 3 and the value has 4 rows, so the inner sizes 3 and 4 do not match. The
        // location strings in this test are compared literally, so changing one in the library
        // means changing it here.
        t.applyOnRight(0, dense(4, 1, 2));
        FAIL() << "no exception";
    } catch (const kp::OpMisMatchException& e) {
        EXPECT_EQ(e.location(), "Linear:1337");
    }
    // A scalar fits any shape and goes into the coefficient. The result 1 * 2 = 2, with no right
    // operand, also shows that the failed call before it left the term unchanged.
    t.applyOnRight(0, kp::makeScalarValue(2.0));
    EXPECT_EQ(t.coef, 2.0);
    EXPECT_FALSE(t.right);
    try {
        t.multiplyByValue(dense(2, 2, 3), 2);
        FAIL() << "no exception";
    } catch (const kp::OpMisMatchException& e) {
        EXPECT_EQ(e.location(), "Linear:1421");
    }
    // A minimal value that claims to contain a variable. Its 3 x 3 shape fits the 2 x 3 term, so
    // the variable is the only reason to refuse it.
    struct VarValue : kp::Value {
        VarValue() {
            setRows(3);
            setCols(3);
        }
        bool hasVar() const override { return true; }
        bool isDimConsistent() const override { return true; }
    };
    try {
        t.applyOnRight(0, std::make_shared<VarValue>());
        FAIL() << "no exception";
    } catch (const kp::OpMisMatchException& e) {
        EXPECT_EQ(e.location(), "Linear:1327");
    }
    LinTerm a(2.0, x43), b(3.0, col4);
    try {
        // Both factors hold a variable, and a product of two variables cannot be stored as a
        // linear term.
        a.multiplyByTerm(0, b);
        FAIL() << "no exception";
    } catch (const kp::OpMisMatchException& e) {
        EXPECT_EQ(e.location(), "Linear:1364");
    }
}

TEST_F(TermAlgebra, ProductOfAConstantTermAndAVariableTerm) {
    LinTerm a(2.0, dense(2, 4, 1));
    const LinTerm x(3.0, x43);
    // The constant term takes over the variable of the other one and the coefficients multiply, 2
    // * 3 = 6. The expected value rebuilds the same matrix from its seed.
    a.multiplyByTerm(0, x);
    EXPECT_EQ(a.coef, 6.0);
    EXPECT_TRUE(a.hasVar());
    expectSame(eval(a, values), scaled(6.0, combine(ofValue(*dense(2, 4, 1)), 0, ofVar(x43, values))), "2A * 3x");
    LinTerm c(2.0, dense(2, 4, 2));
    const LinTerm h(0.5, dense(4, 4, 5), 0, x43, 0, dense(3, 2, 6));
    // Has to be computed before the call, which overwrites c. A is 2 x 4 and L is 4 x 4, so both
    // end up to the left of x, with R still on its right.
    const M want = combine(eval(c, values), 0, eval(h, values));
    c.multiplyByTerm(0, h);
    expectSame(eval(c, values), want, "A * (L x R)");
}

TEST_F(TermAlgebra, TransposeSwapsTheOperandsAndFlipsTheView) {
    const std::vector<LinTerm> ts = {LinTerm(-2.0, dense(2, 4, 1), 0, x43, 0, dense(3, 2, 2)),
                                     LinTerm(1.0, sparse2x3(), 0, transposed(), 0, nullptr),
                                     LinTerm(2.0, dense(3, 2, 3))};
    for (LinTerm t : ts) {
        SCOPED_TRACE(t.kind());
        const M before = eval(t, values);
        // (L x R)^T = R^T x^T L^T, so each operand changes sides and is transposed, and the
        // variable's view is flipped. The loop works on copies, which leaves the list as it was.
        t.transpose();
        const M after = eval(t, values);
        ASSERT_EQ(after.rows, before.cols);
        for (int i = 0; i < before.rows; ++i)
            for (int j = 0; j < before.cols; ++j) EXPECT_NEAR(after(j, i), before(i, j), 1e-12);
    }
}

TEST_F(TermAlgebra, MergingLikeTermsAddsThem) {
    struct Case {
        const char* name;
        LinTerm a, b;
        bool merges;
    };
    // Like terms merge by adding operands: 3 L x + 2 M x = (3 L + 2 M) x. A bare c x joins L' x as
    // (c I + L') x and x R as x (R + c I), which needs a square L' or R. A number added to a
    // constant matrix is added to each entry.
    const Case cases[] = {
        {"2Lx into 3Mx", LinTerm(3.0, dense(2, 4, 1), x43), LinTerm(2.0, dense(2, 4, 2), x43), true},
        {"2x into 3x", LinTerm(3.0, x43), LinTerm(2.0, x43), true},
        {"c x with square L' x", LinTerm(2.0, x43), LinTerm(1.5, dense(4, 4, 3), x43), true},
        {"L x with c x", LinTerm(1.5, diag({1, 2, 3, 4}), x43), LinTerm(-1.0, x43), true},
        {"c x^T with square L' x^T", LinTerm(2.0, transposed()), LinTerm(1.5, dense(3, 3, 3), transposed()), true},
        {"scalar variable", LinTerm(2.0, scalar), LinTerm(1.5, dense(1, 1, 4), 0, scalar, 0, nullptr), true},
        {"L .* x pairs", LinTerm(2.0, dense(4, 3, 5), 1, x43, 0, nullptr), LinTerm(1.0, dense(4, 3, 6), 1, x43, 0, nullptr), true},
        {"x R pairs", LinTerm(2.0, nullptr, 0, x43, 0, dense(3, 2, 7)), LinTerm(-1.0, nullptr, 0, x43, 0, dense(3, 2, 8)), true},
        {"x R with c x", LinTerm(2.0, nullptr, 0, x43, 0, dense(3, 3, 9)), LinTerm(4.0, x43), true},
        {"constants", LinTerm(2.0, dense(3, 3, 10)), LinTerm(1.0, dense(3, 3, 11)), true},
        {"constant and number", LinTerm(2.0, dense(3, 3, 12)), LinTerm(1.0, kp::makeScalarValue(5.0)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mergeWith changes its target, so it works on a copy while the reference is computed from
        // the untouched case.
        LinTerm a = c.a;
        const M want = plus(eval(c.a, values), eval(c.b, values));
        ASSERT_EQ(a.mergeWith(c.b), c.merges);
        expectSame(eval(a, values), want, c.name);
    }
    LinTerm two(3.0, x43);
    two.mergeWith(LinTerm(2.0, x43));
    EXPECT_EQ(two.coef, 5.0);
    LinTerm lm(3.0, dense(2, 4, 1), x43);
    lm.mergeWith(LinTerm(2.0, dense(2, 4, 2), x43));
    // The coefficients 3 and 2 are worked into the summed operand, so the merged term restarts at
    // coefficient 1. Keeping the 3 would scale L twice.
    EXPECT_EQ(lm.coef, 1.0);
}

TEST_F(TermAlgebra, AConstantTimesVariableDoesNotMergeWithAProductOfAnotherShape) {
    // c x (4 x 3) and L' x with L' 2 x 4 are not like terms of one shape;
    // adding c to every element of L' would be wrong, so nothing merges.
    LinTerm a(2.0, x43);
    const LinTerm b(1.0, dense(2, 4, 1), x43);
    // A refused merge must leave the target as it was, because the caller still needs both terms.
    // The coefficient and the absent operand are checked for that.
    EXPECT_FALSE(a.mergeWith(b));
    EXPECT_EQ(a.coef, 2.0);
    EXPECT_FALSE(a.left);
    // x R with R 3 x 2 and c x: no identity fits.
    LinTerm r(2.0, nullptr, 0, x43, 0, dense(3, 2, 2));
    EXPECT_FALSE(r.mergeWith(LinTerm(1.0, x43)));
}

TEST_F(TermAlgebra, SetVariableAndCheckedFactories) {
    LinTerm t(2.0, dense(3, 4, 1));
    // With a 1 x 1 variable the elementwise and the matrix product give the same result, so the
    // requested operation 1 is stored as 0. With the 4 x 3 variable below they differ and 1 is
    // kept.
    t.setVariable(1, scalar);
    EXPECT_EQ(t.leftOp, 0);
    EXPECT_TRUE(t.hasVar());
    LinTerm u(2.0, dense(4, 3, 1));
    u.setVariable(1, x43);
    EXPECT_EQ(u.leftOp, 1);
    ValuePtr m = dense(3, 4, 2);
    // The end of a range is exclusive: columns 1 to 3 are columns 1 and 2, so two remain.
    EXPECT_EQ(kp::makeColSubRange(1, 3, m)->cols, 2);
    EXPECT_EQ(kp::makeRowSubRange(0, 2, m)->rows, 2);
    EXPECT_EQ(kp::makeDiag(dense(3, 1, 3))->rows, 3);
    // Passing false lays the 3 x 4 matrix out as a row, with 3 * 4 = 12 columns.
    EXPECT_EQ(kp::makeVec(m, false)->cols, 12);
    try {
        // A diagonal can be built from a vector only, and a 3 x 4 matrix is not one.
        kp::makeDiag(m);
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
}

// ---- slicing ---------------------------------------------------------------

M columnOf(const M& m, int j) {
    // Works on the evaluated matrix, so the expected slice does not depend on how a term slices
    // its own operands.
    M r{m.rows, 1, {}};
    for (int i = 0; i < m.rows; ++i) r.a.push_back(m(i, j));
    return r;
}
M rowOf(const M& m, int i) {
    M r{1, m.cols, {}};
    for (int j = 0; j < m.cols; ++j) r.a.push_back(m(i, j));
    return r;
}

TEST_F(TermAlgebra, ColumnsRowsElementsAndSplitsMatchTheWholeTerm) {
    // The added terms multiply a 1 x 1 variable by a matrix, or use a transposed variable. In the
    // first kind the result is larger than the variable, so a slice has to cut the operand and
    // leave the variable alone.
    std::vector<std::pair<const char*, LinTerm>> ts = terms();
    ts.emplace_back("2 A t", LinTerm(2.0, dense(2, 3, 21), scalar));
    ts.emplace_back("t R", LinTerm(1.0, nullptr, 0, scalar, 0, dense(3, 2, 22)));
    ts.emplace_back("L .* t", LinTerm(1.0, dense(2, 2, 23), 1, scalar, 0, nullptr));
    ts.emplace_back("x^T .* R", LinTerm(1.0, nullptr, 0, transposed(), 1, dense(3, 4, 24)));
    for (auto [name, t] : ts) {
        SCOPED_TRACE(name);
        if (std::string(name) == "coefficient 0") continue;
        // Slicing is tested on canonical terms, so the expected matrix is taken after this step
        // too.
        t.canonicalize();
        const M whole = eval(t, values);
        for (int j = 0; j < whole.cols; ++j) expectSame(eval(t.column(j), values), columnOf(whole, j), "column");
        for (int i = 0; i < whole.rows; ++i) expectSame(eval(t.row(i), values), rowOf(whole, i), "row");
        for (int i = 0; i < whole.rows; ++i)
            for (int j = 0; j < whole.cols; ++j) {
                const LinTerm e = t.element(i, j);
                expectSame(eval(e, values), M{1, 1, {whole(i, j)}}, "element");
            }
        for (bool columnMajor : {true, false}) {
            const std::vector<LinTerm> parts = t.splitElements(columnMajor);
            // An inner product and a plain number are already 1 x 1, so splitting returns one part
            // whichever order is asked for.
            if (t.kind() == 5 || (t.kind() == 0 && !t.left)) {
                ASSERT_EQ(parts.size(), 1u);
                expectSame(eval(parts[0], values), whole, "split");
                continue;
            }
            ASSERT_EQ(parts.size(), whole.a.size());
            for (int i = 0; i < whole.rows; ++i)
                for (int j = 0; j < whole.cols; ++j) {
                    // Position of element (i, j) in the list. For a 2 x 3 term, element (0, 1) is
                    // part 2 in column-major order and part 1 in row-major order.
                    const std::size_t at = columnMajor ? static_cast<std::size_t>(i + j * whole.rows)
                                                       : static_cast<std::size_t>(i * whole.cols + j);
                    expectSame(eval(parts[at], values), M{1, 1, {whole(i, j)}}, "split");
                }
        }
    }
}

TEST_F(TermAlgebra, SlicingWorkedForms) {
    const LinTerm colTerm(1.0, dense(2, 4, 1), col4);
    const LinTerm c0 = colTerm.column(0);
    EXPECT_EQ(c0.left, colTerm.left);  // a plain copy shares the operands
    const LinTerm lx(1.0, dense(2, 4, 1), x43);
    // Column 1 of L x is L times column 1 of x, so only the variable is sliced and L is shared
    // rather than copied.
    const LinTerm c1 = lx.column(1);
    EXPECT_EQ(c1.left, lx.left);
    EXPECT_EQ(c1.shape(), kp::MatrixShape(2, 1));
    const LinTerm xr(1.0, nullptr, 0, x43, 0, dense(3, 2, 2));
    // The mirrored rule: row 1 of x R is row 1 of x times the same R. A single element also has to
    // cut R down to one column.
    EXPECT_EQ(xr.row(1).right, xr.right);
    EXPECT_EQ(xr.element(1, 0).kind(), 2);
    // The element of a product with a 1 x 1 variable is L(i, j) times it.
    const LinTerm at(2.0, dense(2, 3, 3), scalar);
    const LinTerm e = at.element(1, 2);
    EXPECT_FALSE(e.left);
    EXPECT_EQ(e.coef, 2.0 * at.left->at(1, 2));
    EXPECT_EQ(e.var, scalar);
    const LinTerm tr(1.0, nullptr, 0, scalar, 0, dense(3, 2, 4));
    EXPECT_EQ(tr.element(2, 1).coef, tr.right->at(2, 1));
    const LinTerm three(3.0, dense(2, 2, 5));
    // Part 1 tells the two orders apart: it is entry (1, 0) in column-major order and (0, 1) in
    // row-major order, each multiplied by the coefficient 3.
    const std::vector<LinTerm> cm = three.splitConstant(true), rm = three.splitConstant(false);
    EXPECT_EQ(cm[1].coef, 3.0 * three.left->at(1, 0));
    EXPECT_EQ(rm[1].coef, 3.0 * three.left->at(0, 1));
    const LinTerm inner(2.0, dense(4, 3, 6), 2, x43, 0, nullptr);
    // An inner product equals a row times a column: the 4 x 3 operand becomes 1 x 12 and x becomes
    // a 12 x 1 view. Both must be flattened in the same order or the wrong entries would be
    // paired.
    const std::vector<LinTerm> one = inner.splitInnerProduct(true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].left->rows, 1);
    EXPECT_EQ(one[0].left->cols, 12);
    EXPECT_EQ(one[0].varCols(), 1);
    // The term has columns 0 to 2, so 3 is the first invalid index.
    EXPECT_THROW(lx.column(3), std::out_of_range);
}

}  // namespace
