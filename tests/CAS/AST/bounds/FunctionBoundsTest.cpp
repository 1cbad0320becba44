// Intervals of function nodes over argument intervals with a known answer,
// kind by kind.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "CAS/values/IntervalArith.h"
#include "tests/CAS/AST/bounds/FunctionBoundsFixture.h"

namespace {

using ast_test::FunctionBoundsTree;
using ast_test::kInf;
using T = FunctionBoundsTree;

// Three answers kept apart: an interval with numbers (possibly infinite), an interval no value
// satisfies, and no bounds at all. "Not known" cases with a rule expect the first kind, (-inf,
// +inf), and not kAbsent.
enum class Outcome { kValues, kEmpty, kAbsent };

// One row of the tables below. It holds a builder instead of a node, because the node and its
// argument intervals must be made in the fixture that checks it.
struct Case {
    const char* name;
    // Makes the arguments in child order, which records their intervals in given, and returns the
    // function node over them.
    std::function<kp::ENode*(T&)> build;
    Outcome outcome;
    // Compared only for kValues, as are the ends below.
    int rows = 1, cols = 1;
    // For kValues each list must have rows * cols entries, since checkCase indexes them without a
    // range check.
    std::vector<double> lo = {}, hi = {};  // row-major over the result grid
};

// The grid comes last so that the many scalar results can leave it out.
Case values(const char* name, std::function<kp::ENode*(T&)> build, std::vector<double> lo, std::vector<double> hi,
            int rows = 1, int cols = 1) {
    return {name, std::move(build), Outcome::kValues, rows, cols, std::move(lo), std::move(hi)};
}
// Needs no ends or grid: for an empty interval checkCase looks only at its emptiness.
Case empty(const char* name, std::function<kp::ENode*(T&)> build) { return {name, std::move(build), Outcome::kEmpty}; }

// At namespace scope, so the builders can use it without capturing it.
const double e1 = std::exp(1.0);

std::vector<Case> elementCases() {
    using namespace kp;
    // Boxes partly outside a domain are clipped (sqrt of [-1, 4] gives [0, 2]); those wholly
    // outside are empty. A parameter left out has a default: huber of [2, 3] expects 2 - 0.5 and 3
    // - 0.5, so M = 1, and logistic at 0 expects log 2, so c = 1. An expected interval need not be
    // the tightest: -log over (0, 4] stays above -log 4 or at it, yet its lower end here is -inf.
    // The empty argument of the last case is written with its ends crossed, [1, 0].
    return {
        values("square of [-1, 2]", [](T& t) { return t.f(kFunSquare, {t.arg({}, {-1}, {2})}); }, {0}, {4}),
        values("inverse of [2, 4]", [](T& t) { return t.f(kFunInverse, {t.arg({}, {2}, {4})}); }, {0.25}, {0.5}),
        values("inverse of [0, 2]", [](T& t) { return t.f(kFunInverse, {t.arg({}, {0}, {2})}); }, {0.5}, {1e30}),
        values("inverse of [-1, 1]", [](T& t) { return t.f(kFunInverse, {t.arg({}, {-1}, {1})}); }, {-1e30}, {1e30}),
        values("abs of [-2, 3]", [](T& t) { return t.f(kFunAbs, {t.arg({}, {-2}, {3})}); }, {0}, {3}),
        values("abs of [-3, -2]", [](T& t) { return t.f(kFunAbs, {t.arg({}, {-3}, {-2})}); }, {2}, {3}),
        values("abs of [0, 4]", [](T& t) { return t.f(kFunAbs, {t.arg({}, {0}, {4})}); }, {0}, {4}),
        values("abs element by element", [](T& t) { return t.f(kFunAbs, {t.arg({1, 2}, {-3, 1}, {-1, 2})}); },
               {1, 1}, {3, 2}, 1, 2),
        values("exp of [0, 1]", [](T& t) { return t.f(kFunExp, {t.arg({}, {0}, {1})}); }, {1}, {e1}),
        values("x^2 of [-2, 1]", [](T& t) { return t.f(kFunPower, {t.arg({}, {-2}, {1}), t.constant(2)}); }, {0},
               {4}),
        values("x^2 of [-3, -1]", [](T& t) { return t.f(kFunPower, {t.arg({}, {-3}, {-1}), t.constant(2)}); },
               {1}, {9}),
        values("x^3 of [-2, 1] holds both x^3 and |x|^3",
               [](T& t) { return t.f(kFunPower, {t.arg({}, {-2}, {1}), t.constant(3)}); }, {-8}, {8}),
        values("x^2.5 of [-1, 4] is |x|^2.5",
               [](T& t) { return t.f(kFunPower, {t.arg({}, {-1}, {4}), t.constant(2.5)}); }, {0}, {32}),
        values("x^-1 of [2, 4] falls", [](T& t) { return t.f(kFunPower, {t.arg({}, {2}, {4}), t.constant(-1)}); },
               {0.25}, {0.5}),
        values("x^-2 of [-2, 1] is unbounded above",
               [](T& t) { return t.f(kFunPower, {t.arg({}, {-2}, {1}), t.constant(-2)}); }, {0.25}, {kInf}),
        values("x^p with an exponent per element takes each element's own",
               [](T& t) {
                   // Made in a statement of its own before the exponents, so that it is entry 0 of
                   // given, as it is child 0 of the node.
                   ENode* x = t.arg({1, 3}, {-2, -2, -1}, {1, 1, 4});
                   // Squares, cubes and |x|^2.5 in turn: [-2, 1] gives [0, 4] and then [-8, 8],
                   // and [-1, 4] gives [0, 4^2.5] = [0, 32]. A single exponent used for the whole
                   // row would miss at least one of them.
                   return t.f(kFunPower, {x, t.denseArg({2, 3, 2.5}, {1, 3})});
               },
               {0, -8, 0}, {4, 8, 32}, 1, 3),
        values("huber of [-3, 0.5]", [](T& t) { return t.f(kFunHuber, {t.arg({}, {-3}, {0.5}), t.constant(1)}); },
               {0}, {2.5}),
        values("huber of [2, 3]", [](T& t) { return t.f(kFunHuber, {t.arg({}, {2}, {3})}); }, {1.5}, {2.5}),
        values("squaredHinge of [0.5, 2]", [](T& t) { return t.f(kFunSquaredHinge, {t.arg({}, {0.5}, {2})}); },
               {0}, {0.25}),
        values("squaredHinge of [1, 5]", [](T& t) { return t.f(kFunSquaredHinge, {t.arg({}, {1}, {5})}); }, {0},
               {0}),
        values("log of [0, 4]", [](T& t) { return t.f(kFunLog, {t.arg({}, {0}, {4})}); }, {-kInf}, {std::log(4.0)}),
        empty("log of [-2, -1]", [](T& t) { return t.f(kFunLog, {t.arg({}, {-2}, {-1})}); }),
        empty("log empty by one element",
              [](T& t) { return t.f(kFunLog, {t.arg({1, 2}, {1, -2}, {2, -1})}); }),
        values("-log of [0, 4]", [](T& t) { return t.f(kFunNegLog, {t.arg({}, {0}, {4})}); }, {-kInf}, {kInf}),
        values("-log of [1, 4]", [](T& t) { return t.f(kFunNegLog, {t.arg({}, {1}, {4})}); }, {-std::log(4.0)},
               {0}),
        values("-x^(1/2) of [0, 4] clips its root at 0",
               [](T& t) { return t.f(kFunNegRoot, {t.arg({}, {0}, {4}), t.constant(2)}); }, {-2}, {0}),
        values("-x^(1/2) of [-1, 4]",
               [](T& t) { return t.f(kFunNegRoot, {t.arg({}, {-1}, {4}), t.constant(2)}); }, {-2}, {0}),
        values("-x^(1/2) of [1, 4]",
               [](T& t) { return t.f(kFunNegRoot, {t.arg({}, {1}, {4}), t.constant(2)}); }, {-2}, {-1}),
        // A negative q makes -x^(1/q) rise with x: -1/x over [1, 2] is [-1, -1/2].
        values("-x^(1/q) with q = -1 of [1, 2]",
               [](T& t) { return t.f(kFunNegRoot, {t.arg({}, {1}, {2}), t.constant(-1)}); }, {-1}, {-0.5}),
        values("-x^(1/q) with q = -2 of [0, 4] falls without bound towards 0",
               [](T& t) { return t.f(kFunNegRoot, {t.arg({}, {0}, {4}), t.constant(-2)}); }, {-kInf}, {-0.5}),
        empty("-x^(1/2) of [-3, -1]",
              [](T& t) { return t.f(kFunNegRoot, {t.arg({}, {-3}, {-1}), t.constant(2)}); }),
        values("sqrt of [-1, 4] clips at 0", [](T& t) { return t.f(kFunSqrt, {t.arg({}, {-1}, {4})}); }, {0},
               {2}),
        empty("sqrt of [-2, -1]", [](T& t) { return t.f(kFunSqrt, {t.arg({}, {-2}, {-1})}); }),
        values("logistic of [0, 0]", [](T& t) { return t.f(kFunLogistic, {t.arg({}, {0}, {0})}); },
               {std::log(2.0)}, {std::log(2.0)}),
        values("logistic with c = 3 of [0, 1]",
               [](T& t) { return t.f(kFunLogistic, {t.arg({}, {0}, {1}), t.constant(3)}); }, {std::log(4.0)},
               {std::log(e1 + 3)}),
        values("negEntropy of [0.1, 0.5]", [](T& t) { return t.f(kFunNegEntropy, {t.arg({}, {0.1}, {0.5})}); },
               {-1 / e1}, {0.1 * std::log(0.1)}),
        values("negEntropy of [1, e]", [&](T& t) { return t.f(kFunNegEntropy, {t.arg({}, {1}, {e1})}); }, {0},
               {e1}),
        values("negEntropy of [-1, 0.5]", [](T& t) { return t.f(kFunNegEntropy, {t.arg({}, {-1}, {0.5})}); },
               {-kInf}, {0}),
        empty("negEntropy of [-2, -1]", [](T& t) { return t.f(kFunNegEntropy, {t.arg({}, {-2}, {-1})}); }),
        values("scalene -1, 2 of [-1, 3]",
               [](T& t) { return t.f(kFunScalene, {t.arg({}, {-1}, {3}), t.constant(-1), t.constant(2)}); }, {0},
               {6}),
        values("scalene -1, 2 of [1, 3]",
               [](T& t) { return t.f(kFunScalene, {t.arg({}, {1}, {3}), t.constant(-1), t.constant(2)}); }, {2},
               {6}),
        values("bathtub 1 of [-0.5, 0.5]",
               [](T& t) { return t.f(kFunBathtub, {t.arg({}, {-0.5}, {0.5}), t.constant(1)}); }, {0}, {0}),
        values("bathtub 1 of [2, 3]", [](T& t) { return t.f(kFunBathtub, {t.arg({}, {2}, {3}), t.constant(1)}); },
               {1}, {2}),
        values("squared_bathtub 1 of [2, 3]",
               [](T& t) { return t.f(kFunSquaredBathtub, {t.arg({}, {2}, {3}), t.constant(1)}); }, {0.5}, {2}),
        values("max of a 2 x 2", [](T& t) { return t.f(kFunMax, {t.arg({2, 2}, {1, 5, 2, 0}, {2, 6, 3, 1})}); },
               {5}, {6}),
        values("min of a 2 x 2", [](T& t) { return t.f(kFunMin, {t.arg({2, 2}, {1, 5, 2, 0}, {2, 6, 3, 1})}); },
               {0}, {1}),
        values("sum_for of a 2 x 2",
               [](T& t) { return t.f(kFunSumFor, {t.arg({2, 2}, {1, 5, 2, 0}, {2, 6, 3, 1})}); }, {8}, {12}),
        values("maximum with a scalar",
               [](T& t) { return t.f(kFunMaximum, {t.arg({1, 2}, {-1, 2}, {0, 3}), t.constant(1)}); }, {1, 2},
               {1, 3}, 1, 2),
        values("in_range always holds",
               [](T& t) { return t.f(kFunInRange, {t.arg({}, {0.2}, {0.8}), t.constant(0), t.constant(1)}); },
               {0}, {0}),
        values("in_range may hold",
               [](T& t) { return t.f(kFunInRange, {t.arg({}, {0.5}, {2}), t.constant(0), t.constant(1)}); }, {0},
               {kInf}),
        values("in_range never holds",
               [](T& t) { return t.f(kFunInRange, {t.arg({1, 2}, {0.5, 2}, {1, 3}), t.constant(0), t.constant(1)}); },
               {kInf}, {kInf}),
        values("in_range with a lower end that may pass the argument",
               [](T& t) { return t.f(kFunInRange, {t.arg({}, {0.2}, {0.8}), t.arg({}, {0}, {0.5}), t.constant(1)}); },
               {0}, {kInf}),
        values("in_range of a scalar against ranges per element",
               [](T& t) {
                   // The scalar is held against [0, 1] and [0.7, 2]. It meets the first range, but
                   // 0.6 is below 0.7, so the second fails at each point and the one indicator is
                   // +inf.
                   return t.f(kFunInRange, {t.arg({}, {0.5}, {0.6}), t.fixed({2}, {0, 0.7}), t.fixed({2}, {1, 2})});
               },
               {kInf}, {kInf}),
        values("the zero function", [](T& t) { return t.f(kFunZero, {t.arg({2}, {-1, -1}, {1, 1})}); }, {0, 0},
               {0, 0}, 2, 1),
        values("a user function", [](T& t) { return t.f(kFunUdf, {t.arg({}, {1}, {2})}); }, {-kInf}, {kInf}),
        {"a kind without a rule", [](T& t) { return t.f(42, {t.arg({}, {1}, {2})}); }, Outcome::kAbsent},
        empty("abs of an empty argument", [](T& t) { return t.f(kFunAbs, {t.arg({}, {1}, {0})}); }),
    };
}

// Results here are mostly one number for the whole argument. Undecided indicators expect [0,
// +inf], while a constraint that holds or fails over the whole box expects a single point, 0 or
// +inf.
std::vector<Case> wholeArgumentCases() {
    using namespace kp;
    // A row has one singular value, its 2-norm. For entries in [1, 2] and [-2, -1] it runs from
    // sqrt(1 + 1) to sqrt(4 + 4), which is 2 * s2.
    const double s2 = std::sqrt(2.0);
    // Some ends take a step to see. The 1-norm of the row above lies in [1, 4]: the entry sum
    // gives [2, 4] and the largest column sum [1, 2]. The cross term in gquad is 2xy with x in
    // [-1, 2] and y in [3, 4], so -8 to 16. The log_det box uses that the determinant of a
    // positive definite matrix is at most the product of its diagonal, here 1.5 * 1.5. The dense
    // rank case has proportional rows (1, 2, 3) and (2, 4, 6), rank 1; read by columns, the same
    // list would have rank 2.
    return {
        values("norm 1", [](T& t) { return t.f(kFunNorm, {t.arg({2, 1}, {-1, 3}, {2, 4})}, {1}, {""}); }, {3}, {6}),
        values("norm 2", [](T& t) { return t.f(kFunNorm, {t.arg({2, 1}, {-1, 3}, {2, 4})}, {2}, {""}); }, {3},
               {std::sqrt(20.0)}),
        values("norm 1 of a row holds its entry sum",
               [](T& t) { return t.f(kFunNorm, {t.arg({1, 2}, {1, -2}, {2, -1})}, {1}); }, {1}, {4}),
        values("norm inf of a row", [](T& t) { return t.f(kFunNorm, {t.arg({1, 2}, {1, -2}, {2, -1})}, {-1}, {"inf"}); },
               {1}, {4}),
        values("norm nuc of a row", [](T& t) { return t.f(kFunNorm, {t.arg({1, 2}, {1, -2}, {2, -1})}, {-1}, {"nuc"}); },
               {s2}, {2 * s2}),
        values("norm of two scalars", [](T& t) { return t.f(kFunNorm, {t.fixed({}, {3}), t.fixed({}, {4})}, {2}); },
               {5}, {5}),
        values("norm -1 without a name is the 2-norm",
               [](T& t) { return t.f(kFunNorm, {t.arg({2, 1}, {-1, 3}, {2, 4})}, {-1}); }, {3}, {std::sqrt(20.0)}),
        values("norm of an order without a rule", [](T& t) { return t.f(kFunNorm, {t.arg({}, {1}, {2})}, {3}); },
               {0}, {kInf}),
        empty("norm of an empty argument", [](T& t) { return t.f(kFunNorm, {t.arg({}, {2}, {1})}, {2}); }),
        values("rank of [0, 0]", [](T& t) { return t.f(kFunRank, {t.fixed({}, {0})}); }, {0}, {0}),
        values("rank of [-1, 1]", [](T& t) { return t.f(kFunRank, {t.arg({}, {-1}, {1})}); }, {0}, {1}),
        values("rank of [2, 3]", [](T& t) { return t.f(kFunRank, {t.arg({}, {2}, {3})}); }, {1}, {1}),
        values("rank of a 2 x 3 box", [](T& t) { return t.f(kFunRank, {t.arg({2, 3}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1})}); },
               {0}, {2}),
        values("rank of a fixed matrix", [](T& t) { return t.f(kFunRank, {t.fixed({2, 2}, {1, 2, 2, 4})}); }, {1},
               {1}),
        values("rank of a dense constant read row by row",
               [](T& t) { return t.f(kFunRank, {t.denseArg({1, 2, 3, 2, 4, 6}, {2, 3})}); }, {1}, {1}),
        values("indicator_Norm inside",
               [](T& t) { return t.f(kFunIndicatorNorm, {t.arg({2}, {0.1, 0.1}, {0.2, 0.2}), t.constant(1)}, {2}); },
               {0}, {0}),
        values("indicator_Norm outside",
               [](T& t) { return t.f(kFunIndicatorNorm, {t.arg({}, {2}, {3}), t.constant(1)}, {2}); }, {kInf},
               {kInf}),
        // A ball over several operands (as the 1-norm of a sum of absolute
        // values makes it) measures all of them: |x| + |y| <= 1 fails for y >= 10.
        values("indicator_Norm over two operands reads both",
               [](T& t) { return t.f(kFunIndicatorNorm, {t.arg({}, {0}, {0.1}), t.arg({}, {10}, {11}), t.constant(1)}, {1}); },
               {kInf}, {kInf}),
        values("indicator_Norm over two operands in the 2-norm",
               [](T& t) {
                   // The fixed 3 alone already exceeds the radius 2, whatever the first operand
                   // is, so the ball is missed at each point. Reading only the first operand would
                   // give 0.
                   return t.f(kFunIndicatorNorm, {t.arg({}, {-0.5}, {0.5}), t.fixed({}, {3}), t.constant(2)}, {2});
               },
               {kInf}, {kInf}),
        values("indicator_Norm over two operands inside",
               [](T& t) { return t.f(kFunIndicatorNorm, {t.arg({}, {0}, {0.4}), t.arg({}, {-0.5}, {0.5}), t.constant(1)}, {1}); },
               {0}, {0}),
        values("indicator_Norm undecided",
               [](T& t) { return t.f(kFunIndicatorNorm, {t.arg({}, {0}, {2}), t.constant(1)}, {2}); }, {0}, {kInf}),
        values("indicator_SOC inside",
               [](T& t) { return t.f(kFunIndicatorSOC, {t.fixed({2}, {3, 4}), t.arg({}, {5}, {6})}); }, {0}, {0}),
        values("indicator_SOC outside",
               [](T& t) { return t.f(kFunIndicatorSOC, {t.fixed({2}, {3, 4}), t.arg({}, {1}, {4})}); }, {kInf},
               {kInf}),
        values("indicator_SOC with constants",
               [](T& t) { return t.f(kFunIndicatorSOC, {t.constant(3), t.arg({}, {0}, {4}), t.constant(5)}); }, {0},
               {0}),
        // sqrt(9 + x^2) <= -5 holds for no x, although 9 + x^2 <= (-5)^2 does.
        values("indicator_SOC with a negative constant end is never met",
               [](T& t) { return t.f(kFunIndicatorSOC, {t.constant(3), t.arg({}, {0}, {1}), t.constant(-5)}); },
               {kInf}, {kInf}),
        values("indicator_SOC with only a negative constant end is never met",
               [](T& t) { return t.f(kFunIndicatorSOC, {t.arg({}, {0}, {1}), t.arg({}, {0}, {1}), t.constant(-2)}); },
               {kInf}, {kInf}),
        values("KL_div of x in [1, 2], y = 1",
               [](T& t) { return t.f(kFunKLDiv, {t.arg({}, {1}, {2}), t.fixed({}, {1})}); }, {0},
               {2 * std::log(2.0)}),
        values("KL_div reaching its least value",
               [](T& t) { return t.f(kFunKLDiv, {t.arg({}, {0.2}, {0.5}), t.fixed({}, {1})}); }, {-1 / e1},
               {0.2 * std::log(0.2)}),
        values("KL_div with x down to 0 is clipped to x >= 0",
               [](T& t) { return t.f(kFunKLDiv, {t.arg({}, {-1}, {1}), t.fixed({}, {1})}); }, {-1 / e1}, {0}),
        empty("KL_div of x below 0", [](T& t) { return t.f(kFunKLDiv, {t.arg({}, {-2}, {-1}), t.fixed({}, {1})}); }),
        values("log_det of the identity", [](T& t) { return t.f(kFunLogDet, {t.fixed({2, 2}, {1, 0, 0, 1})}); },
               {0}, {0}),
        values("log_det of e times the identity",
               [&](T& t) { return t.f(kFunLogDet, {t.fixed({2, 2}, {e1, 0, 0, e1})}); }, {-2}, {-2}),
        values("log_det of a box by the diagonal's upper ends",
               [](T& t) { return t.f(kFunLogDet, {t.arg({2, 2}, {0.5, -0.1, -0.1, 0.5}, {1.5, 0.1, 0.1, 1.5})}); },
               {-2 * std::log(1.5)}, {kInf}),
        values("log_det of an indefinite matrix",
               [](T& t) { return t.f(kFunLogDet, {t.fixed({2, 2}, {1, 0, 0, -1})}); }, {kInf}, {kInf}),
        values("log_det of a dense constant",
               [](T& t) { return t.f(kFunLogDet, {t.denseArg({2, 1, 1, 2}, {2, 2})}); }, {-std::log(3.0)},
               {-std::log(3.0)}),
        values("indicator_PSD of an indefinite point",
               [](T& t) { return t.f(kFunIndicatorPSD, {t.fixed({2, 2}, {1, 2, 2, 1})}); }, {kInf}, {kInf}),
        values("indicator_PSD of a definite point",
               [](T& t) { return t.f(kFunIndicatorPSD, {t.fixed({2, 2}, {2, 1, 1, 2})}); }, {0}, {0}),
        values("indicator_PSD of a 2 x 3",
               [](T& t) { return t.f(kFunIndicatorPSD, {t.fixed({2, 3}, {1, 0, 0, 0, 1, 0})}); }, {kInf}, {kInf}),
        values("indicator_PSD of a dominant box",
               [](T& t) { return t.f(kFunIndicatorPSD, {t.arg({2, 2}, {3, -1, -1, 3}, {4, 1, 1, 4})}); }, {0}, {0}),
        values("indicator_PSD of an undecided box",
               [](T& t) { return t.f(kFunIndicatorPSD, {t.arg({2, 2}, {0, -1, -1, 0}, {1, 1, 1, 1})}); }, {0},
               {kInf}),
        values("indicator_PSD of a negative diagonal",
               [](T& t) { return t.f(kFunIndicatorPSD, {t.arg({2, 2}, {-3, -1, -1, 0}, {-2, 1, 1, 1})}); }, {kInf},
               {kInf}),
        values("trace of a point", [](T& t) { return t.f(kFunTrace, {t.fixed({2, 2}, {1, 2, 3, 4})}); }, {5}, {5}),
        values("gquad of one argument", [](T& t) { return t.f(kFunGQuad, {t.arg({2, 1}, {-1, 3}, {2, 4})}); }, {9},
               {20}),
        values("gquad with the identity",
               [](T& t) { return t.f(kFunGQuad, {t.arg({2, 1}, {-1, 3}, {2, 4}), t.denseArg({1, 0, 0, 1}, {2, 2})}); },
               {9}, {20}),
        values("gquad with a cross term",
               [](T& t) { return t.f(kFunGQuad, {t.arg({2, 1}, {-1, 3}, {2, 4}), t.denseArg({0, 1, 1, 0}, {2, 2})}); },
               {-8}, {16}),
        values("vapnik of a point", [](T& t) { return t.f(kFunVapnik, {t.fixed({2}, {3, 4}), t.constant(1)}); },
               {4}, {4}),
        values("vapnik of a box", [](T& t) { return t.f(kFunVapnik, {t.arg({2}, {0, 0}, {3, 4})}); }, {0}, {5}),
        values("diag of a vector", [](T& t) { return t.f(kFunDiag, {t.arg({2}, {1, 3}, {2, 4})}); }, {1, 0, 0, 3},
               {2, 0, 0, 4}, 2, 2),
        values("diag of a square", [](T& t) { return t.f(kFunDiag, {t.arg({2, 2}, {1, 5, 6, 3}, {2, 5, 6, 4})}); },
               {1, 3}, {2, 4}, 2, 1),
        values("diag of a 2 x 3 is not known",
               [](T& t) { return t.f(kFunDiag, {t.arg({2, 3}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1})}); }, {-kInf},
               {kInf}),
    };
}

