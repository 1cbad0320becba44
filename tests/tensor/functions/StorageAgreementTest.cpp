// Every built-in gives the same result for the same values whether they are
// stored densely or sparsely: random values, empty tensors, NaNs, infinities
// and values near the overflow limit.  The dense-storage result is the
// reference; NaN equals NaN, infinities match exactly.
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

// Kinds of argument values that each case is run with. They select both the numbers ValueSource
// draws and, for Empty, the shapes the cases ask for.
enum class Family { Random, Positive, Empty, WithNaN, WithInf, Huge };

const char* familyName(Family f) {
    switch (f) {
        case Family::Random: return "random";
        case Family::Positive: return "positive";
        case Family::Empty: return "empty";
        case Family::WithNaN: return "nan";
        case Family::WithInf: return "inf";
        case Family::Huge: return "huge";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "?";
}

// Values of one data argument: about a third zeros so that the sparse form
// has implicit zeros, then the family's special values at random places.
class ValueSource {
public:
    // The seed fixes the whole sequence of draws, so the seed printed in a failure's trace leads
    // back to the same arguments on the same standard library.
    ValueSource(Family family, unsigned seed) : family_(family), rng_(seed) {}

    Tensor data(const Dims& dims) {
        // A product over no dimensions stays 1, which suits a scalar, and one zero extent makes it
        // 0.
        uint64_t n = 1;
        for (int d : dims) n *= static_cast<uint64_t>(d);
        Values v(n, 0.0);
        std::uniform_real_distribution<double> u(-3.0, 3.0);
        std::bernoulli_distribution zero(0.35);
        for (double& e : v) {
            // Positive values lie between 0.25 and 3.25 and include no zeros, so this family
            // leaves no implicit zeros.
            if (family_ == Family::Positive) e = 0.25 + std::fabs(u(rng_));
            else if (!zero(rng_)) e = u(rng_);
        }
        // With n at 0 the unsigned n - 1 would wrap and there would be no element to overwrite.
        if (n > 0) {
            std::uniform_int_distribution<uint64_t> at(0, n - 1);
            switch (family_) {
                case Family::WithNaN: v[at(rng_)] = std::nan(""); break;
                case Family::WithInf:
                    v[at(rng_)] = kInf;
                    // Both draws may hit the same place, and then only the negative infinity
                    // remains; with a single element this is certain.
                    v[at(rng_)] = -kInf;
                    break;
                case Family::Huge:
                    // Zeros stay zero. Adding a hundred such values remains finite at 1e302, while
                    // squaring one overflows, so sums and squares are tested on both sides of the
                    // limit.
                    for (double& e : v)
                        if (e != 0.0) e = e > 0 ? 1e300 : -1e300;
                    break;
                default: break;
            }
        }
        return dense(dims, v);
    }

    // A positive definite n x n matrix (stacked `count` times) for log_det.
    Tensor definite(int count, int n) {
        Values v;
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int s = 0; s < count; ++s) {
            Values b(static_cast<std::size_t>(n) * n);
            for (double& e : b) e = u(rng_);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Builds B times its transpose plus n on the diagonal, which is symmetric with
                    // no eigenvalue below n up to rounding. For n = 2 and B = (0.5, 0; 0.5, -0.5)
                    // this gives (2.25, 0.25; 0.25, 2.5), with determinant 5.5625.
                    double sum = i == j ? n : 0.0;
                    for (int k = 0; k < n; ++k) sum += b[i * n + k] * b[j * n + k];
                    v.push_back(sum);
                }
        }
        // Of the special families only WithNaN alters these matrices. In a 9 x 9 matrix index 40
        // is the central diagonal element; in a stack of three 4 x 4 matrices index 24 lies in the
        // second, so the others keep finite values.
        if (family_ == Family::WithNaN && !v.empty()) v[v.size() / 2] = std::nan("");
        return count == 1 ? dense({n, n}, v) : dense({count, n, n}, v);
    }

    Family family() const { return family_; }

private:
    Family family_;
    std::mt19937 rng_;
};

// The arguments of one call, all dense.
using ArgMaker = std::function<std::vector<Tensor>(ValueSource&)>;

// A case stores a recipe rather than tensors: args is called again for each family and round with
// a newly seeded source.
struct Case {
    int32_t id;
    const char* what;
    ArgMaker args;
};

// Moves its argument into the vector; a braced initialiser list would have to copy it. The
// variants for two and three arguments build on this one and keep the argument order.
std::vector<Tensor> one(Tensor t) {
    std::vector<Tensor> out;
    out.push_back(std::move(t));
    return out;
}
std::vector<Tensor> two(Tensor a, Tensor b) {
    std::vector<Tensor> out = one(std::move(a));
    out.push_back(std::move(b));
    return out;
}
std::vector<Tensor> three(Tensor a, Tensor b, Tensor c) {
    std::vector<Tensor> out = two(std::move(a), std::move(b));
    out.push_back(std::move(c));
    return out;
}

