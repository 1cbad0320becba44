// Element bounds of a variable (lo_i <= x_i <= hi_i, from constraints the
// passes recognise as bounds) through the conversion into the raw model and
// presolve: the model handed to the solver and the solve's result, against
// a record in tests/data/element_bounds.  The cases mix interval, one-sided,
// missing, fixed and nearly fixed elements, signed zeros, and unused
// elements, so that any change in how the bounds of a block are carried
// shows up as a difference of the presolved model.
//
// ZORV_RECORD_PRESOLVED=1 rewrites the record; only do that for a change
// meant to alter the presolved model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Model/ZORV/Model.h"
#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "PresolvedDumpSupport.h"
#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "zorv.h"

namespace {

constexpr double kInf = suite::kInf;

const std::string& recordDir() {
    static const std::string dir = std::string(ZORV_TEST_DATA_DIR) + "/element_bounds";
    return dir;
}

using presolved_dump::ModelDeleter;
using presolved_dump::presolvedDump;
using presolved_dump::readFile;
using presolved_dump::recording;

struct BoundCase {
    const char* name;
    std::vector<double> lower, upper;  // one entry per element of x
    int budget;                        // 0 none, 1 a row 1'x = 1, 2 a row 1'x <= 1
    int unusedTail;                    // the last elements of x appear nowhere else
};

// minimise ½ Σ d_i x_i² + qᵀx (over the used elements), with the bounds of
// the case on x, a second block y tied to x by y = Fx, and the budget row
// when asked (as an inequality it is a second inequality on x alone).
suite::Instance instanceOf(const BoundCase& c) {
    suite::Instance in;
    in.family = std::string("bounds_") + c.name;
    in.size = static_cast<std::int32_t>(c.lower.size());
    const std::int32_t n = in.size, used = n - c.unusedTail;
    const std::int32_t x = in.addBlock("x", n), y = in.addBlock("y", 2);
    const suite::Block by = in.blocks[static_cast<std::size_t>(y)];
    for (std::int32_t i = 0; i < used; ++i) {
        in.p.add(i, i, 0.5 + 0.25 * (i % 3));
        in.q[static_cast<std::size_t>(i)] = (i % 2 == 0 ? -1.0 : 0.5) * (1 + i % 4);
    }
    for (std::int32_t i = 0; i < 2; ++i) in.p.add(by.offset + i, by.offset + i, 1.0);
    suite::RowGroup& f = in.addGroup("Fx - y = 0", 2, suite::RowKind::Equal);
    f.a.add(0, 0, 1.0);
    f.a.add(0, 1, -2.0);
    f.a.add(1, used - 1, 0.5);
    f.a.add(0, by.offset, -1.0);
    f.a.add(1, by.offset + 1, -1.0);
    if (c.budget != 0) {
        const bool equal = c.budget == 1;
        suite::RowGroup& b = in.addGroup(equal ? "1'x = 1" : "1'x <= 1", 1,
                                         equal ? suite::RowKind::Equal : suite::RowKind::Upper);
        for (std::int32_t i = 0; i < used; ++i) b.a.add(0, i, 1.0);
        b.l[0] = equal ? 1.0 : -kInf;
        b.u[0] = 1.0;
    }
    in.addBounds("bounds on x", x, 0.0, 1.0);
    suite::RowGroup& g = in.groups.back();
    g.l = c.lower;
    g.u = c.upper;
    return in;
}

const std::vector<BoundCase>& cases() {
    static const std::vector<BoundCase> all = {
        {"interval", {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, 1, 0},
        {"intervals_varied", {-1, 0, 0.5, -2, 0, -0.25}, {1, 2, 0.75, 3, 1, 0.25}, 1, 0},
        {"lower_only", {0, 1, -1, 0.5, 0, 2}, {kInf, kInf, kInf, kInf, kInf, kInf}, 0, 0},
        {"upper_only", {-kInf, -kInf, -kInf, -kInf, -kInf, -kInf}, {1, 0, -1, 2, 0.5, 3}, 0, 0},
        {"mixed_sides", {0, -kInf, -2, -kInf, -0.0, 0, -1, -1e31},
         {kInf, 3, 2, kInf, 1, 1e31, kInf, 4}, 1, 0},
        {"some_fixed", {0, 0.25, 0, -1, 0, 0.5, 0}, {1, 0.25, 1, -1, 1, 0.5, 1}, 0, 0},
        {"nearly_fixed", {0, 0.3, 0, 0.1, 0}, {1, 0.3 + 1e-9, 1, 0.1 + 1e-12, 1}, 0, 0},
        {"signed_zeros", {-0.0, 0.0, -0.0, -1, 0.0}, {0.0, 1, -0.0, -0.0, 0.0}, 0, 0},
        {"unused_tail", {0, -1, 0, 0, 0, 0}, {1, 1, 2, 1, 1, 1}, 1, 2},
        {"all_fixed", {0.5, -1, 2}, {0.5, -1, 2}, 0, 0},
        {"one_bounded", {-kInf, 0, -kInf, -kInf}, {kInf, 1, kInf, kInf}, 0, 0},
        {"one_sided_zeros", {-0.0, 0.0, -kInf, -kInf, 1, -0.0}, {kInf, kInf, -0.0, 0.0, 2, 0.0}, 1, 0},
        {"inequality_on_x", {0, -1, 0, -kInf, 0, 0}, {1, 1, kInf, 2, 1, 1}, 2, 0},
    };
    return all;
}

class ElementBoundsPresolve : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ElementBoundsPresolve, ReachesTheSolverAsRecorded) {
    const suite::Instance in = instanceOf(GetParam());
    const std::string dump = presolvedDump(in);
    ASSERT_FALSE(dump.empty()) << in.name() << ": the solve stopped before presolve ended";
    const suite::SolveResult r = suite::solve(in, suite::standardSettings().front());
    char outcome[200];
    std::snprintf(outcome, sizeof outcome, "%s %.9g %.3g\n", r.statusName.c_str(), r.objective, r.violation);
    const std::string path = recordDir() + "/" + in.name() + ".txt";
    const std::string text = dump + "\n---\n" + outcome;
    if (recording()) {
        std::ofstream(path) << text;
        GTEST_SKIP() << "recorded " << path;
    }
    const std::string recorded = readFile(path);
    ASSERT_FALSE(recorded.empty()) << "no record " << path;
    const std::size_t cut = recorded.rfind("\n---\n");
    ASSERT_NE(cut, std::string::npos) << path;
    EXPECT_EQ(dump, recorded.substr(0, cut)) << in.name() << ": the presolved model differs from " << path;
    // The solve after presolve has its own rounding; status and optimum
    // are held to the default tolerances.
    char status[64] = {0};
    double objective = NAN, violation = NAN;
    ASSERT_EQ(std::sscanf(recorded.c_str() + cut + 5, "%63s %lf %lf", status, &objective, &violation), 3) << path;
    EXPECT_EQ(r.statusName, status) << in.name();
    if (std::isnan(objective)) {
        EXPECT_TRUE(std::isnan(r.objective)) << in.name();
    } else {
        EXPECT_LE(suite::relativeError(r.objective, objective), 1e-4) << in.name() << ": " << r.objective;
        EXPECT_LE(r.violation, std::max(1e-3, 10 * violation)) << in.name();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementBoundsPresolve, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

}  // namespace
