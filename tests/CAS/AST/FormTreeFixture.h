// A node fixture with random points for variables, a row-major evaluator
// of the operator trees the conversion tests build (plain loops for the
// operators, the tensor kernels for the 2-D convolutions), and a generator
// of random affine trees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/forms/ENodeToValue.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"
#include "tests/CAS/AST/NodeTreeFixture.h"
#include "tests/CAS/linear/LinearTestSupport.h"

namespace ast_test {

using kp::ENode;
using kp::SliceRange;
using kp::lintest::Mat;
using kp::lintest::Values;

// A row-major n-d array: the reference value of a node.
struct Nd {
    // An empty shape is a scalar. The helpers below read a missing dimension as 1, so {3} acts as
    // a 3 x 1 column.
    std::vector<int> shape;
    // Element (i, j) of an r x c value sits at i * c + j.
    std::vector<double> a;
};

inline int extent(const std::vector<int>& s, std::size_t k) { return k < s.size() ? s[k] : 1; }
// The empty product is 1, so a scalar shape still counts one element.
inline std::size_t countOf(const std::vector<int>& s) {
    std::size_t n = 1;
    for (int d : s) n *= static_cast<std::size_t>(d);
    return n;
}

// The reference value as a matrix: a scalar is 1 x 1, a vector of n a
// column, a matrix itself.
inline Mat toMat(const Nd& v) {
    const int r = v.shape.empty() ? 1 : v.shape[0];
    const int c = v.shape.size() < 2 ? 1 : v.shape[1];
    // Mat is filled column by column while Nd runs row by row, so the copy must reorder. In a 2 x
    // 3 value, element (0, 1) moves from index 1 to index 2.
    Mat m = kp::lintest::zeros(r, c);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            m.a[static_cast<std::size_t>(i + j * r)] = v.a[static_cast<std::size_t>(i * c + j)];
    return m;
}

// Tests build a tree with the makers, or draw one with affine(), and pass it to
// expectFormMatchesTree(). That compares two independent routes to the same number: the linear
// form evaluated at `point`, and eval() walking the tree. variable() must make every variable,
// because it also records the values both routes read.
class FormTree : public NodeTree {
protected:
    // A 2-d (or 1-d when cols < 0) variable with random values at `values`.
    ENode* variable(int rows, int cols) {
        const Shape s = cols < 0 ? Shape{rows} : Shape{rows, cols};
        ENode* x = var("x" + std::to_string(serial++), s);
        const auto* v = static_cast<const kp::Var*>(x->data);
        // The key is the storage's, not the node's, so every view of a storage sees the same
        // values. serial has already moved on here: the first variable is x0 with seed 1001.
        point[v->memory().key] = kp::lintest::randomValues(countOf(s), 1000u + static_cast<unsigned>(serial));
        return x;
    }
    ENode* constant(int rows, int cols) {
        const Shape s{rows, cols};
        // Constants share the counter with variables but start from another seed base, so a
        // constant does not repeat a variable's values in small trees.
        return dense(kp::lintest::randomValues(countOf(s), 77u + static_cast<unsigned>(serial++)), s);
    }
    // The window travels as a second child. eval() leaves it out of the operand values, and
    // apply() reads it back from the node itself.
    ENode* slice(ENode* of, const SliceRange& w) { return op(kp::kOpSlice, {of, m.newSliceSpec(w)}); }
    ENode* concat(int axis, const Nodes& parts) {
        ENode* n = m.newNode(kp::kExprNode);
        n->exprOP = kp::kOpConcat;
        // The axis has to be in place before the children are appended, since appending them is
        // what infers the shape.
        n->intArgs = {axis};
        n->appendChildren(parts);
        return n;
    }
    // The target shape is the shape of a bare second child, which apply() reads without evaluating
    // it.
    ENode* reshape(ENode* of, const Shape& to) { return op(kp::kOpReshape, {of, bare(kp::kShapeArgNode, to)}); }

    // The reference value of a tree of the operators the tests build.
    Nd eval(const ENode* n) {
        using namespace kp;
        // Leaves are answered here. Everything else evaluates its operands first and hands their
        // values to apply().
        switch (n->type) {
            case kScalarConstNode:
                return {{}, {n->value}};
            case kDenseConstNode:
                return {n->shape, n->constantValues()};
            case kVarNode: {
                // Variable storage runs column by column.
                const auto* v = static_cast<const Var*>(n->data);
                // A variable made with var() alone has no entry in `point`, and at() throws for
                // it.
                const std::vector<double>& s = point.at(v->memory().key);
                const int r = extent(n->shape, 0), c = extent(n->shape, 1);
                Nd out{n->shape, std::vector<double>(s.size())};
                // In a 2 x 3 variable, element (1, 0) is read from storage index 1 and written to
                // row-major index 3.
                for (int i = 0; i < r; ++i)
                    for (int j = 0; j < c; ++j)
                        out.a[static_cast<std::size_t>(i * c + j)] = s[static_cast<std::size_t>(i + j * r)];
                return out;
            }
            default:
                break;
        }
        std::vector<Nd> k;
        // Slice windows and target shapes have no value of their own. They come after the operand,
        // so k[0] still belongs to children[0].
        for (const ENode* c : n->children)
            if (c->type != kSliceSpecNode && c->type != kShapeArgNode) k.push_back(eval(c));
        return apply(n, k);
    }

