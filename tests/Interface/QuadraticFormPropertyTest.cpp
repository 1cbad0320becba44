// The quadratic objective the conversion builds, against the tensor kernels'
// value of the same tree, at random points: element products of two affine
// forms in every orientation (vectors, rows and columns taken by slices that
// drop an axis or keep it, transposes, reshapes, constant matrix products),
// constant weights of every broadcasting shape beside them or inside them,
// squares and sums of squares, and matrix products with a variable on both
// sides.  Each tree is converted after the simplification the solve runs
// first, and the functions and quadratic pieces that come out are evaluated
// through their own value operators, auxiliary variables at the values their
// defining equalities give them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "Interface/LinearQuadPieces.h"
#include "Interface/ObjectiveConversion.h"
#include "runtime/Exception.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/TensorArithmetic.h"
#include "tensor/TensorMatmul.h"
#include "tests/Interface/ConversionTestSupport.h"

namespace {

using ast_test::Nd;
using kp::ENode;
using kp::SliceRange;

constexpr int32_t kSquareKernel = 109;
constexpr double kRelTol = 1e-10;

// A node and how it reads, for failure messages.
struct Expr {
    ENode* node;
    std::string what;
};

class QuadraticFormProperty : public conv_test::ConversionTree {
protected:
    using Shape = std::vector<int>;

    // ---- the reference: the tree evaluated by the tensor kernels ----

    static Tensor tensorOf(Nd v) {
        return makeDenseTensor(static_cast<int>(v.shape.size()), v.shape.data(), v.a.data(), true);
    }
    static Nd ndOf(Tensor t) {
        if (!t.isDense()) t.toggleType();
        return denseNd(t);
    }
    static Nd denseNd(const Tensor& t) {
        const std::vector<int> dims = t.dimsVector();
        return {dims, std::vector<double>(t.dense()->data(), t.dense()->data() + ast_test::countOf(dims))};
    }
    static Tensor checked(TensorResult r) {
        EXPECT_TRUE(r.ok) << "a kernel refused its operands";
        return std::move(r.value);
    }
    static Tensor number(double v) { return tensorOf({{}, {v}}); }
    // The element sum (Tensor::sum counts a tensor without dimensions as 0).
    static double elementSum(Tensor& t) {
        if (!t.isDense()) t.toggleType();
        return conv_test::elementSum(denseNd(t));
    }
    static Tensor kernelFunction(int32_t id, Tensor a) {
        std::vector<Tensor*> args{&a};
        Tensor out;
        EXPECT_EQ(functionEval(id, args, out), 0);
        return out;
    }
    static double sumOfSquares(Tensor a) {
        Tensor squares = kernelFunction(kSquareKernel, std::move(a));
        return elementSum(squares);
    }

    Tensor kernelValue(const ENode* n) {
        using namespace kp;
        switch (n->type) {
            case kScalarConstNode: return number(n->value);
            case kDenseConstNode: return tensorOf({n->shape, n->constantValues()});
            case kVarNode: return tensorOf(eval(n));
            default: break;
        }
        std::vector<Tensor> k;
        for (const ENode* c : n->children)
            if (c->type != kSliceSpecNode && c->type != kShapeArgNode) k.push_back(kernelValue(c));
        if (n->type == kFunNode) {
            if (n->funType == kFunSquare) return kernelFunction(kSquareKernel, std::move(k[0]));
            if (n->funType == kFunSumFor) return number(elementSum(k[0]));
            if (n->funType == kFunGQuad) return number(sumOfSquares(std::move(k[0])));
            ADD_FAILURE() << "no kernel for function " << n->funType;
            return number(0.0);
        }
        switch (n->exprOP) {
            case kOpParen: return std::move(k[0]);
            case kOpNeg: return checked(tensorMultiply(k[0], number(-1.0)));
            case kOpAdd: return checked(tensorAdd(k[0], k[1]));
            case kOpSub: return checked(tensorSubtract(k[0], k[1]));
            case kOpDiv: return checked(tensorDivide(k[0], k[1]));
            case kOpSum:
            case kOpElemMul:
            case kOpElemMulN: {
                Tensor acc = std::move(k[0]);
                for (std::size_t i = 1; i < k.size(); ++i)
                    acc = checked(n->exprOP == kOpSum ? tensorAdd(acc, k[i]) : tensorMultiply(acc, k[i]));
                return acc;
            }
            case kOpTranspose: return k[0].transpose();
            case kOpMatMul: return checked(tensorMatmul(k[0], k[1]));
            case kOpSumAll: return number(elementSum(k[0]));
            case kOpReshape: {
                const Shape& to = n->shape;
                EXPECT_TRUE(k[0].reshape(TensorShape(static_cast<int>(to.size()), to.data())));
                return std::move(k[0]);
            }
            case kOpSlice: {
                const auto* w = static_cast<const SliceRange*>(n->children[1]->data);
                return checked(k[0].slice(w->dims(), w->start.data(), w->stop.data(), w->step.data()));
            }
            default: ADD_FAILURE() << "no kernel for exprOP " << n->exprOP; return number(0.0);
        }
    }

