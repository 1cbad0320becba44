// The pre-solvers of the graph-form road, checked as round trips: a point
// of the original linear-algebra model is carried to the graph form by the
// definition of the new variables (x' = Q^T x, z' = P^T z, the eliminated
// side solved from its diagonal), where it must satisfy y = A x with every
// row and column function finite and give the same objective; the
// post-solves must then give the original point back.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <typeinfo>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/graphform/LAPresolvers.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"

using kp::BasicPFun;
using kp::BlockMatrix;
using kp::Matrix;
using kp::ProximalFunctionPtr;
using Dense = Eigen::MatrixXd;
using Vec = Eigen::VectorXd;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// f(v) of a scalar function, its affine constant included (the value
// operator of the identity kind leaves it out).
double valueAt(const ProximalFunctionPtr& f, double v) {
    auto copy = std::dynamic_pointer_cast<BasicPFun>(f->clone());
    if (!copy) {
        // Reports the failed cast and returns infinity, so the caller's sum cannot pass for a
        // finite objective and the null pointer is not used.
        ADD_FAILURE() << "not an element-wise function";
        return kInf;
    }
    copy->setVars({kp::Var(kp::Memory(4u, std::uint64_t(0)))});
    copy->normalizeVar();
    return copy->valueOp()(&v) + copy->affineConstant();
}

double sumAt(const std::vector<ProximalFunctionPtr>& fs, const Vec& v) {
    EXPECT_EQ(Eigen::Index(fs.size()), v.size());
    double s = 0.0;
    for (Eigen::Index i = 0; i < v.size() && i < Eigen::Index(fs.size()); ++i) s += valueAt(fs[std::size_t(i)], v[i]);
    return s;
}

Vec concat(const Vec& a, const Vec& b) {
    Vec out(a.size() + b.size());
    out << a, b;
    return out;
}

