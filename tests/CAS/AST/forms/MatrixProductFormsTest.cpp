// The linear form of a matrix product between a constant and an affine
// operand, against the tensor kernel's product of the values, at random
// points: every orientation of the operands (vector or matrix, constant on
// the left or the right) and operands that are rows or columns of a matrix
// variable taken by slices that drop an axis or keep it, transposes and
// reshapes, and products of such products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodeCodes.h"
#include "tensor/TensorMatmul.h"
#include "tests/CAS/AST/FormTreeFixture.h"

namespace {

using ast_test::Nd;
using kp::ENode;
using kp::SliceRange;

// An operand: its node and its value at the fixture's point (row-major).
struct Operand {
    ENode* node;
    Nd value;
    std::string what;
};

class MatrixProductForms : public ast_test::FormTree {
protected:
    // The value of a variable node at the point, row-major.
    Nd valueOf(const ENode* n) { return eval(n); }

    Operand leaf(int rows, int cols, const std::string& what) {
        ENode* x = variable(rows, cols);
        return {x, valueOf(x), what};
    }
    // X[i, :] (axis 0 dropped) or X[:, j] (axis 1 dropped) of a rows x cols
    // variable, with its value read off the matrix's.
    Operand droppedAxis(int rows, int cols, int axis, int at) {
        const Operand m = leaf(rows, cols, "");
        SliceRange w;
        if (axis == 0) {
            w.push(at, -1);
            w.push(0, cols);
        } else {
            w.push(0, rows);
            w.push(at, -1);
        }
        Nd v{{axis == 0 ? cols : rows}, {}};
        for (int k = 0; k < v.shape[0]; ++k)
            v.a.push_back(m.value.a[static_cast<std::size_t>(axis == 0 ? at * cols + k : k * cols + at)]);
        const std::string what = axis == 0 ? "X" + std::to_string(rows) + "x" + std::to_string(cols) + "[" +
                                                 std::to_string(at) + ", :]"
                                           : "X" + std::to_string(rows) + "x" + std::to_string(cols) + "[:, " +
                                                 std::to_string(at) + "]";
        return {slice(m.node, w), v, what};
    }
    // X[r0:r1, c0:c1], both axes kept.
    Operand window(int rows, int cols, int r0, int r1, int c0, int c1) {
        const Operand m = leaf(rows, cols, "");
        SliceRange w;
        w.push(r0, r1);
        w.push(c0, c1);
        Nd v{{r1 - r0, c1 - c0}, {}};
        for (int i = r0; i < r1; ++i)
            for (int j = c0; j < c1; ++j) v.a.push_back(m.value.a[static_cast<std::size_t>(i * cols + j)]);
        return {slice(m.node, w), v,
                "X[" + std::to_string(r0) + ":" + std::to_string(r1) + ", " + std::to_string(c0) + ":" +
                    std::to_string(c1) + "]"};
    }
    Operand transposed(int rows, int cols) {
        const Operand m = leaf(rows, cols, "");
        Nd v{{cols, rows}, std::vector<double>(m.value.a.size())};
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                v.a[static_cast<std::size_t>(j * rows + i)] = m.value.a[static_cast<std::size_t>(i * cols + j)];
        return {op(kp::kOpTranspose, {m.node}), v, "X" + std::to_string(rows) + "x" + std::to_string(cols) + ".T"};
    }
    Operand reshaped(const Shape& from, const Shape& to) {
        const Operand m = leaf(from[0], from.size() > 1 ? from[1] : -1, "");
        return {reshape(m.node, to), Nd{to, m.value.a}, "reshape(X, " + kp::shapeText(to) + ")"};
    }
    Operand constantOf(const Shape& shape) {
        const std::vector<double> v = kp::lintest::randomValues(ast_test::countOf(shape), 500u + serial++);
        return {dense(v, shape), Nd{shape, v}, "C" + kp::shapeText(shape)};
    }

