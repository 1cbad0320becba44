// The snapshot of a model and the helpers that read constants, slices,
// shapes and variable views back from it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "CAS/storage/SliceIndices.h"
#include "tests/CAS/AST/AstTestSupport.h"

namespace {

using namespace ast_test;
using Shape = std::vector<int>;

// Builds small models, takes a snapshot of them and checks what the kp readers return against
// values worked out by hand. A test first adds operands and makes them reachable, then calls
// snapshot(), which builds the snapshot once and hands back the same object afterwards. Dense data
// goes in row-major and is compared in storage order, which for two dimensions runs down the
// columns. Error cases compare the text of location() in full, so the expected strings must follow
// the places where the exceptions are raised.
std::vector<double> iota(std::size_t n, double from = 1) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = from + static_cast<double>(i);
    return v;
}

// Where element `index` of a block of `shape` lives in storage, found through
// a one-element variable view (the layout the solver's variables use).
std::uint64_t storageIndexOf(const Shape& shape, const Shape& index) {
    // A stop of -1 selects the single position given as start, so one such pair per axis leaves
    // exactly one element.
    kp::SliceRange one;
    for (int i : index) one.push(i, -1);
    kp::CModelSnapshot none;
    kp::Memory block("b", static_cast<int>(kp::shapeSize(shape)));
    return static_cast<std::uint64_t>(kp::buildSlicedVar(none, block, shape, one).elementIndices().at(0));
}

// Members are destroyed in reverse order, so the snapshot goes before the model it was built from.
class ModelHelper : public ::testing::Test {
protected:
    // Adds a dense constant of the shape holding 1, 2, 3, ... row-major and
    // makes it reachable.
    int dense(const Shape& shape) {
        std::vector<int32_t> dims(shape.begin(), shape.end());
        const int i = addDense(model.get(), dims, iota(kp::shapeSize(shape)));
        reach(model.get(), i, ZORV_KIND_D);
        return i;
    }
    // Operands have to be added and reached before the first call, because later calls return the
    // cached object without going back to the model.
    kp::CModelSnapshot& snapshot() {
        if (!snap) snap = std::make_unique<kp::CModelSnapshot>(model.get());
        return *snap;
    }
    Model model = newModel();
    std::unique_ptr<kp::CModelSnapshot> snap;
};

TEST_F(ModelHelper, WholeDenseConstantsOfEveryRankComeOutInStorageLayout) {
    const Shape shapes[] = {{}, {5}, {2, 3}, {2, 3, 4}, {2, 1, 2, 3}};
    std::vector<int> ids;
    // The whole set is added before the loop below asks for the snapshot, which is built only
    // once.
    for (const Shape& s : shapes) ids.push_back(dense(s));
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const Shape& shape = shapes[k];
        std::vector<double> got;
        kp::readDenseValues(model.get(), snapshot(), ids[k], {}, got);
        const std::size_t n = kp::shapeSize(shape);
        ASSERT_EQ(got.size(), n) << k;
        // Element with row-major number f holds f + 1; it must sit where a
        // variable of that shape keeps the same element.
        for (std::size_t f = 0; f < n; ++f) {
            // For shape {2, 3}, f = 3 unravels to row 1, column 0 and holds 4; storage order puts
            // it at position 1, right below the 1 of row 0.
            const Shape idx = kp::unravelIndex(shape, static_cast<int>(f));
            // A scalar has no index to slice by, and an empty slice would select the whole block,
            // so position 0 is given directly.
            const std::uint64_t at = shape.empty() ? 0 : storageIndexOf(shape, idx);
            EXPECT_EQ(got[at], static_cast<double>(f + 1)) << "rank " << shape.size() << " element " << f;
        }
    }
}

TEST_F(ModelHelper, TwoDimensionalValuesAreColumnMajor) {
    const int i = dense({2, 3});
    std::vector<double> got;
    kp::readDenseValues(model.get(), snapshot(), i, {}, got);
    // Row-major 1 2 3 / 4 5 6, column by column.
    EXPECT_EQ(got, (std::vector<double>{1, 4, 2, 5, 3, 6}));
}