std::vector<double> toStd(const Vec& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

Vec toVec(const std::vector<double>& v) { return Eigen::Map<const Vec>(v.data(), Eigen::Index(v.size())); }

// Copies the matrix into shared storage and wraps it as a grid of one block, which is why tests
// can reach it as blocks[0].
BlockMatrix gridOf(const Matrix& m) { return BlockMatrix::fromMatrix(std::make_shared<Matrix>(m)); }

Dense denseOf(const Matrix& m) {
    Dense d(m.numRows(), m.numCols());
    for (int i = 0; i < m.numRows(); ++i)
        for (int j = 0; j < m.numCols(); ++j) d(i, j) = m.at(i, j);
    return d;
}

// WideDiagonal: a diagonal with one zero column after it, so one function
// argument is identically 0 whatever the variables.
enum class Map { None, Diagonal, WideDiagonal, General };

// A side of length 0 is absent and its map is None. aDiag requires eqRows == n and bDiag requires
// eqRows == m, because the diagonal block is built square.
struct Shape {
    int n, m;      // lengths of x and z
    Map q, p;      // the maps into the functions' arguments
    int eqRows, ineqRows;
    bool aDiag = false, bDiag = false;  // A (B) square diagonal and w = 0
};

// A linear-algebra model with random data around a known point (x, z)
// that satisfies its rows, together with its dense pieces.
struct HandModel {
    // The model's segmented vectors refer to these arrays: a test that writes to l or u after
    // construction expects the model to see the change. They must therefore live as long as the
    // model and must not be resized.
    std::vector<double> w, l, u;
    kp::ZORVObjLAModel model;
    Vec x, z;
    Dense Q, P;
    double objective = 0.0;

    // Every random number comes from gen in the order of these statements, so adding or moving a
    // draw changes the data that a seed stands for.
    HandModel(const Shape& s, unsigned seed) : gen(seed) {
        x = random(s.n, -1, 1);
        z = random(s.m, -1, 1);
        // An absent side has zero columns here, so A * x + B * z and the row sums further down
        // work without special cases.
        Dense A = Dense::Zero(s.eqRows, s.n), B = Dense::Zero(s.eqRows, s.m);
        if (s.n > 0) {
            Q = mapOf(s.q, s.n);
            // Built from plain triplets even when Q is diagonal, so the pre-solver has to
            // recognise the diagonal from the entries. Only A and B use the explicit diagonal
            // form.
            model.Q = gridOf(matrixOf(Q, false));
        }
        if (s.m > 0) {
            P = mapOf(s.p, s.m);
            model.P = gridOf(matrixOf(P, false));
        }
        if (s.eqRows > 0 && s.n > 0) A = s.aDiag ? diagonal(s.n) : sparse(s.eqRows, s.n);
        if (s.eqRows > 0 && s.m > 0) B = s.bDiag ? diagonal(s.m) : sparse(s.eqRows, s.m);
        // With w = 0 a diagonal A gives x = -(B z) / diag(A), which replaces the random x. This
        // has to come before the bounded rows and the objective, which are computed from the final
        // point.
        if (s.aDiag) x = -(B * z).cwiseQuotient(A.diagonal());
        if (s.bDiag) z = -(A * x).cwiseQuotient(B.diagonal());
        // In the diagonal cases w is set to exact zeros, since A * x + B * z could leave rounding
        // residue.
        const Vec wv = s.aDiag || s.bDiag ? Vec::Zero(s.eqRows) : Vec(A * x + B * z);
        w = toStd(wv);
        if (s.n > 0 && s.eqRows > 0) model.A = gridOf(matrixOf(A, s.aDiag));
        if (s.m > 0 && s.eqRows > 0) model.B = gridOf(matrixOf(B, s.bDiag));
        if (s.ineqRows > 0) {
            const Dense C = s.n > 0 ? sparse(s.ineqRows, s.n) : Dense::Zero(s.ineqRows, 0);
            const Dense D = s.m > 0 ? sparse(s.ineqRows, s.m) : Dense::Zero(s.ineqRows, 0);
            if (s.n > 0) model.C = gridOf(matrixOf(C, false));
            if (s.m > 0) model.D = gridOf(matrixOf(D, false));
            const Vec row = C * x + D * z;
            for (int j = 0; j < s.ineqRows; ++j) {
                // The margins are at least 0.1, so the known point lies strictly inside its bounds
                // and rounding cannot push it out. A missing bound appears as -1e30 below and as
                // infinity above, which covers both spellings.
                const int side = j % 3;  // both bounds, lower only, upper only
                l.push_back(side == 2 ? -1e30 : row[j] - uniform(0.1, 1.0));
                u.push_back(side == 1 ? kInf : row[j] + uniform(0.1, 1.0));
            }
        }
        // Done only after w, l and u have their final length, since a later push_back could move
        // the arrays the model refers to.
        model.w = kp::SegmentedVector::fromArray(int(w.size()), w.data());
        model.l = kp::SegmentedVector::fromArray(int(l.size()), l.data());
        model.u = kp::SegmentedVector::fromArray(int(u.size()), u.data());
        // One function per column of the map, not per variable: a wide or general Q with n = 3 has
        // four. An absent side has an empty map and gets no functions.
        model.f = functions(int(Q.cols()));
        model.g = functions(int(P.cols()));
        // The functions act on the mapped arguments Q^T x and P^T z, so this is the value the
        // graph form has to reproduce.
        objective = (s.n > 0 ? sumAt(model.f, Q.transpose() * x) : 0.0) +
                    (s.m > 0 ? sumAt(model.g, P.transpose() * z) : 0.0);
    }

    std::mt19937 gen;

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); }
    Vec random(int n, double lo, double hi) {
        Vec v(n);
        for (int i = 0; i < n; ++i) v[i] = uniform(lo, hi);
        return v;
    }
    Dense diagonal(int n) {
        Vec d(n);
        // Signs alternate and sizes lie between 1 and 2, for example +1.3, -1.8, +1.1. No entry is
        // near zero, so dividing by the diagonal is well behaved, and negative factors are covered
        // too.
        for (int i = 0; i < n; ++i) d[i] = (i % 2 ? -1.0 : 1.0) * uniform(1.0, 2.0);
        return d.asDiagonal();
    }
    // About half the entries set, so that small blocks come out dense and
    // larger ones compressed.
    Dense sparse(int rows, int cols) {
        // The diagonal entries are set whatever the draw says, so a small matrix cannot come out
        // entirely zero.
        Dense d = Dense::Zero(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                if (uniform(0, 1) < 0.5 || i == j) d(i, j) = uniform(-2, 2);
        return d;
    }
    Dense mapOf(Map kind, int n) {
        if (kind == Map::Diagonal) return diagonal(n);
        if (kind == Map::WideDiagonal) {
            Dense q = Dense::Zero(n, n + 1);
            q.leftCols(n) = diagonal(n);
            return q;
        }
        // One column more than rows, so there are more function arguments than variables.
        Dense q = sparse(n, n + 1);
        // Sets an entry in the last column, away from the diagonal, so the random pattern cannot
        // produce a diagonal map by chance.
        q(0, n) = 1.5;  // not diagonal
        return q;
    }
    static Matrix matrixOf(const Dense& d, bool diagonal) {
        if (diagonal) return Matrix::diagonal(toStd(d.diagonal()));
        std::vector<std::int32_t> r, c;
        std::vector<double> v;
        // Goes column by column and leaves zeros out, so the matrix sees only the entries that are
        // really set.
        for (int j = 0; j < d.cols(); ++j)
            for (int i = 0; i < d.rows(); ++i)
                if (d(i, j) != 0.0) {
                    r.push_back(i);
                    c.push_back(j);
                    v.push_back(d(i, j));
                }
        return Matrix::fromTriplets(int(d.rows()), int(d.cols()), r, c, v);
    }
    std::vector<ProximalFunctionPtr> functions(int count) {
        // The kinds repeat in this order, so three functions are square, absolute value and
        // identity; the exponential appears only from the fourth column on.
        static const int kinds[] = {kp::kSquareKind, kp::kAbsKind, kp::kIdentityKind, kp::kExpKind};
        std::vector<ProximalFunctionPtr> out;
        for (int i = 0; i < count; ++i) {
            auto f = std::make_shared<BasicPFun>(kinds[i % 4], kp::makeScalarValue(uniform(0.5, 1.5)),
                                                 kp::makeScalarValue(uniform(-1, 1)), kp::makeScalarValue(uniform(0.5, 2)));
            f->weight = uniform(0.5, 2.0);
            out.push_back(f);
        }
        return out;
    }
};