    // The tensor kernel of a 2-D convolution or correlation kind.
    static int32_t kernelId(int funType) {
        using namespace kp;
        // The ids functionEval() takes. The default stands for the full correlation, so callers
        // must pass one of the six convolution kinds.
        switch (funType) {
            case kFunConv2dSame: return 210;
            case kFunConv2dValid: return 211;
            case kFunConv2dFull: return 212;
            case kFunCorr2dSame: return 220;
            case kFunCorr2dValid: return 221;
            default: return 222;
        }
    }

    // The kernels are called with rank 2, so a vector {3} is given as {3, 1}. The data can stay as
    // it is, because a single column has the same order either way.
    static Nd asMatrixNd(const Nd& v) {
        return {{extent(v.shape, 0), extent(v.shape, 1)}, v.a};
    }

    Nd applyFunction(const ENode* n, std::vector<Nd>& k) {
        using namespace kp;
        if (n->funType == kFunTrace) {
            const int r = extent(k[0].shape, 0), c = extent(k[0].shape, 1);
            double t = 0;
            for (int i = 0; i < r && i < c; ++i) t += k[0].a[static_cast<std::size_t>(i * c + i)];
            return {{}, {t}};
        }
        // Works in both directions: a matrix with both sides above 1 gives its diagonal as a
        // vector, while a row, column or scalar is spread over the diagonal of a square matrix.
        if (n->funType == kFunDiag) {
            const int r = extent(k[0].shape, 0), c = extent(k[0].shape, 1);
            if (r > 1 && c > 1) {
                Nd out{{r}, {}};
                for (int i = 0; i < r; ++i) out.a.push_back(k[0].a[static_cast<std::size_t>(i * c + i)]);
                return out;
            }
            const int len = r * c;
            // A vector of 3 becomes 3 x 3, with its values at indices 0, 4 and 8 and zeros
            // elsewhere.
            Nd out{{len, len}, std::vector<double>(static_cast<std::size_t>(len * len), 0.0)};
            for (int i = 0; i < len; ++i) out.a[static_cast<std::size_t>(i * len + i)] = k[0].a[static_cast<std::size_t>(i)];
            return out;
        }
        // Convolutions through the tensor kernels, which take row-major data.
        Nd x = asMatrixNd(k[0]), w = asMatrixNd(k[1]);
        Tensor xt = makeDenseTensor(2, x.shape.data(), x.a.data(), true);
        Tensor wt = makeDenseTensor(2, w.shape.data(), w.a.data(), true);
        Tensor out;
        std::vector<Tensor*> args{&xt, &wt};
        // ASSERT_EQ would not compile here, since it returns void from a function that must return
        // a value.
        EXPECT_EQ(functionEval(kernelId(n->funType), args, out), 0);
        // The shape comes from the kernel's result, not from the node, so a wrongly inferred node
        // shape cannot slip into the reference.
        const std::vector<int> dims = out.dimsVector();
        const std::size_t count = countOf(dims);
        return {dims, std::vector<double>(out.dense()->data(), out.dense()->data() + count)};
    }