    double referenceValue(const ENode* n) {
        const Nd v = ndOf(kernelValue(n));
        EXPECT_EQ(v.a.size(), 1u) << "the objective is not one number";
        return v.a.empty() ? 0.0 : v.a[0];
    }

    // ---- the conversion's value ----

    // The objective's functions and the accumulated linear and quadratic
    // parts, evaluated at the point.
    double convertedValue(const ENode* n) {
        kp::RawModel model;
        kp::ProductAccumulator parts;
        int next = 1000;
        const kp::ConversionResult r = kp::convertObjective(1.0, n, model, parts, next);
        const std::vector<kp::valueKey> made = valueAuxiliaries(model);
        const double v =
            conv_test::resultValue(r, point) + conv_test::resultValue(kp::buildQuadraticPieces(1.0, parts), point);
        for (kp::valueKey k : made) point.erase(k);
        return v;
    }

    // Every auxiliary variable the conversion made takes the value its
    // defining equality (form - y == lo, the form's constant moved into lo)
    // gives it at the point; they come in the order they were made, so an
    // auxiliary of an auxiliary finds its operand's value.
    std::vector<kp::valueKey> valueAuxiliaries(const kp::RawModel& model) {
        std::vector<kp::valueKey> made;
        for (const kp::Constraint& c : model.constraints) {
            const kp::LinTerm* aux = nullptr;
            kp::Linear rest;
            rest.constant = c.form.constant;
            for (const kp::LinTerm& t : c.form.terms) {
                const bool unknown = t.hasVar() && point.count(t.var.memory().key) == 0;
                if (unknown && aux == nullptr && !t.left && !t.right) aux = &t;
                else rest.addTerm(t);
            }
            if (aux == nullptr) {
                ADD_FAILURE() << "a constraint of the objective defines no auxiliary";
                continue;
            }
            const kp::lintest::Mat known = kp::lintest::evalForm(rest, point);
            const kp::lintest::Mat lo = kp::lintest::ofValue(*c.lo);
            const int rows = aux->var.rows(), cols = aux->var.cols();
            // The solver reads a bound element by element: one number, or
            // one per element of the constraint.
            if (!(lo.rows == 1 && lo.cols == 1) && !(lo.rows == rows && lo.cols == cols))
                ADD_FAILURE() << "a " << lo.rows << " x " << lo.cols << " bound on a " << rows << " x " << cols
                              << " auxiliary";
            std::vector<double> y(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
            for (int j = 0; j < cols; ++j)
                for (int i = 0; i < rows; ++i)
                    y[static_cast<std::size_t>(aux->var.getAt(i, j).firstIndex())] =
                        (lo(i, j) - known(i, j)) / aux->coef;
            point[aux->var.memory().key] = std::move(y);
            made.push_back(aux->var.memory().key);
        }
        return made;
    }

    // ---- the random trees ----

    int draw(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    static std::string dims(const Shape& s) {
        std::string t = "[";
        for (std::size_t k = 0; k < s.size(); ++k) t += (k ? "," : "") + std::to_string(s[k]);
        return t + "]";
    }

    Expr freshVariable(const Shape& s) {
        const int rows = s.empty() ? 1 : s[0];
        const int cols = s.size() < 2 ? -1 : s[1];
        ENode* x = s.empty() ? var("x" + std::to_string(serial++), {}) : variable(rows, cols);
        if (s.empty()) {
            const auto* v = static_cast<const kp::Var*>(x->data);
            point[v->memory().key] = kp::lintest::randomValues(1, 1000u + static_cast<unsigned>(serial));
        }
        return {x, "x" + dims(s)};
    }

    // A positive weight, so that weighted squares stay convex.
    Expr weight(const Shape& s) {
        if (s.empty()) return {num(0.25 + 0.5 * draw(5)), "w"};
        std::vector<double> v = kp::lintest::randomValues(ast_test::countOf(s), 300u + serial++);
        for (double& e : v) e = 0.25 + std::fabs(e);
        return {dense(v, s), "W" + dims(s)};
    }
    // A constant of either sign.
    Expr data(const Shape& s) {
        if (s.empty()) return {num(-1.0 + 0.5 * draw(5)), "c"};
        return {dense(kp::lintest::randomValues(ast_test::countOf(s), 300u + serial++), s), "C" + dims(s)};
    }

    // An element or a line of a larger matrix variable, by a slice.
    Expr slicedVariable(const Shape& s) {
        const int extra = 1 + draw(2);
        SliceRange w;
        std::string what;
        Shape of;
        if (s.empty()) {
            of = {2, 3};
            const int i = draw(2), j = draw(3);
            w.push(i, -1);
            w.push(j, -1);
            what = "[" + std::to_string(i) + ", " + std::to_string(j) + "]";
        } else if (s.size() == 1 && draw(2) == 0) {
            // X[i, :] of a (1 + extra) x n variable.
            of = {1 + extra, s[0]};
            const int i = draw(of[0]);
            w.push(i, -1);
            w.push(0, s[0]);
            what = "[" + std::to_string(i) + ", :]";
        } else if (s.size() == 1) {
            // X[:, j] of an n x (1 + extra) variable.
            of = {s[0], 1 + extra};
            const int j = draw(of[1]);
            w.push(0, s[0]);
            w.push(j, -1);
            what = "[:, " + std::to_string(j) + "]";
        } else {
            // A window keeping both axes.
            of = {s[0] + extra, s[1] + 1};
            const int r0 = draw(extra + 1), c0 = draw(2);
            w.push(r0, r0 + s[0]);
            w.push(c0, c0 + s[1]);
            what = "[" + std::to_string(r0) + ":" + std::to_string(r0 + s[0]) + ", " + std::to_string(c0) + ":" +
                   std::to_string(c0 + s[1]) + "]";
        }
        const Expr x = freshVariable(of);
        return {slice(x.node, w), x.what + what};
    }

    // Another shape of as many elements.
    Shape otherShapeOf(const Shape& s) {
        const int n = static_cast<int>(ast_test::countOf(s));
        std::vector<Shape> options = {{n}, {1, n}, {n, 1}};
        if (n % 2 == 0 && n > 2) options.push_back({2, n / 2});
        if (n % 3 == 0 && n > 3) options.push_back({n / 3, 3});
        std::vector<Shape> others;
        for (const Shape& o : options)
            if (o != s) others.push_back(o);
        return others[static_cast<std::size_t>(draw(static_cast<int>(others.size())))];
    }

    // A random affine expression of shape s.
    Expr affine(const Shape& s, int depth) {
        using namespace kp;
        const int kind = depth <= 0 ? draw(2) : draw(9);
        const bool oneElement = ast_test::countOf(s) == 1;
        switch (kind) {
            case 0: return freshVariable(s);
            case 1: return slicedVariable(s);
            case 2: {
                if (s.empty()) return freshVariable(s);
                const Shape t = s.size() == 1 ? s : Shape{s[1], s[0]};
                const Expr a = affine(t, depth - 1);
                return {op(kOpTranspose, {a.node}), a.what + ".T"};
            }
            case 3: {
                if (oneElement) return slicedVariable(s);
                const Expr a = affine(otherShapeOf(s), depth - 1);
                return {reshape(a.node, s), "reshape(" + a.what + ", " + dims(s) + ")"};
            }
            case 4: {
                const Expr a = affine(s, depth - 1), b = affine(s, depth - 1);
                const bool plus = draw(2) == 0;
                return {op(plus ? kOpAdd : kOpSub, {a.node, b.node}),
                        "(" + a.what + (plus ? " + " : " - ") + b.what + ")"};
            }
            case 5: {
                const Expr a = affine(s, depth - 1);
                const Expr c = data(broadcastShapeFor(s));
                return {op(kOpAdd, {a.node, c.node}), "(" + a.what + " + " + c.what + ")"};
            }
            case 6: {
                const Expr a = affine(s, depth - 1);
                if (draw(2) == 0) return {op(kOpElemMul, {num(-1.5), a.node}), "-1.5 .* " + a.what};
                return {op(kOpDiv, {a.node, num(4.0)}), a.what + " / 4"};
            }
            case 7: {
                const Expr a = affine(s, depth - 1);
                const Expr g = weight(s);
                return {op(kOpElemMul, {g.node, a.node}), "(" + g.what + " .* " + a.what + ")"};
            }
            default: return constantProduct(s, depth);
        }
    }

    // A constant matrix times an affine operand, giving shape s.
    Expr constantProduct(const Shape& s, int depth) {
        using namespace kp;
        const int k = 2 + draw(2);
        if (s.empty()) {
            const Expr c = data({k}), a = affine({k}, depth - 1);
            return {op(kOpMatMul, {c.node, a.node}), "(" + c.what + " @ " + a.what + ")"};
        }
        if (s.size() == 1) {
            const Expr c = data({s[0], k}), a = affine({k}, depth - 1);
            return {op(kOpMatMul, {c.node, a.node}), "(" + c.what + " @ " + a.what + ")"};
        }
        if (s[0] == 1) {
            const Expr a = affine({1, k}, depth - 1), c = data({k, s[1]});
            return {op(kOpMatMul, {a.node, c.node}), "(" + a.what + " @ " + c.what + ")"};
        }
        const Expr c = data({s[0], k}), a = affine({k, s[1]}, depth - 1);
        return {op(kOpMatMul, {c.node, a.node}), "(" + c.what + " @ " + a.what + ")"};
    }

    // A shape that broadcasts against s: s itself, 0-d, or for a matrix its
    // row [n], [1, n] or column [m, 1].
    Shape broadcastShapeFor(const Shape& s) {
        if (s.size() < 2) return draw(2) == 0 ? s : Shape{};
        switch (draw(5)) {
            case 0: return {};
            case 1: return {s[1]};
            case 2: return {1, s[1]};
            case 3: return {s[0], 1};
            default: return s;
        }
    }

    Shape randomShape() {
        static const std::vector<Shape> shapes = {{}, {3}, {4}, {1, 3}, {3, 1}, {2, 3}, {3, 2}, {2, 2}};
        return shapes[static_cast<std::size_t>(draw(static_cast<int>(shapes.size())))];
    }

    Expr sumOf(const Expr& e) { return {op(kp::kOpSumAll, {e.node}), "sum(" + e.what + ")"}; }
    Expr squareOf(const Expr& e) { return {fun(kp::kFunSquare, {e.node}), "square(" + e.what + ")"}; }
    Expr product(const Expr& a, const Expr& b) {
        return {op(kp::kOpElemMul, {a.node, b.node}), "(" + a.what + " .* " + b.what + ")"};
    }

    // Two affine operands of one shape, or of shapes that broadcast to the
    // first.
    std::pair<Expr, Expr> operandPair(const Shape& s, int depth) {
        const Expr u = affine(s, depth);
        if (s.size() == 2 && draw(3) == 0) return {u, affine(broadcastShapeFor(s), depth)};
        if (draw(4) == 0) return {u, u};  // the same node on both sides
        return {u, affine(s, depth)};
    }

    // A random scalar quadratic objective.
    Expr quadratic(int depth) {
        using namespace kp;
        const Shape s = randomShape();
        const int d = 1 + draw(2);
        switch (draw(depth > 0 ? 10 : 8)) {
            case 0: {
                const auto [u, v] = operandPair(s, d);
                return sumOf(product(u, v));
            }
            case 1: {
                // A weight beside the product, on either side.
                const auto [u, v] = operandPair(s, d);
                const Expr g = weight(broadcastShapeFor(s));
                return draw(2) == 0 ? sumOf(product(g, product(u, v))) : sumOf(product(product(u, v), g));
            }
            case 2: {
                // A weight inside the product.
                const auto [u, v] = operandPair(s, d);
                const Expr g = weight(broadcastShapeFor(s));
                return sumOf(product(u, product(g, v)));
            }
            case 3: {
                // An n-ary product with constant factors first.
                const auto [u, v] = operandPair(s, d);
                const Expr g = weight(broadcastShapeFor(s));
                return {sumOf({op(kOpElemMulN, {num(0.5), g.node, u.node, v.node}),
                               "(0.5 .* " + g.what + " .* " + u.what + " .* " + v.what + ")"})};
            }
            case 4: return sumOf(squareOf(affine(s, d)));
            case 5: {
                const Expr g = weight(broadcastShapeFor(s));
                return sumOf(product(g, squareOf(affine(s, d))));
            }
            case 6: return innerProduct(d);
            case 7: return matrixProductSum(d);
            case 8: {
                const Expr a = quadratic(depth - 1), b = quadratic(depth - 1);
                return {op(kOpAdd, {a.node, b.node}), a.what + " + " + b.what};
            }
            default: {
                const Expr a = quadratic(depth - 1);
                const Expr l = sumOf(affine(randomShape(), 1));
                return {op(kOpSub, {op(kOpElemMul, {num(0.5), a.node}), l.node}), "0.5 .* " + a.what + " - " + l.what};
            }
        }
    }

    // u @ v or u @ C @ v for vector operands given as [n], [1, n] or [n, 1].
    Expr innerProduct(int depth) {
        using namespace kp;
        const int n = 2 + draw(3);
        const Shape left = draw(2) == 0 ? Shape{n} : Shape{1, n};
        const Shape right = draw(2) == 0 ? Shape{n} : Shape{n, 1};
        const Expr u = affine(left, depth);
        const Expr v = draw(4) == 0 && left.size() == 1 && right.size() == 1 ? u : affine(right, depth);
        if (draw(2) == 0) return {op(kOpMatMul, {u.node, v.node}), "(" + u.what + " @ " + v.what + ")"};
        const Expr q = data({n, n});
        return {op(kOpMatMul, {op(kOpMatMul, {u.node, q.node}), v.node}),
                "(" + u.what + " @ " + q.what + " @ " + v.what + ")"};
    }

    // sum(U @ V) of two matrix operands, or sum(square(C @ u - b)).
    Expr matrixProductSum(int depth) {
        using namespace kp;
        const int m = 1 + draw(3), k = 2 + draw(2), n = 1 + draw(3);
        if (draw(2) == 0) {
            const Expr u = affine({m, k}, depth), v = affine({k, n}, depth);
            return sumOf({op(kOpMatMul, {u.node, v.node}), "(" + u.what + " @ " + v.what + ")"});
        }
        const Expr c = data({m + 1, k}), u = affine({k}, depth), b = data({m + 1});
        return sumOf(squareOf({op(kOpSub, {op(kOpMatMul, {c.node, u.node}), b.node}),
                               "(" + c.what + " @ " + u.what + " - " + b.what + ")"}));
    }

    // The reference value of the tree, then the conversion's value of the
    // tree as the solve converts it (canonical order, simplified).  Every
    // tree drawn is one the conversion takes: a refusal fails too.
    void check(const Expr& e, int trial) {
        const double want = referenceValue(e.node);
        ENode* n = e.node;
        kp::canonicalize(n);
        n->simplify();
        try {
            EXPECT_NEAR(convertedValue(n), want, kRelTol * std::max(1.0, std::fabs(want)))
                << "trial " << trial << ": " << e.what << "\n  simplified: " << text(n);
        } catch (const util::MyException& x) {
            ADD_FAILURE() << "trial " << trial << " refused at " << x.location() << ": " << e.what;
        } catch (const std::exception& x) {
            ADD_FAILURE() << "trial " << trial << " raised " << x.what() << ": " << e.what
                          << "\n  simplified: " << text(n);
        }
    }

    std::mt19937 rng{7291u};
};

TEST_F(QuadraticFormProperty, TheConvertedObjectiveHasTheKernelValueAtRandomPoints) {
    for (int trial = 0; trial < 300; ++trial) check(quadratic(1), trial);
}

}  // namespace