// The post-solves rely on what each pre-solver recorded during apply, so one Chain serves one
// model, from its presolve to its post-solve.
struct Chain {
    kp::ToXSidePreSolver toX;
    kp::ToScalarPreSolver toScalar;
    kp::EliminateConsPreSolver eliminate;

    int apply(kp::ZORVObjLAModel& m) {
        SolverParams params;
        params.verbose_level = 3;
        // Stops at the first non-zero status and returns it, which is how infeasible bounds reach
        // the caller.
        for (kp::ModelTransfer* step : std::initializer_list<kp::ModelTransfer*>{&toX, &toScalar, &eliminate})
            if (const int r = step->run(m, params); r != 0) return r;
        return 0;
    }
    void postsolve(kp::KPSolution& s) {
        // The reverse of the presolve order: the eliminated side comes back first, then the
        // original variables, and last the swap of the sides.
        eliminate.postsolve(s);
        toScalar.postsolve(s);
        toX.postsolve(s);
    }
};

// The original point in the variables of the graph form, from the
// definitions of the new variables of each strategy.
Vec graphFormPoint(const HandModel& h, const Chain& c) {
    Vec x = h.x, z = h.z;
    Dense Q = h.Q, P = h.P;
    // A model with only a z side has been turned into an x side, so the point and its maps change
    // places before the strategies are applied.
    if (c.toX.swapped) {
        std::swap(x, z);
        std::swap(Q, P);
    }
    const Vec xs = Q.size() ? Vec(Q.transpose() * x) : Vec(), zs = P.size() ? Vec(P.transpose() * z) : Vec();
    const int ts = c.toScalar.kind;
    // Kinds 5, 3 and 1 replace x by its arguments Q^T x; the others put the arguments in front of
    // the original x. For n = 3 and a general Q that makes 4 + 3 = 7 columns.
    const Vec x1 = (ts == 5 || ts == 3 || ts == 1) ? xs : concat(xs, x);
    // The same choice for z: kinds 5 and 4 have no z side, 3 and 2 keep only P^T z, and 1 and 0
    // keep P^T z followed by z.
    const Vec z1 = (ts == 5 || ts == 4) ? Vec() : (ts == 3 || ts == 2) ? zs : concat(zs, z);
    // Kind 0 keeps both sides as columns and kind 4 has eliminated x. The default covers kind 5,
    // where z was eliminated, and kind 6, where there was no z.
    switch (c.eliminate.kind) {
        case 0:
            return concat(x1, z1);
        case 4:
            return z1;
        default:
            return x1;
    }
}

}  // namespace