TEST_F(ModelHelper, WindowsReadTheSelectedPartAndMakeTheHandleOnce) {
    const int i = dense({3, 4});
    // The start is included and the stop is not: (1, 3) takes rows 1 and 2.
    kp::SliceRange rows12;
    rows12.push(1, 3);
    rows12.push(0, 4, 2);  // columns 0 and 2
    std::vector<double> got;
    kp::readDenseValues(model.get(), snapshot(), i, rows12, got);
    // Rows 1-2, columns 0 and 2 of 1..12 row-major: 5 7 / 9 11.
    EXPECT_EQ(got, (std::vector<double>{5, 9, 7, 11}));
    kp::CEntity& e = snapshot().denseAt(i);
    ASSERT_TRUE(e.handleMade);
    // Kept to show that the later window reads reuse this handle instead of making another.
    Tensor* first = e.handle;
    kp::SliceRange single;
    single.push(2, -1);
    single.push(3, -1);
    // Starts with a wrong entry, so an empty result proves that the call rewrites it. Both axes
    // are single positions and vanish; the element at row 2, column 3 is 2 * 4 + 3 + 1 = 12.
    std::vector<int> dims{9};
    EXPECT_EQ(kp::readDenseWindow(model.get(), snapshot(), i, single, dims), (std::vector<double>{12}));
    EXPECT_TRUE(dims.empty());
    EXPECT_EQ(e.handle, first);
    // got still holds four values here, which the read must replace rather than extend.
    kp::readDenseValues(model.get(), snapshot(), i, single, got);
    EXPECT_EQ(got, (std::vector<double>{12}));
}

TEST_F(ModelHelper, SparseEntriesWholeAndThroughAWindow) {
    // The indices are flat and row-major: 2 is row 0, column 2.
    const int s = addSparse(model.get(), {3, 4}, {2, 7}, {1.5, -4});
    reach(model.get(), s, ZORV_KIND_S);
    std::vector<std::int64_t> idx;
    std::vector<double> val;
    kp::readSparseEntries(model.get(), snapshot(), s, {}, idx, val);
    EXPECT_EQ(idx, (std::vector<std::int64_t>{2, 7}));
    EXPECT_EQ(val, (std::vector<double>{1.5, -4}));
    // Flat 7 of a 3 x 4 is row 1, column 3.
    EXPECT_EQ(kp::unravelIndex({3, 4}, 7), (Shape{1, 3}));
    // Rows 1 and 2 with all four columns. Flat 2 lies in row 0 and drops out, while flat 7 moves
    // up one row and becomes 0 * 4 + 3 = 3.
    kp::SliceRange lower;
    lower.push(1, 3);
    lower.push(0, 4);
    kp::readSparseEntries(model.get(), snapshot(), s, lower, idx, val);
    EXPECT_EQ(idx, (std::vector<std::int64_t>{3}));  // row 0, column 3 of the 2 x 4 window
    EXPECT_EQ(val, (std::vector<double>{-4}));
    EXPECT_TRUE(snapshot().sparseAt(s).handleMade);
}

TEST_F(ModelHelper, StoredShapesAndSlicesReadBack) {
    const int x = addVar(model.get(), {10, 4}, "x");
    // Rows 2, 5 and 8 of x give a 3 x 4 slice, whose 12 elements match the reshape below.
    const int32_t st[] = {2}, sp[] = {9}, stp[] = {3};
    int32_t sl = -1, rs = -1;
    ASSERT_EQ(zorv_add_expr_slice(model.get(), x, ZORV_KIND_V, 1, st, sp, stp, &sl), 0);
    const int32_t d12[] = {12};
    ASSERT_EQ(zorv_add_expr_reshape(model.get(), sl, ZORV_KIND_E, 1, d12, &rs), 0);
    int32_t refs[2], kinds[2], nargs = 0;
    // The second argument of a slice or reshape node refers to its stored slice or shape, hence
    // refs[1] in the reads that follow.
    ASSERT_EQ(zorv_get_expr(model.get(), sl, nullptr, nullptr, nullptr, &nargs, refs, kinds, nullptr), 0);
    const kp::SliceRange r = kp::readSlice(model.get(), refs[1]);
    EXPECT_EQ(r.start, (std::vector<int>{2}));
    EXPECT_EQ(r.stop, (std::vector<int>{9}));
    EXPECT_EQ(r.step, (std::vector<int>{3}));
    // No repeat was passed when the slice was added; it reads back as 1.
    EXPECT_EQ(r.repeat, (std::vector<int>{1}));
    ASSERT_EQ(zorv_get_expr(model.get(), rs, nullptr, nullptr, nullptr, &nargs, refs, kinds, nullptr), 0);
    EXPECT_EQ(kp::readShape(model.get(), refs[1]), (Shape{12}));
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { kp::readShape(model.get(), 99); }), "CModelHelper:13");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { kp::readSlice(model.get(), 99); }), "CModelHelper:23");
    std::vector<double> v;
    // This test adds no dense constant, so index 7 cannot be found.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { kp::readDenseValues(model.get(), snapshot(), 7, {}, v); }),
              "CModelHelper:105");
}