// A shape with a zero extent for the empty family, else the one given.
Dims shapeFor(const ValueSource& src, Dims full, Dims empty) { return src.family() == Family::Empty ? empty : full; }

std::vector<Case> cases() {
    std::vector<Case> out;
    // One tensor, element by element.
    for (int32_t id : {101, 102, 106, 107, 109, 110, 122})
        out.push_back({id, "matrix", [](ValueSource& s) { return one(s.data(shapeFor(s, {3, 4}, {0, 4}))); }});
    // Reductions and norms of vectors, matrices and stacks.
    for (int32_t id : {111, 118, 119, 103, 104, 116, 121, 117}) {
        // Id 105 is absent here because its shape rule needs at least two dimensions.
        out.push_back({id, "vector", [](ValueSource& s) { return one(s.data(shapeFor(s, {7}, {0}))); }});
    }
    for (int32_t id : {111, 118, 119, 103, 104, 105, 116, 121, 117, 112, 114}) {
        out.push_back({id, "matrix", [](ValueSource& s) { return one(s.data(shapeFor(s, {4, 6}, {0, 5}))); }});
        // The three matrix entries cover different ways to be empty: no rows, no columns and
        // neither.
        out.push_back({id, "large matrix", [](ValueSource& s) { return one(s.data(shapeFor(s, {9, 11}, {9, 0}))); }});
        out.push_back({id, "square", [](ValueSource& s) { return one(s.data(shapeFor(s, {8, 8}, {0, 0}))); }});
    }
    for (int32_t id : {103, 104, 105, 116, 121, 112, 114, 113})
        out.push_back({id, "stack", [](ValueSource& s) { return one(s.data(shapeFor(s, {3, 5, 5}, {0, 5, 5}))); }});
    out.push_back({112, "vector", [](ValueSource& s) { return one(s.data(shapeFor(s, {6}, {0}))); }});
    out.push_back({113, "square", [](ValueSource& s) { return one(s.data(shapeFor(s, {4, 4}, {0, 0}))); }});
    out.push_back({113, "definite", [](ValueSource& s) {
                       // definite has no empty form, so the empty family goes through data
                       // instead.
                       return one(s.family() == Family::Empty ? s.data({0, 0}) : s.definite(1, 9));
                   }});
    out.push_back({113, "definite stack", [](ValueSource& s) {
                       return one(s.family() == Family::Empty ? s.data({0, 3, 3}) : s.definite(3, 4));
                   }});
    out.push_back({209, "vector", [](ValueSource& s) { return two(s.data(shapeFor(s, {7}, {0})), scalar(0.5)); }});
    out.push_back({209, "matrix", [](ValueSource& s) {
                       // Passes the parameter as a vector of one element, where the neighbouring
                       // cases pass a scalar.
                       return two(s.data(shapeFor(s, {8, 9}, {0, 9})), dense({1}, {0.5}));
                   }});
    out.push_back({209, "stack", [](ValueSource& s) {
                       return two(s.data(shapeFor(s, {2, 4, 3}, {0, 4, 3})), scalar(1.0));
                   }});
    // Two and three operands, broadcast.
    for (int32_t id : {201, 202, 203, 204, 205, 206, 207, 208}) {
        out.push_back({id, "same shape", [](ValueSource& s) {
                           Dims d = shapeFor(s, {3, 4}, {0, 4});
                           // The order in which the two data calls run is unspecified, so which
                           // operand gets the first draws depends on the compiler. The comparison
                           // is unaffected, because both storages are made from the same finished
                           // tensors.
                           return two(s.data(d), s.data(d));
                       }});
        out.push_back({id, "row broadcast", [](ValueSource& s) {
                           // In the empty family {3, 0} meets {1}, so the single element is
                           // broadcast to an extent of zero.
                           return two(s.data(shapeFor(s, {3, 4}, {3, 0})), s.data(shapeFor(s, {4}, {1})));
                       }});
    }
    for (int32_t id : {301, 303})
        out.push_back({id, "broadcast", [](ValueSource& s) {
                           return three(s.data(shapeFor(s, {3, 4}, {0, 4})), s.data({4}), s.data({1}));
                       }});
    // Convolution and correlation.
    for (int32_t id : {210, 211, 212, 220, 221, 222})
        out.push_back({id, "matrix", [](ValueSource& s) {
                           return two(s.data(shapeFor(s, {5, 6}, {0, 6})), s.data(shapeFor(s, {2, 3}, {0, 3})));
                       }});
    // Total variation.
    for (double p : {1.0, 2.0}) {
        // p is captured by value because the lambda is kept in the returned list and runs after
        // this loop has ended.
        out.push_back({223, "matrix", [p](ValueSource& s) {
                           return two(s.data(shapeFor(s, {6, 7}, {0, 7})), scalar(p));
                       }});
        out.push_back({302, "vector", [p](ValueSource& s) {
                           return three(s.data(shapeFor(s, {9}, {0})), scalar(1.0), scalar(p));
                       }});
        out.push_back({302, "weighted", [p](ValueSource& s) {
                           const bool empty = s.family() == Family::Empty;
                           // Weights match differences, one fewer than the elements: 9 need 8. The
                           // empty form therefore uses one element and no weights.
                           return three(s.data(empty ? Dims{1} : Dims{9}), s.data(empty ? Dims{0} : Dims{8}),
                                        scalar(p));
                       }});
    }
    // Stacking.
    for (int32_t id : {901, 902}) {
        out.push_back({id, "matrices", [](ValueSource& s) {
                           return two(s.data(shapeFor(s, {3, 2}, {0, 2})), s.data(shapeFor(s, {3, 2}, {0, 2})));
                       }});
        out.push_back({id, "vectors", [](ValueSource& s) {
                           // For 901 the lengths add up, but 902 needs equal lengths, so there the
                           // case compares how both storages refuse.
                           return two(s.data(shapeFor(s, {3}, {0})), s.data({4}));
                       }});
    }
    return out;
}