TEST(GraphFormPresolve, EveryShapeReachesTheGraphFormAndMapsItsPointBack) {
    struct Case {
        const char* name;
        Shape shape;
        bool swapped;
        int toScalar, eliminate;
    };
    // After the name and the shape come the expected swap, the ToScalar kind and the Eliminate
    // kind. The cases cover ToScalar kinds 0 to 5 and Eliminate kinds 0, 4, 5 and 6.
    const Case cases[] = {
        {"x side, diagonal Q", {3, 0, Map::Diagonal, Map::None, 2, 2}, false, 5, 6},
        {"x side, general Q", {3, 0, Map::General, Map::None, 2, 3}, false, 4, 6},
        {"x side without equality rows", {3, 0, Map::Diagonal, Map::None, 0, 2}, false, 5, 6},
        {"x side without any rows", {3, 0, Map::Diagonal, Map::None, 0, 0}, false, 5, 6},
        {"z side only", {0, 3, Map::None, Map::Diagonal, 2, 2}, true, 5, 6},
        {"both sides, diagonal maps", {3, 2, Map::Diagonal, Map::Diagonal, 2, 2}, false, 3, 0},
        {"both sides, diagonal Q only", {3, 2, Map::Diagonal, Map::General, 2, 2}, false, 1, 0},
        {"both sides, diagonal P only", {3, 2, Map::General, Map::Diagonal, 2, 2}, false, 2, 0},
        {"both sides, general maps", {2, 2, Map::General, Map::General, 2, 3}, false, 0, 0},
        // A wide diagonal cannot be folded into the columns: the argument of
        // its zero column must stay 0, which only the new variables' rows say.
        {"x side, wide diagonal Q", {3, 0, Map::WideDiagonal, Map::None, 2, 2}, false, 4, 6},
        {"both sides, wide diagonal P", {3, 2, Map::Diagonal, Map::WideDiagonal, 2, 2}, false, 1, 0},
        {"x eliminated through A's diagonal", {3, 2, Map::Diagonal, Map::Diagonal, 3, 0, true, false}, false, 3, 4},
        {"z eliminated through B's diagonal", {3, 2, Map::Diagonal, Map::Diagonal, 2, 0, false, true}, false, 3, 5},
        {"both sides with equalities only, no diagonal", {3, 2, Map::Diagonal, Map::Diagonal, 2, 0}, false, 3, 0},
        // Bounded rows keep both sides: the diagonal is not used.
        {"bounded rows beside a diagonal A", {3, 2, Map::Diagonal, Map::Diagonal, 3, 2, true, false}, false, 3, 0},
        {"bounded rows beside a diagonal B", {3, 2, Map::Diagonal, Map::General, 2, 2, false, true}, false, 1, 0},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed advances with each case, so inserting a case in the middle changes the random
        // data of those after it.
        HandModel h(c.shape, seed++);
        Chain chain;
        ASSERT_EQ(chain.apply(h.model), 0);
        EXPECT_EQ(chain.toX.swapped, c.swapped);
        EXPECT_EQ(chain.toScalar.kind, c.toScalar);
        EXPECT_EQ(chain.eliminate.kind, c.eliminate);

        // Graph form: one row function per row, one column function per column.
        const kp::ZORVObjLAModel& g = h.model;
        // All rows, right-hand sides, bounds and maps must have moved into A and the functions f
        // and g.
        EXPECT_TRUE(g.B.isEmpty() && g.C.isEmpty() && g.D.isEmpty() && g.Q.isEmpty() && g.P.isEmpty());
        EXPECT_EQ(g.w.size() + g.l.size() + g.u.size(), 0);
        // Needs the finished presolve, because it reads the strategies from the chain. The dense Q
        // and P in h are separate copies that the presolve leaves alone.
        const Vec x = graphFormPoint(h, chain);
        ASSERT_EQ(g.A.numCols(), x.size());
        ASSERT_EQ(Eigen::Index(g.g.size()), x.size());
        ASSERT_EQ(Eigen::Index(g.f.size()), g.A.numRows());
        Vec y = Vec::Zero(g.A.numRows());
        g.A.multiplyAdd(1.0, x.data(), y.data());
        const double reduced = sumAt(g.f, y) + sumAt(g.g, x);
        // A violated indicator adds at least 1e29, so this check separates an infeasible point
        // from a merely inaccurate objective, which the next check measures.
        EXPECT_LT(std::fabs(reduced), 1e29) << "a row or column function rejects the point";
        EXPECT_NEAR(reduced, h.objective, 1e-9 * (1.0 + std::fabs(h.objective)));

        kp::KPSolution s;
        s.xValues = toStd(x);
        // The row values matter when a side was eliminated: its variables are no longer columns
        // and have to be recovered from the rest of the solution.
        s.yValues = toStd(y);
        chain.postsolve(s);
        ASSERT_EQ(Eigen::Index(s.xValues.size()), h.x.size());
        EXPECT_LT((toVec(s.xValues) - h.x).norm(), 1e-12);
        if (h.z.size() > 0) {
            ASSERT_EQ(Eigen::Index(s.yValues.size()), h.z.size());
            EXPECT_LT((toVec(s.yValues) - h.z).norm(), 1e-12);
        } else {
            EXPECT_TRUE(s.yValues.empty());
        }
    }
}