// Total variation cases first, then convolutions. Where the arguments do not fit the rule (p = 0,
// too many weights, a third variant) the expected answer is one element with (-inf, +inf), and the
// interval must still be valid and not empty.
std::vector<Case> variationCases() {
    using namespace kp;
    // The first difference lies between 1 and 3 in size and the second between 0 and 1. So p = 1
    // gives [1, 4], p = 2 gives [1, sqrt(9 + 1)], and weights 2 and 3 give [2, 2 * 3 + 3 * 1] =
    // [2, 9]. The builders copy these lists, as they run after this function has returned.
    const std::vector<double> xl{0, 2, 2}, xh{1, 3, 3};
    // In the isotropic TV2D case the fixed argument has the value sqrt(5), yet the expected lower
    // end is 0: the interval has to hold the value and need not shrink to it.
    return {
        values("TV1D p = 1", [=](T& t) { return t.f(kFunTV1D, {t.arg({1, 3}, xl, xh), t.constant(1)}, {1}); }, {1},
               {4}),
        values("TV1D p = 2", [=](T& t) { return t.f(kFunTV1D, {t.arg({1, 3}, xl, xh), t.constant(1)}, {2}); }, {1},
               {std::sqrt(10.0)}),
        values("TV1D of a column", [=](T& t) { return t.f(kFunTV1D, {t.arg({3, 1}, xl, xh), t.constant(1)}, {1}); },
               {1}, {4}),
        values("TV1D with a weight per difference",
               [=](T& t) { return t.f(kFunTV1D, {t.arg({1, 3}, xl, xh), t.fixed({1, 2}, {2, 3})}, {1}); }, {2},
               {9}),
        values("TV1D p = 0 is not known",
               [=](T& t) { return t.f(kFunTV1D, {t.arg({1, 3}, xl, xh), t.constant(1)}, {0}); }, {-kInf}, {kInf}),
        values("TV1D with too many weights is not known",
               [=](T& t) { return t.f(kFunTV1D, {t.arg({1, 3}, xl, xh), t.fixed({1, 3}, {1, 1, 1})}, {1}); },
               {-kInf}, {kInf}),
        values("TV2D anisotropic", [](T& t) { return t.f(kFunTV2D, {t.fixed({2, 2}, {1, 2, 3, 5}), t.constant(1)}); },
               {8}, {8}),
        values("TV2D isotropic", [](T& t) { return t.f(kFunTV2D, {t.fixed({2, 2}, {1, 2, 3, 5}), t.constant(2)}); },
               {0}, {std::sqrt(5.0)}),
        values("TV2D isotropic of a row",
               [](T& t) { return t.f(kFunTV2D, {t.fixed({1, 4}, {1, 2, 3, 4}), t.constant(2)}); }, {0}, {0}),
        values("TV2D of another variant is not known",
               [](T& t) { return t.f(kFunTV2D, {t.fixed({2, 2}, {1, 2, 3, 5}), t.constant(3)}); }, {-kInf}, {kInf}),
        values("conv2d_same of a 3 x 3 box",
               [](T& t) {
                   // With ones in the argument and kernel entries in [0, 1], each upper end counts
                   // the kernel cells that overlap the argument: 4 at a corner, 6 at an edge and 9
                   // in the middle. The lower ends are 0, from a kernel of zeros.
                   return t.f(kFunConv2dSame, {t.fixed({3, 3}, std::vector<double>(9, 1.0)),
                                               t.arg({3, 3}, std::vector<double>(9, 0.0), std::vector<double>(9, 1.0))});
               },
               {0, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 6, 4, 6, 9, 6, 4, 6, 4}, 3, 3),
        values("conv2d_valid of an argument smaller than its kernel is not known",
               [](T& t) {
                   // A 3 x 3 kernel has no position wholly inside a 2 x 2 argument, so there is no
                   // result grid to fill and the answer falls back to a single unbounded element.
                   return t.f(kFunConv2dValid, {t.fixed({2, 2}, {1, 1, 1, 1}), t.fixed({3, 3}, std::vector<double>(9, 1.0))});
               },
               {-kInf}, {kInf}),
        values("conv2d_same of an argument smaller than its kernel",
               [](T& t) {
                   // The "same" mode still has a result here, with the grid of the argument. At
                   // each of its four places the centred kernel covers the whole 2 x 2 of ones, so
                   // the sum is 4.
                   return t.f(kFunConv2dSame, {t.fixed({2, 2}, {1, 1, 1, 1}), t.fixed({3, 3}, std::vector<double>(9, 1.0))});
               },
               {4, 4, 4, 4}, {4, 4, 4, 4}, 2, 2),
        values("conv2d_same of points",
               [](T& t) { return t.f(kFunConv2dSame, {t.fixed({1, 3}, {1, 2, 3}), t.fixed({1, 2}, {1, 2})}); },
               {1, 4, 7}, {1, 4, 7}, 1, 3),
        values("corr2d_same of points",
               [](T& t) { return t.f(kFunCorr2dSame, {t.fixed({1, 3}, {1, 2, 3}), t.fixed({1, 2}, {1, 2})}); },
               {5, 8, 3}, {5, 8, 3}, 1, 3),
        values("conv2d_full of points",
               [](T& t) { return t.f(kFunConv2dFull, {t.fixed({1, 2}, {1, 2}), t.fixed({1, 2}, {3, 4})}); },
               {3, 10, 8}, {3, 10, 8}, 1, 3),
        values("corr2d_full of points",
               [](T& t) { return t.f(kFunCorr2dFull, {t.fixed({1, 2}, {1, 2}), t.fixed({1, 2}, {3, 4})}); },
               {4, 11, 6}, {4, 11, 6}, 1, 3),
        values("conv2d_valid of points",
               [](T& t) { return t.f(kFunConv2dValid, {t.fixed({1, 3}, {1, 2, 3}), t.fixed({1, 2}, {1, 2})}); },
               {4, 7}, {4, 7}, 1, 2),
        values("corr2d_valid of points",
               [](T& t) { return t.f(kFunCorr2dValid, {t.fixed({1, 3}, {1, 2, 3}), t.fixed({1, 2}, {1, 2})}); },
               {5, 8}, {5, 8}, 1, 2),
        empty("conv2d_full of an empty kernel",
              [](T& t) { return t.f(kFunConv2dFull, {t.fixed({1, 2}, {1, 2}), t.arg({1, 2}, {1, 1}, {0, 0})}); }),
    };
}