    // The product by the tensor kernel (NumPy matmul).
    static Nd kernelProduct(const Nd& a, const Nd& b) {
        std::vector<double> av = a.a, bv = b.a;
        const Tensor ta = makeDenseTensor(static_cast<int>(a.shape.size()), a.shape.data(), av.data(), true);
        const Tensor tb = makeDenseTensor(static_cast<int>(b.shape.size()), b.shape.data(), bv.data(), true);
        TensorResult r = tensorMatmul(ta, tb);
        EXPECT_TRUE(r.ok);
        Tensor& t = r.value;
        if (!t.isDense()) t.toggleType();
        const std::vector<int> dims = t.dimsVector();
        return {dims, std::vector<double>(t.dense()->data(), t.dense()->data() + ast_test::countOf(dims))};
    }

    static int lastExtent(const Nd& v) { return v.shape.empty() ? 1 : v.shape.back(); }
    static int firstExtent(const Nd& v) { return v.shape.empty() ? 1 : v.shape.front(); }
    // NumPy's shape rule for two operands of at most two dimensions.
    static bool fits(const Nd& a, const Nd& b) {
        if (a.shape.empty() || b.shape.empty() || a.shape.size() > 2 || b.shape.size() > 2) return false;
        return lastExtent(a) == firstExtent(b);
    }

    Operand product(const Operand& a, const Operand& b) {
        return {op(kp::kOpMatMul, {a.node, b.node}), kernelProduct(a.value, b.value),
                "(" + a.what + " @ " + b.what + ")"};
    }

    // The form's elements in row-major order of its matrix, against the
    // kernel's values in row-major order: a vector result may come as a
    // row or as a column, its elements in the same order either way.
    void expectFormIsTheKernelProduct(const Operand& p) {
        const kp::Linear f = p.node->linearize();
        const kp::lintest::Mat got = kp::lintest::evalForm(f, point);
        ASSERT_EQ(static_cast<std::size_t>(got.rows * got.cols), p.value.a.size()) << p.what;
        if (p.value.shape.size() == 2) {
            ASSERT_EQ(got.rows, p.value.shape[0]) << p.what;
        }
        std::size_t k = 0;
        for (int i = 0; i < got.rows; ++i)
            for (int j = 0; j < got.cols; ++j, ++k)
                EXPECT_NEAR(got(i, j), p.value.a[k], 1e-9 * (1.0 + std::fabs(p.value.a[k]))) << p.what << " at " << k;
    }
};

TEST_F(MatrixProductForms, EveryOrientationOfAConstantTimesARowOrColumnFormIsTheKernelProduct) {
    const std::vector<Operand> affine = {
        leaf(3, -1, "x[3]"),
        droppedAxis(2, 3, 0, 1),
        droppedAxis(2, 3, 0, 0),
        droppedAxis(3, 2, 1, 1),
        droppedAxis(3, 4, 1, 2),
        window(2, 3, 1, 2, 0, 3),
        window(3, 2, 0, 3, 1, 2),
        window(4, 5, 1, 4, 2, 4),
        transposed(2, 3),
        transposed(3, 1),
        leaf(3, 2, "X[3, 2]"),
        leaf(2, 3, "X[2, 3]"),
        reshaped({1, 3}, {3}),
        reshaped({3}, {1, 3}),
        reshaped({3}, {3, 1}),
    };
    const std::vector<Operand> constants = {constantOf({3}),    constantOf({2}),    constantOf({3, 2}),
                                            constantOf({2, 3}), constantOf({1, 3}), constantOf({3, 1}),
                                            constantOf({2, 2}), constantOf({1})};
    // Products of one constant and one operand, then of a constant and such
    // a product.
    std::vector<Operand> level = affine;
    int checked = 0;
    for (int depth = 0; depth < 2; ++depth) {
        std::vector<Operand> next;
        for (const Operand& e : level)
            for (const Operand& c : constants) {
                if (fits(c.value, e.value)) next.push_back(product(c, e));
                if (fits(e.value, c.value)) next.push_back(product(e, c));
            }
        for (const Operand& p : next) {
            expectFormIsTheKernelProduct(p);
            ++checked;
        }
        level = std::move(next);
    }
    // Each operand meets a constant on at least one side.
    EXPECT_GT(checked, static_cast<int>(2 * affine.size()));
}

}  // namespace