// Since x' = Q^T x, column j of A and C is divided by q_j, and the post-solve divides x'_j by q_j
// to get x_j.
TEST(GraphFormPresolve, ADiagonalQIsFoldedIntoTheColumnsAndDividedOutAfterwards) {
    HandModel h({2, 0, Map::Diagonal, Map::None, 2, 1}, 40);
    // Known factors replace the random diagonal; the size stays 2, so the functions still match
    // the columns.
    h.model.Q = gridOf(Matrix::diagonal({2.0, 4.0}));
    // Dense copies are taken before the run, because the step rewrites the model's own A and C.
    const Dense A = denseOf(*h.model.A.blocks[0].matrix), C = denseOf(*h.model.C.blocks[0].matrix);
    kp::ToScalarPreSolver step;
    SolverParams params;
    ASSERT_EQ(step.run(h.model, params), 0);
    ASSERT_EQ(step.kind, 5);
    const Dense scale = Eigen::Vector2d(0.5, 0.25).asDiagonal();
    for (const auto& [grid, ref] : {std::pair{&h.model.A, A * scale}, std::pair{&h.model.C, C * scale}})
        for (int i = 0; i < ref.rows(); ++i)
            for (int j = 0; j < ref.cols(); ++j) EXPECT_DOUBLE_EQ(grid->at(i, j), ref(i, j));
    kp::KPSolution s;
    // 6 / 2 = 3 and 8 / 4 = 2. The y value is dropped, because this model has no z side.
    s.xValues = {6.0, 8.0};
    s.yValues = {1.0};
    step.postsolve(s);
    EXPECT_EQ(s.xValues, (std::vector<double>{3.0, 2.0}));
    EXPECT_TRUE(s.yValues.empty());
}