// Adds the comparison with a table row to the shared builders. The tests below it that need no
// table use the same fixture for its node helpers.
class FunctionBounds : public FunctionBoundsTree {
public:
    void checkCase(const Case& c);
};

// Builds the node, asks for its bounds, and then checks from the coarse to the fine: presence,
// validity, emptiness, grid, ends. Later steps read what earlier ones have established.
void FunctionBounds::checkCase(const Case& c) {
    SCOPED_TRACE(c.name);
    // One fixture object runs a whole table. Without clearing, the intervals of the previous case
    // would stay at the front of given and be taken for the children of this one.
    given.clear();
    T& t = *this;
    // The builder runs first, as it is the argument of the call, so given is complete when the
    // rules ask for the children.
    const kp::IntervalBounds got = t.boundsOf(c.build(t));
    // Handled before the validity check, because here neither end may be present at all.
    if (c.outcome == Outcome::kAbsent) {
        EXPECT_FALSE(got.lower || got.upper);
        return;
    }
    // ASSERT and not EXPECT: the calls below read the bounds and need both ends. It leaves only
    // this case; the loop in the test goes on with the next one.
    ASSERT_TRUE(got.isValid());
    if (c.outcome == Outcome::kEmpty) {
        EXPECT_TRUE(kp::isEmptyInterval(got));
        return;
    }
    // An empty interval where numbers are expected is reported as such, and not only through ends
    // that differ.
    EXPECT_FALSE(kp::isEmptyInterval(got));
    // The loops below run over the expected grid, so a wrong size is reported here in its own
    // right.
    EXPECT_EQ(kp::intervalRows(got), c.rows);
    EXPECT_EQ(kp::intervalCols(got), c.cols);
    for (int i = 0; i < c.rows; ++i)
        for (int j = 0; j < c.cols; ++j) {
            // Row-major position in the expected lists: in a grid with 3 columns, element (1, 2)
            // is entry 1 * 3 + 2 = 5.
            const std::size_t k = static_cast<std::size_t>(i * c.cols + j);
            // The predicate form prints both numbers when it fails. sameBound allows for rounding
            // in finite ends, but an expected infinity is met only by the same infinity.
            EXPECT_PRED2(ast_test::sameBound, kp::lowerAt(got, i, j), c.lo[k]) << "lower at " << i << ", " << j;
            EXPECT_PRED2(ast_test::sameBound, kp::upperAt(got, i, j), c.hi[k]) << "upper at " << i << ", " << j;
        }
}