// What one call returned; dims and values stay empty unless code is OKAY.
struct Outcome {
    int32_t code;
    Dims dims;
    Values values;
};

Outcome run(int32_t id, std::vector<Tensor>& args) {
    // These point into args, which must not be resized or destroyed before the call is over.
    std::vector<Tensor*> ptrs;
    for (Tensor& t : args) ptrs.push_back(&t);
    Tensor out;
    Outcome o;
    o.code = functionEval(id, ptrs, out);
    if (o.code == OKAY) {
        o.dims = dimsOf(out);
        o.values = elements(out);
    }
    return o;
}

void expectAgreement(const Outcome& sparse, const Outcome& dense) {
    // The code is compared first, so a call refused for dense arguments must be refused with the
    // same code for sparse ones, and then there is nothing more to compare.
    ASSERT_EQ(sparse.code, dense.code);
    if (dense.code != OKAY) return;
    ASSERT_EQ(sparse.dims, dense.dims);
    // Fatal, because the loop indexes both lists by the dense size.
    ASSERT_EQ(sparse.values.size(), dense.values.size());
    for (std::size_t i = 0; i < dense.values.size(); ++i) {
        const double d = dense.values[i], s = sparse.values[i];
        // Kept apart because a difference involving NaN is NaN and fits no tolerance; infinities
        // must also agree in sign.
        if (std::isnan(d) || std::isinf(d)) {
            EXPECT_TRUE(std::isnan(d) ? std::isnan(s) : s == d) << "element " << i << ": " << s << " vs " << d;
        } else {
            // The tolerance is absolute up to a magnitude of 1 and relative beyond: 1e-8 for 0.5,
            // but 1e292 for 1e300. A NaN or infinity in s fails here when d is finite.
            EXPECT_NEAR(s, d, 1e-8 * std::max(1.0, std::fabs(d))) << "element " << i;
        }
    }
}

// For each case, family and round, one dense set of arguments is drawn and evaluated, then
// compared with two runs on sparse copies of it. For functions of one argument the two sparse runs
// are alike.
TEST(StorageAgreement, EveryBuiltinGivesTheSameResultForTheSameValuesInEitherStorage) {
    std::set<int32_t> covered;
    unsigned seed = 1;
    for (const Case& c : cases()) {
        covered.insert(c.id);
        for (Family f : {Family::Random, Family::Positive, Family::Empty, Family::WithNaN, Family::WithInf,
                         Family::Huge}) {
            for (int round = 0; round < 3; ++round) {
                // Never reset, so no two rounds of the test share a seed.
                ++seed;
                ValueSource src(f, seed);
                std::vector<Tensor> denseArgs = c.args(src);
                const Outcome reference = run(c.id, denseArgs);
                // Argument 0 sparse, then every argument sparse.
                for (bool all : {false, true}) {
                    SCOPED_TRACE(std::to_string(c.id) + " " + c.what + " " + familyName(f) + " seed " +
                                 std::to_string(seed) + (all ? " all sparse" : " first sparse"));
                    std::vector<Tensor> sparseArgs;
                    for (std::size_t i = 0; i < denseArgs.size(); ++i)
                        sparseArgs.push_back(i == 0 || all ? toSparse(denseArgs[i]) : denseArgs[i].clone());
                    expectAgreement(run(c.id, sparseArgs), reference);
                }
            }
        }
    }
    // A function registered without a case above makes the counts differ, so adding a built-in
    // means adding a case too.
    EXPECT_EQ(covered.size(), functionRegistry().size());
}

}  // namespace
