// The coupling spread and the equilibration read a weighted quadratic term
// over a dense matrix from the matrix it stores, weighting each entry as
// they list it: they must see the same sizes as for the same term written
// with its weight folded into the matrix.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/bipartite/BipartiteModel.h"
#include "Model/ZORV/bipartite/CouplingScaling.h"
#include "matrices/Dense.h"
#include "tests/Model/ZORV/BipartiteModels.h"

namespace {

// Column-major 3 x 3, diagonal over eight decades, so that the quadratic
// term decides some column sizes and its weight shows in the scales.
const std::vector<double> kWeightedQ = {4e4, 1.0, 0.0, 1.0, 3.0, 0.5, 0.0, 0.5, 2e-4};
const std::vector<double> kWeightedq = {1.0, -2.0, 0.5};

// minimise w (0.5 x'Qx + q'x) + 0.5 (y1 - 1)^2 + 0.5 y2^2
// subject to [1e3 1 2] x + y1 = 1 and [1 1e-2 3] x - y2 = 0.
kp::BipartiteModel builtModel(double weight, double foldedIntoQ) {
    kp::RawModel raw;
    const kp::Var x = bgtest::addVar(raw, "x", 3, 0);
    const kp::Var y1 = bgtest::addVar(raw, "y1", 1, 1);
    const kp::Var y2 = bgtest::addVar(raw, "y2", 1, 1);
    std::vector<double> Q = kWeightedQ, q = kWeightedq;
    for (double& v : Q) v *= foldedIntoQ;
    for (double& v : q) v *= foldedIntoQ;
    raw.addObjective(std::make_shared<kp::QuadPFun>(weight, std::make_shared<trelm::DenseMat<double>>(3, 3, Q),
                                                    std::make_shared<trelm::DenseMat<double>>(1, 3, q),
                                                    std::vector<kp::Var>{x}));
    raw.addObjective(bgtest::squarePiece(y1, {1.0}));
    raw.addObjective(bgtest::squarePiece(y2, {0.0}));
    bgtest::addRowEquality(raw, {1e3, 1.0, 2.0}, x, 1.0, y1, 1.0);
    bgtest::addRowEquality(raw, {1.0, 1e-2, 3.0}, x, -1.0, y2, 0.0);
    kp::BipartiteModel m(std::move(raw));
    m.build();
    return m;
}

TEST(WeightedQuadraticScaling, AWeightedDenseTermIsSizedAsItsWeightFoldedIntoTheMatrix) {
    for (double w : {4.0, 0.25, 3.0, 1e3}) {
        kp::BipartiteModel weighted = builtModel(w, 1.0);
        kp::BipartiteModel folded = builtModel(1.0, w);
        const kp::CouplingSpread a = kp::measureCouplingSpread(weighted);
        const kp::CouplingSpread b = kp::measureCouplingSpread(folded);
        EXPECT_EQ(a.rows, b.rows) << w;
        EXPECT_EQ(a.columns, b.columns) << w;
        EXPECT_EQ(a.diagonal, b.diagonal) << w;
        const kp::CouplingScaling sa = kp::equilibrateCouplings(weighted);
        const kp::CouplingScaling sb = kp::equilibrateCouplings(folded);
        ASSERT_TRUE(sa.scalesVariables()) << w;
        EXPECT_EQ(sa.x, sb.x) << w;
        EXPECT_EQ(sa.z, sb.z) << w;
        EXPECT_EQ(sa.objective, sb.objective) << w;
    }
}

// The weight is seen at all: a heavier term gives other column scales.
TEST(WeightedQuadraticScaling, TheWeightChangesTheScalesOfTheTermsColumns) {
    kp::BipartiteModel light = builtModel(1.0, 1.0);
    kp::BipartiteModel heavy = builtModel(1e3, 1.0);
    EXPECT_NE(kp::equilibrateCouplings(light).x, kp::equilibrateCouplings(heavy).x);
}

}  // namespace