// The three tests split the tables by family, so a failure names the family and the trace names
// the case.
TEST_F(FunctionBounds, ElementWiseKindsAndReductionsGiveTheirKnownIntervals) {
    for (const Case& c : elementCases()) checkCase(c);
}

TEST_F(FunctionBounds, NormConeAndMatrixKindsGiveTheirKnownIntervals) {
    for (const Case& c : wholeArgumentCases()) checkCase(c);
}

TEST_F(FunctionBounds, VariationAndConvolutionKindsGiveTheirKnownIntervals) {
    for (const Case& c : variationCases()) checkCase(c);
}

// Despite the word difference, the expected results are bounds of the size |x - y|, with x in [a,
// b] and y in [c, d]: none of them is negative, and swapping the intervals [0, 1] and [2, 3] gives
// [1, 3] both ways.
TEST(FunctionBoundsAccess, DifferenceBoundsOfTwoIntervals) {
    // The two intervals [a, b] and [c, d], then the expected ends.
    struct D {
        double a, b, c, d, lo, hi;
    };
    // Apart on either side, overlapping, and identical. Apart, the least size is the gap: 2 - 1 =
    // 1 for [0, 1] and [2, 3]. Where they overlap it is 0. The greatest is between opposite ends:
    // 3 - 0 = 3, or 1 - (-1) = 2 for the last pair.
    for (const D& d : {D{0, 1, 2, 3, 1, 3}, D{0, 2, 1, 3, 0, 3}, D{2, 3, 0, 1, 1, 3}, D{-1, 1, -1, 1, 0, 2}}) {
        const kp::Range r = kp::differenceBounds(d.a, d.b, d.c, d.d);
        // Compared exactly, since small whole numbers and their differences have no rounding
        // error.
        EXPECT_EQ(r.lo, d.lo);
        EXPECT_EQ(r.hi, d.hi);
    }
}