TEST(GraphFormPresolve, RowFunctionsAcceptExactlyTheirRightHandSidesAndBounds) {
    struct Case {
        const char* name;
        ProximalFunctionPtr f;
        std::vector<double> accepted, rejected;
    };
    // Bounds at or beyond -1e30 and 1e30 count as absent, so the point 1e20 passes there. A
    // reversed interval rejects everything, and an equality tolerates an error of 5e-7 but not
    // 0.01.
    const Case cases[] = {
        {"upper only", kp::boundIndicator(-1e30, 5.0), {5.0, 4.9, -1e20}, {5.1}},
        {"lower only", kp::boundIndicator(2.0, kInf), {2.0, 3.0, 1e20}, {1.9}},
        {"both", kp::boundIndicator(1.0, 3.0), {1.0, 2.0, 3.0}, {3.5, 0.5}},
        {"neither", kp::boundIndicator(-1e30, 1e30), {-1e20, 0.0, 7.0}, {}},
        {"beyond the markers", kp::boundIndicator(-1e31, 2e30), {-1e20, 1e20}, {}},
        {"reversed interval", kp::boundIndicator(3.0, 1.0), {}, {1.0, 2.0, 3.0}},
        {"equality", kp::equalityIndicator(4.0), {4.0, 4.0 + 5e-7}, {4.01, 3.99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted value costs exactly 0 and a rejected one at least 1e29, the threshold by
        // which the round-trip tests judge feasibility.
        for (double v : c.accepted) EXPECT_EQ(valueAt(c.f, v), 0.0) << v;
        for (double v : c.rejected) EXPECT_GE(valueAt(c.f, v), 1e29) << v;
    }
    const ProximalFunctionPtr zero = kp::zeroFunctionOn(3);
    EXPECT_EQ(valueAt(zero, 12.5), 0.0);
    // The argument of zeroFunctionOn is the number of the handle its variable is bound to.
    EXPECT_EQ(zero->firstVar().memory(), kp::Memory(4u, std::uint64_t(3)));
}

TEST(GraphFormPresolve, ReversedOrUnreachableBoundsEndThePresolveAsInfeasible) {
    // Row 0 has both bounds, row 1 only a lower one (upper +infinity).
    struct Case {
        const char* name;
        int row;
        double lo, hi;
    };
    // No finite row value can satisfy a lower bound of +infinity or an upper bound of -infinity,
    // so these must end like a reversed interval and not be read as absent bounds.
    const Case cases[] = {
        {"lower above upper", 0, 2.0, 1.0},
        {"lower bound +infinity", 1, kInf, kInf},
        {"upper bound -infinity", 0, -1e30, -kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandModel h({2, 0, Map::Diagonal, Map::None, 0, 2}, 41);
        // Writing into the arrays changes the model directly, because its l and u refer to them.
        h.l[c.row] = c.lo;
        h.u[c.row] = c.hi;
        Chain chain;
        EXPECT_EQ(chain.apply(h.model), kp::SOLVE_INFEASIBLE);
    }
}

TEST(GraphFormPresolve, OnlyTheLinearAlgebraModelIsAccepted) {
    kp::RawModel raw;
    SolverParams params;
    kp::ToXSidePreSolver toX;
    kp::ToScalarPreSolver toScalar;
    kp::EliminateConsPreSolver eliminate;
    // A RawModel is a different kind of model, and each step must refuse it with an exception
    // instead of returning a status.
    EXPECT_THROW(toX.apply(raw, params), std::bad_cast);
    EXPECT_THROW(toScalar.apply(raw, params), std::bad_cast);
    EXPECT_THROW(eliminate.apply(raw, params), std::bad_cast);
    EXPECT_STREQ(eliminate.name(), "EliminateConsPreSolver");
}