    Nd apply(const ENode* n, std::vector<Nd>& k) {
        using namespace kp;
        if (n->type == kFunNode) return applyFunction(n, k);
        switch (n->exprOP) {
            case kOpParen:
                return k[0];
            case kOpNeg:
                return zip(k[0], {{}, {-1.0}}, [](double a, double b) { return a * b; });
            case kOpDiv:
                // The divisor must be a scalar constant, as its value is read straight from the
                // node. Dividing by -4 multiplies by -0.25, which may differ from a true division
                // in the last bit; the comparison tolerance covers that.
                return zip(k[0], {{}, {1.0 / n->children[1]->value}}, [](double a, double b) { return a * b; });
            case kOpAdd:
                return zip(k[0], k[1], [](double a, double b) { return a + b; });
            case kOpSub:
                return zip(k[0], k[1], [](double a, double b) { return a - b; });
            case kOpSum:
            case kOpElemMul:
            case kOpElemMulN: {
                // Folds from the left. A leading scalar is broadcast by the first zip(), so {2.0,
                // A, B} takes the shape of A from then on.
                Nd acc = k[0];
                for (std::size_t i = 1; i < k.size(); ++i)
                    acc = n->exprOP == kOpSum ? zip(acc, k[i], [](double a, double b) { return a + b; })
                                              : zip(acc, k[i], [](double a, double b) { return a * b; });
                return acc;
            }
            case kOpTranspose: {
                const int r = extent(k[0].shape, 0), c = extent(k[0].shape, 1);
                // In a 2 x 3 operand, element (0, 2) moves from index 2 to index 4 of the 3 x 2
                // result.
                Nd out{{c, r}, std::vector<double>(k[0].a.size())};
                for (int i = 0; i < r; ++i)
                    for (int j = 0; j < c; ++j) out.a[static_cast<std::size_t>(j * r + i)] = k[0].a[static_cast<std::size_t>(i * c + j)];
                return out;
            }
            case kOpMatMul:
                return matmul(k[0], k[1]);
            case kOpSumAll: {
                double s = 0;
                for (double e : k[0].a) s += e;
                return {{}, {s}};
            }
            case kOpReshape:
                // Reshaping keeps the row-major reading order, so only the shape changes: element
                // (1, 0) of a 2 x 3 value becomes (1, 1) of a 3 x 2 one, both at index 3.
                return {n->children[1]->shape, k[0].a};
            case kOpSlice: {
                // Unit-step two-dimensional windows only.
                const auto* w = static_cast<const SliceRange*>(n->children[1]->data);
                const int c = extent(k[0].shape, 1);
                // Stops are exclusive and steps are not looked at. Elements are appended in row
                // order, so the window must hold as many as the node's inferred shape.
                Nd out{n->shape, {}};
                for (int i = w->start[0]; i < w->stop[0]; ++i)
                    for (int j = w->start[1]; j < w->stop[1]; ++j) out.a.push_back(k[0].a[static_cast<std::size_t>(i * c + j)]);
                return out;
            }
            case kOpConcat: {
                // Two-dimensional operands, axis 0 (rows) or 1 (columns).
                const bool rowsAdd = n->intArgs.empty() || n->intArgs[0] == 0;
                const int R = extent(n->shape, 0), C = extent(n->shape, 1);
                Nd out{n->shape, std::vector<double>(static_cast<std::size_t>(R * C))};
                // Rows or columns already filled by earlier parts. Stacking a 1 x 3 part on a 2 x
                // 3 one gives the second part offset 1, so its first element lands at index 3.
                int offset = 0;
                for (const Nd& p : k) {
                    const int r = extent(p.shape, 0), c = extent(p.shape, 1);
                    for (int i = 0; i < r; ++i)
                        for (int j = 0; j < c; ++j) {
                            const int oi = rowsAdd ? i + offset : i, oj = rowsAdd ? j : j + offset;
                            out.a[static_cast<std::size_t>(oi * C + oj)] = p.a[static_cast<std::size_t>(i * c + j)];
                        }
                    offset += rowsAdd ? r : c;
                }
                return out;
            }
            default:
                ADD_FAILURE() << "no reference for exprOP " << n->exprOP;
                return {};
        }
    }

    // Element-wise with a one-element side broadcast.
    template <class F>
    static Nd zip(const Nd& p, const Nd& q, F f) {
        // The result takes the shape of the side that is not a single element, or q's when both
        // are. Two larger sides must have equal counts, since the loop runs over p's.
        const bool pOne = p.a.size() == 1;
        Nd out = pOne ? q : p;
        for (std::size_t i = 0; i < out.a.size(); ++i) out.a[i] = f(pOne ? p.a[0] : p.a[i], q.a.size() == 1 ? q.a[0] : q.a[i]);
        return out;
    }

    static Nd matmul(const Nd& p, const Nd& q) {
        // The inner size is read from p alone, so q must have that many rows. A vector on the
        // right counts as one column.
        const int r = extent(p.shape, 0), kk = extent(p.shape, 1), c = extent(q.shape, 1);
        Nd out{{r, c}, std::vector<double>(static_cast<std::size_t>(r * c), 0.0)};
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < c; ++j)
                for (int t = 0; t < kk; ++t)
                    out.a[static_cast<std::size_t>(i * c + j)] +=
                        p.a[static_cast<std::size_t>(i * kk + t)] * q.a[static_cast<std::size_t>(t * c + j)];
        return out;
    }