// An argument nothing is known about is (-inf, +inf): no kind may read it as
// an argument without admissible values.
TEST_F(FunctionBounds, UnknownArgumentsNeverMakeAnEmptyInterval) {
    // Runs over the kind numbers themselves, so a kind added below kFunTypeCount is tested at
    // once. If it needs more than one argument or a matrix, it has to be added to the choices
    // below.
    for (int kind = 0; kind < kp::kFunTypeCount; ++kind) {
        SCOPED_TRACE(kp::funTypeName(kind));
        // Entry k of given must be child k of this kind's node, so the list starts afresh for each
        // kind.
        given.clear();
        T& t = *this;
        // These kinds get a 3 x 3 first argument; the others get a column of 3.
        const bool matrix = kind == kp::kFunIndicatorPSD || kind == kp::kFunLogDet || kind == kp::kFunTrace ||
                            kind == kp::kFunDiag || kind == kp::kFunTV2D || (kind >= 31 && kind <= 36);
        const T::Shape shape = matrix ? T::Shape{3, 3} : T::Shape{3};
        // The first child is made before the others are appended, which keeps given in step with
        // children.
        T::Nodes children{t.unknown(shape)};
        // These kinds take a known number 2 as their parameter, so only the main argument is
        // unknown. The branches after it add unknown arguments instead, one or two according to
        // the kind.
        if (kind == kp::kFunPower || kind == kp::kFunNegRoot || kind == kp::kFunHuber || kind == kp::kFunIndicatorNorm)
            children.push_back(t.constant(2));
        else if (kind >= 31 && kind <= 36)
            children.push_back(t.unknown({2, 2}));
        else if (kind == kp::kFunKLDiv || kind == kp::kFunMaximum || kind == kp::kFunIndicatorSOC ||
                 kind == kp::kFunBathtub || kind == kp::kFunVapnik)
            children.push_back(t.unknown({}));
        else if (kind == kp::kFunInRange || kind == kp::kFunScalene)
            children.insert(children.end(), {t.unknown({}), t.unknown({})});
        // The same integer 2 goes to each kind. In the tables above this slot carries the order of
        // a norm or the p of TV1D, and 2 is a value with a rule for both.
        const kp::IntervalBounds got = t.boundsOf(t.f(kind, children, {2}));
        // Checked first because emptiness is read from the ends. A failure here ends the whole
        // loop, unlike the EXPECT after it, which lets the next kind run.
        ASSERT_TRUE(got.isValid());
        EXPECT_FALSE(kp::isEmptyInterval(got));
    }
}