TEST_F(ModelHelper, SlicedVariableViewsSelectTheirStorage) {
    kp::CModelSnapshot none;
    kp::Memory block("w", 12);
    kp::SliceRange col1;
    col1.push(0, 3);
    col1.push(1, -1);
    const kp::Var v = kp::buildSlicedVar(none, block, {3, 4}, col1);
    // Column 1 of a 3 x 4 block stored column by column: storage 3, 4, 5.
    EXPECT_EQ(v.elementIndices(), (std::vector<std::int64_t>{3, 4, 5}));
    EXPECT_EQ(v.rows(), 3);
    EXPECT_EQ(v.cols(), 1);
    // An empty slice range means the whole block.
    const kp::Var whole = kp::buildSlicedVar(none, block, {3, 4}, {});
    EXPECT_EQ(whole.elementIndices().size(), 12u);
    kp::SliceRange outside;
    // Row 5 does not exist in a block of three rows, so the view is refused.
    outside.push(5, 6);
    EXPECT_EQ(raisedAt<kp::DimConsistentException>([&] { kp::buildSlicedVar(none, block, {3, 4}, outside); }),
              "CModelHelper:281");
}

TEST_F(ModelHelper, TheSnapshotHoldsWhatTheProblemReaches) {
    const int x = addVar(model.get(), {3}, "x", 1);
    // Two attribute bits at once have no single kind and read back as 0, while 16 alone gives 5.
    const int both = addVar(model.get(), {}, "b", 1 | 16);
    const int psd = addVar(model.get(), {2, 2}, "p", 16);
    // Never passed to reach(), so it is absent from the snapshot and varAt raises for it below.
    const int unused = addVar(model.get(), {4}, "u");
    reach(model.get(), x, ZORV_KIND_V);
    reach(model.get(), both, ZORV_KIND_V);
    reach(model.get(), psd, ZORV_KIND_V);
    kp::CModelSnapshot& s = snapshot();
    EXPECT_EQ(s.vars.size(), 3u);
    EXPECT_EQ(s.varAt(x).name, "x");
    EXPECT_EQ(s.varAt(x).attributeKind, 1);
    EXPECT_EQ(s.varAt(x).dims, (Shape{3}));
    EXPECT_EQ(s.varAt(x).kind, kp::kVarNode);
    EXPECT_EQ(s.varAt(both).attributeKind, 0);
    EXPECT_EQ(s.varAt(psd).attributeKind, 5);
    EXPECT_EQ(s.varMemories.at(x).size, 3);
    EXPECT_EQ(s.varMemories.at(both).size, 1);
    EXPECT_EQ(s.varMemories.at(x).name(), "x");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { s.varAt(unused); }), "CModelHelper.h:206");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { s.exprAt(0); }), "CModelHelper.h:213");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { s.denseAt(0); }), "CModelHelper.h:227");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { s.sparseAt(0); }), "CModelHelper.h:241");
    const kp::EntityDesc d = s.varAt(x).toDesc();
    EXPECT_EQ(d.index, x);
    EXPECT_EQ(d.name, "x");
    EXPECT_EQ(d.dims, (Shape{3}));
}

TEST_F(ModelHelper, DefaultNamesStepAroundTakenOnes) {
    kp::CModelSnapshot s;
    EXPECT_EQ(s.defaultVariableName(0), "x0");
    // The name x3 is now taken under another index, so the default for 3 gets a further x in
    // front.
    s.varMemories.insert_or_assign(1, kp::Memory("x3", 1));
    EXPECT_EQ(s.defaultVariableName(3), "xx3");
    EXPECT_EQ(s.defaultVariableName(-2), "x-2");
    EXPECT_TRUE(s.hasUniqueVariableNames());
    // A second block named x3 under a different key is what breaks uniqueness; the keys themselves
    // do not clash.
    s.varMemories.insert_or_assign(5, kp::Memory("x3", 1));
    EXPECT_FALSE(s.hasUniqueVariableNames());
    // Pairs of mask and kind. A single bit from 1 to 32 maps to its position counted from 1, so 8
    // gives 4; no bit, the bit 64 and the combination 3 give 0.
    const int attrs[][2] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {16, 5}, {32, 6}, {64, 0}, {3, 0}};
    for (const auto& a : attrs) EXPECT_EQ(kp::attributeKindOfMask(a[0]), a[1]) << a[0];
}

TEST(ThreadErrorText, EachThreadHasItsOwnText) {
    kp::threadErrorText() = "main";
    // Differs from the empty text expected later, so the test also notices if the thread never
    // stored anything.
    std::string seen = "unset";
    std::thread t([&] {
        seen = kp::threadErrorText();
        kp::threadErrorText() = "worker";
    });
    // Joining first makes it valid to read seen here, and ensures the worker's write has happened
    // before the main text is checked.
    t.join();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(kp::threadErrorText(), "main");
    EXPECT_EQ(&kp::threadErrorText(), &kp::threadErrorText());
}

}  // namespace