    // A random affine tree of shape rows x cols.  Under a window (inside a
    // slice) only the operators that pass a window on element by element
    // are drawn.
    ENode* affine(int rows, int cols, int depth, bool windowed) {
        using namespace kp;
        // The draw covers cases 0 to 8 under a window, 0 to 14 otherwise, and 15 and 16 only with
        // convolutions on. A new operator allowed under a window must therefore be numbered below
        // 9.
        const int kinds = windowed ? 9 : (withConvolutions ? 17 : 15);
        // At depth 0 only the two leaves remain, and every recursive call lowers depth by one, so
        // the tree is finite.
        const int kind = depth <= 0 ? static_cast<int>(rng() % 2) : static_cast<int>(rng() % kinds);
        // Operands are drawn inside braced lists, which C++ evaluates left to right, so a seed
        // gives the same tree with any compiler.
        auto sub = [&](int r, int c) { return affine(r, c, depth - 1, windowed); };
        switch (kind) {
            case 0: return variable(rows, cols);
            case 1: return constant(rows, cols);
            case 2: return op(kOpNeg, {sub(rows, cols)});
            case 3: return op(kOpAdd, {sub(rows, cols), sub(rows, cols)});
            case 4: return op(kOpSub, {sub(rows, cols), sub(rows, cols)});
            case 5: return op(kOpSum, {sub(rows, cols), num(0.5), sub(rows, cols)});
            case 6: return op(kOpDiv, {sub(rows, cols), num(-4.0)});
            case 7: return op(kOpElemMul, {num(1.5), sub(rows, cols)});
            case 8: return op(kOpTranspose, {sub(cols, rows)});
            case 9: return op(kOpElemMul, {sub(rows, cols), constant(rows, cols)});
            case 10: return op(kOpElemMulN, {num(2.0), sub(rows, cols), constant(rows, cols)});
            case 11: return op(kOpMatMul, {constant(rows, 2), sub(2, cols)});
            case 12: {
                // The operand is larger than the result, so the window is a proper part of it: one
                // row is left out on each side, two columns before and one after.
                SliceRange w;
                w.push(1, 1 + rows);
                w.push(2, 2 + cols);
                return slice(affine(rows + 2, cols + 3, depth - 1, true), w);
            }
            case 13: return reshape(sub(cols, rows), {rows, cols});
            case 15:
            case 16: return convolution(rows, cols, depth);
            // Case 14. A side of length 1 cannot be split, so such a draw falls back to
            // parentheses.
            default: {
                const bool stack = rng() % 2 == 0;
                if (stack && rows > 1) return concat(0, {sub(1, cols), sub(rows - 1, cols)});
                if (!stack && cols > 1) return concat(1, {sub(rows, cols - 1), sub(rows, 1)});
                return op(kOpParen, {sub(rows, cols)});
            }
        }
    }

    // A 2-D convolution or correlation of a random affine operand with a
    // constant kernel, of any of the six kinds, giving rows x cols.
    ENode* convolution(int rows, int cols, int depth) {
        using namespace kp;
        // Relies on the six kinds having consecutive codes that start at kFunConv2dSame.
        const int kind = kFunConv2dSame + static_cast<int>(rng() % 6);
        const bool valid = kind == kFunConv2dValid || kind == kFunCorr2dValid;
        const bool full = kind == kFunConv2dFull || kind == kFunCorr2dFull;
        int kr = 1 + static_cast<int>(rng() % 3), kc = 1 + static_cast<int>(rng() % 3);
        // A full result is larger than its operand by the kernel size minus one. With rows 2 and
        // kr 3 the operand would have 0 rows; clamping kr to 2 leaves 1.
        if (full) kr = std::min(kr, rows), kc = std::min(kc, cols);
        // Solves the output size for the operand size: a valid result of 4 rows with a kernel of 3
        // needs 6, as 6 - 3 + 1 = 4.
        const int xr = valid ? rows + kr - 1 : (full ? rows - kr + 1 : rows);
        const int xc = valid ? cols + kc - 1 : (full ? cols - kc + 1 : cols);
        ENode* n = fun(kind, {affine(xr, xc, depth - 1, false), constant(kr, kc)});
        n->shape = {rows, cols};  // the full kinds keep the shape they are made with
        return n;
    }

    // The tree as text, for failure messages.
    static std::string text(const ENode* n) {
        std::string s = n->toString() + kp::shapeText(n->shape);
        if (n->children.empty()) return s;
        s += "(";
        for (std::size_t k = 0; k < n->children.size(); ++k) s += (k ? ", " : "") + text(n->children[k]);
        return s + ")";
    }

    // The tolerance is there because the form and the tree add and multiply in different orders.
    void expectFormMatchesTree(const ENode* n, const std::string& what) {
        const kp::Linear f = n->linearize();
        kp::lintest::expectSameMat(kp::lintest::evalForm(f, point), toMat(eval(n)), what + ": " + text(n), 1e-9);
    }

    // The fixed seed makes every run draw the same trees, so a failure can be repeated.
    std::mt19937 rng{20261216u};
    // Lets affine() draw convolutions as well.
    bool withConvolutions = false;
    Values point;
    int serial = 0;
};

}  // namespace ast_test
