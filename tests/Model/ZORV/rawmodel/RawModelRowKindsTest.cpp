// The split of a constraint by row kind (RawModel::redirectConstraintsToAuxStorages)
// against the moves one after the other with the scalar rows they make:
// after the steps that follow in presolve (terms joined per storage, the
// A*x form, the stacking of constraints of one key) both give the same
// model, constraint for constraint: the same coefficients on the same
// storage elements, bit for bit, and the same bounds.  (A constraint of one
// row may hold its coefficients as a number times a selection on the one
// road and as a matrix on the other, so the text forms are not compared.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/LinearCoefTable.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/COO.h"
#include "matrices/MatrixBuild.h"
#include "matrices/SparseEntry.h"
#include "runtime/SolverParams.h"

namespace {

using kp::AuxRedirect;
using kp::Constraint;
using kp::Memory;
using kp::RawModel;
using kp::Var;

Var part(const Memory& m, std::uint64_t b, std::uint64_t e) { return Var(m, kp::IndexRangeList{{b, e}}); }

RawModel presolved(RawModel m) {
    SolverParams params;
    for (const auto& step : {kp::makeMergeOneConstrTrans(), kp::makeToAxTrans(), kp::makeMergeMultiConstrTrans()})
        EXPECT_EQ(step->run(m, params), 0);
    return m;
}

double boundAt(const kp::Value& b, int r) { return b.rows == 1 && b.cols == 1 ? b.at(0, 0) : b.at(r, 0); }

void expectSameConstraints(const RawModel& a, const RawModel& b, const char* what) {
    ASSERT_EQ(a.constraints.size(), b.constraints.size()) << what;
    for (std::size_t k = 0; k < a.constraints.size(); ++k) {
        const Constraint& p = a.constraints[k];
        const Constraint& q = b.constraints[k];
        ASSERT_EQ(p.rows(), q.rows()) << what << " constraint " << k;
        ASSERT_EQ(p.cols(), q.cols()) << what << " constraint " << k;
        EXPECT_EQ(p.sense(), q.sense()) << what << " constraint " << k;
        EXPECT_EQ(p.varSet(), q.varSet()) << what << " constraint " << k;
        for (int r = 0; r < p.rows(); ++r) {
            EXPECT_EQ(boundAt(*p.lo, r), boundAt(*q.lo, r)) << what << " constraint " << k << " row " << r;
            EXPECT_EQ(boundAt(*p.hi, r), boundAt(*q.hi, r)) << what << " constraint " << k << " row " << r;
        }
        const kp::LinearCoefTable s = p.form.toTriplets(), t = q.form.toTriplets();
        ASSERT_EQ(s.entries.size(), t.entries.size()) << what << " constraint " << k;
        for (std::size_t e = 0; e < s.entries.size(); ++e) {
            const kp::LinearCoefEntry &x = s.entries[e], &y = t.entries[e];
            EXPECT_TRUE(x.row == y.row && x.col == y.col && x.memory == y.memory && x.index == y.index &&
                        x.value == y.value)
                << what << " constraint " << k << " entry " << e;
        }
    }
}

// How A is held: dense (read through the coefficient table), compressed
// columns or row-major coordinates (both read in place).
enum class Operand { Dense, Compressed, Coordinate };

struct Case {
    const char* name;
    int rows;
    int size;           // of x
    int perRow;         // entries per row of A
    Operand operand;
    bool twoTerms;      // a second term, -y, on a storage of its own
};

const Case kCases[] = {
    {"dense_small", 30, 8, 3, Operand::Dense, false},
    {"dense_with_second_storage", 30, 9, 2, Operand::Dense, true},
    {"compressed_large", 60, 600, 3, Operand::Compressed, false},
    {"compressed_with_second_storage", 80, 500, 4, Operand::Compressed, true},
    {"coordinate_large", 70, 400, 3, Operand::Coordinate, false},
    {"coordinate_with_second_storage", 90, 300, 5, Operand::Coordinate, true},
};

class RawModelRowKinds : public testing::TestWithParam<Case> {};

TEST_P(RawModelRowKinds, SplittingByRowKindGivesTheModelOfTheScalarRows) {
    const Case& c = GetParam();
    std::mt19937 gen(7);
    const Memory x("x", c.size), y("y", c.rows);
    // Rows of every bound kind (equal, upper, lower, ranged) in a mixed order.
    std::vector<double> lo(static_cast<std::size_t>(c.rows)), hi(lo.size());
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < c.rows; ++i) {
        const double b = u(gen);
        switch (static_cast<int>(gen() % 4)) {
            case 0: lo[i] = hi[i] = b; break;
            case 1: lo[i] = -INFINITY, hi[i] = b; break;
            case 2: lo[i] = b, hi[i] = INFINITY; break;
            default: lo[i] = b - 1.0, hi[i] = b + 1.0; break;
        }
    }
    std::vector<int> r, col;
    std::vector<double> v;
    for (int i = 0; i < c.rows; ++i) {
        std::vector<int> picked;
        while (static_cast<int>(picked.size()) < c.perRow) {
            const int j = static_cast<int>(gen() % static_cast<unsigned>(c.size));
            if (std::find(picked.begin(), picked.end(), j) == picked.end()) picked.push_back(j);
        }
        for (const int j : picked) r.push_back(i), col.push_back(j), v.push_back(u(gen));
    }
    trelm::MatrixPtr a;
    if (c.operand == Operand::Coordinate) {
        std::vector<trelm::SparseEntry> es;
        for (std::size_t k = 0; k < v.size(); ++k) es.push_back(trelm::SparseEntry{v[k], col[k], r[k]});
        trelm::sortSparseEntries(es);
        auto coo = std::make_shared<trelm::sparse::COO<double>>(std::move(es));
        coo->growRows(c.rows);
        coo->growCols(c.size);
        a = coo;
    } else if (c.operand == Operand::Compressed) {
        std::vector<int> ptr(static_cast<std::size_t>(c.size) + 1, 0), idx(v.size());
        std::vector<double> val(v.size());
        std::vector<std::size_t> order(v.size());
        for (std::size_t k = 0; k < v.size(); ++k) ++ptr[static_cast<std::size_t>(col[k]) + 1];
        for (int j = 0; j < c.size; ++j) ptr[j + 1] += ptr[j];
        std::vector<int> next(ptr.begin(), ptr.end() - 1);
        for (std::size_t k = 0; k < v.size(); ++k) {
            const int p = next[static_cast<std::size_t>(col[k])]++;
            idx[static_cast<std::size_t>(p)] = r[k];
            val[static_cast<std::size_t>(p)] = v[k];
        }
        a = trelm::buildMatrixFromCSCArrays(c.rows, c.size, ptr, idx, val);
    } else {
        a = trelm::buildMatrixFromTriplets(r, col, v, c.rows, c.size);
    }
    std::vector<kp::LinTerm> terms;
    terms.emplace_back(1.0, a, Var(x));
    if (c.twoTerms) terms.emplace_back(-1.0, Var(y));
    RawModel m;
    m.addConstraint(Constraint(kp::makeOneColMatrixValue(lo), std::move(terms), kp::makeOneColMatrixValue(hi)));
    // Two moves over parts of x, the second reaching into the first, and
    // one over a part of y.
    const int third = c.size / 3;
    std::vector<AuxRedirect> moves = {
        {{part(x, 0, third)}, Memory("aux_a", third)},
        {{part(x, third / 2, 2 * third)}, Memory("aux_b", 2 * third - third / 2)},
    };
    if (c.twoTerms) moves.push_back({{part(y, 0, 2)}, Memory("aux_c", 2)});

    RawModel rows(m);
    for (const AuxRedirect& mv : moves) ASSERT_EQ(rows.redirectConstraintsToAux(mv.vars, mv.aux), 0);
    RawModel kinds(m);
    ASSERT_EQ(kinds.redirectConstraintsToAuxStorages(moves), 0);
    EXPECT_LT(kinds.constraints.size(), rows.constraints.size()) << c.name << ": the rows are not split one by one";
    expectSameConstraints(presolved(kinds), presolved(rows), c.name);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RawModelRowKinds, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