// Covers the small accessors that the other tests rely on, with a lower and an upper end of
// different sizes.
TEST(FunctionBoundsAccess, ElementAccessReadsTheLargerGridAndWritesOnlyWritableBounds) {
    kp::IntervalBounds X = ast_test::boxOf(1, 1, {0}, {0});
    // Only the upper end of the second box is taken, so X has a 1 x 1 lower end and a 2 x 3 upper
    // end.
    X.upper = ast_test::boxOf(2, 3, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}).upper;
    // The size is that of the larger grid, 2 x 3, and not that of the lower end.
    EXPECT_EQ(kp::intervalRows(X), 2);
    EXPECT_EQ(kp::intervalCols(X), 3);
    // The flag belongs to one matrix, so the upper end stays writable.
    X.lower->writable = false;
    // This write must be dropped silently: the lower end is read back below as 0 and not as 7.
    kp::setLowerAt(X, 0, 0, 7);
    // Element (1, 2) exists only in the larger grid and may be written, so it reads back as 9.
    kp::setUpperAt(X, 1, 2, 9);
    EXPECT_EQ(kp::lowerAt(X, 0, 0), 0);
    EXPECT_EQ(kp::upperAt(X, 1, 2), 9);
}

}  // namespace

namespace {

// Through the problem: the arguments of a function node are bounded by the
// problem's variable bounds, unless those are ignored, and a function
// argument is bounded by its own rule.
TEST_F(FunctionBounds, ArgumentsAreBoundedByTheProblemsVariableBounds) {
    using namespace kp;
    // These variables are made without an entry in given. The test does not use boundsOf; the
    // intervals come from the problem.
    ENode* x = var("xb", {2});
    ENode* s = var("sb");
    ENode* norm1 = f(kFunNorm, {x}, {1});
    // Two functions deep, so the outer rule depends on the interval that the inner rule yields.
    ENode* rootOfAbs = f(kFunSqrt, {f(kFunAbs, {s})});
    ASTProblem problem(m);
    // Both nodes under test are terms of the objective, so their variables belong to the problem
    // before its bounds are initialised.
    problem.objective = m.newSum({norm1, rootOfAbs});
    problem.initVarBounds();
    // The limits are set by memory and element index. Each variable's memories are gathered in a
    // set of its own and the first one is used, so neither set may be empty.
    std::set<Memory> xm, sm;
    x->collectVarMemories(xm);
    s->collectVarMemories(sm);
    // Element 0 of x lies in [-1, 2] and element 1 in [3, 4], the same box as in the "norm 1" case
    // of the table.
    problem.setLower(*xm.begin(), 0, -1), problem.setUpper(*xm.begin(), 0, 2);
    problem.setLower(*xm.begin(), 1, 3), problem.setUpper(*xm.begin(), 1, 4);
    // An interval across 0, so that the absolute value is [0, 4] and not just the absolute values
    // of the two ends, 4 and 1.
    problem.setLower(*sm.begin(), 0, -4), problem.setUpper(*sm.begin(), 0, 1);
    // A node, whether the variable bounds are ignored, and the ends expected in that setting.
    struct Expect {
        ENode* node;
        bool ignore;
        double lo, hi;
    };
    // With the bounds, the 1-norm runs from 0 + 3 to 2 + 4, and sqrt(|s|) with |s| in [0, 4] gives
    // [0, 2]. Without them only the functions' own ranges are left: both are at least 0 and have
    // no upper limit.
    for (const Expect& e : {Expect{norm1, false, 3, 6}, Expect{norm1, true, 0, kInf}, Expect{rootOfAbs, false, 0, 2},
                            Expect{rootOfAbs, true, 0, kInf}}) {
        // The trace carries the node's text and the setting, as each node appears twice in the
        // list.
        SCOPED_TRACE(e.node->toString() + (e.ignore ? " without variable bounds" : ""));
        // The flag is the only thing that differs between the two calls for a node, so a
        // difference in the result comes from the variable bounds.
        const IntervalBounds got = funBounds(problem, e.node, e.ignore);
        ASSERT_TRUE(got.isValid());
        // Both functions give a single number, so element (0, 0) is the whole result.
        EXPECT_PRED2(ast_test::sameBound, lowerAt(got, 0, 0), e.lo);
        EXPECT_PRED2(ast_test::sameBound, upperAt(got, 0, 0), e.hi);
    }
}

}  // namespace
