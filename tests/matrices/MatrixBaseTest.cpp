// The matrix base seen through a small test-only class: ids and keys, flags,
// kinds and structure tags, the default slots, triplet export and printing.
#include "matrices/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "CAS/IdAble.h"
#include "runtime/Exception.h"

namespace {

// A column-major double matrix with the bare minimum of every pure slot.
// It leaves the optional slots (isInvertible, scaleRows, scaleCols) and the
// kp::Value slots other than at/set to the base.
class ProbeMatrix : public trelm::Matrix {
public:
    ProbeMatrix(int r, int c, std::vector<double> data = {})
        : trelm::Matrix(trelm::kDenseKind), data_(std::move(data)) {
        // The shape goes through the setters, which raise for anything below 1. They run before
        // the resize, so a bad shape never reaches the size computation.
        setRows(r);
        setCols(c);
        // Missing elements are filled with 0, so a probe built without data is an all-zero matrix.
        // The cast makes the product of r and c a size_t one.
        data_.resize(static_cast<std::size_t>(r) * c, 0.0);
    }
    // The default copy takes over the base members too, so a copy has the id, key, kind and tag of
    // its source.
    ProbeMatrix(const ProbeMatrix&) = default;

    // The stride is the current row count, and growRows changes that count without moving data_.
    // Elements are therefore meaningful only while the shape is the one given at construction.
    double at(int i, int j) const override { return data_[i + j * rows]; }
    void set(int i, int j, double v) override { data_[i + j * rows] = v; }

    trelm::MatrixPtr clone() const override { return std::make_shared<ProbeMatrix>(*this); }
    // The order flag is ignored and the column-major storage is reused as one column. This builds
    // a new object, so unlike clone it takes a new id.
    trelm::MatrixPtr vectorize(bool) const override {
        return std::make_shared<ProbeMatrix>(rows * cols, 1, data_);
    }
    void appendTriplets(std::vector<int>& r, std::vector<int>& c,
                        std::vector<double>& v) const override {
        // Only the triangle named by the structure tag is exported; a general tag skips nothing.
        const int tag = structureTag();
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) {
                if (trelm::isLowerTag(tag) && i < j) continue;
                if (trelm::isUpperTag(tag) && i > j) continue;
                const double x = at(i, j);
                // NaN differs from 0.0 and is exported, while -0.0 compares equal and is left out.
                if (x != 0.0) {
                    r.push_back(i);
                    c.push_back(j);
                    v.push_back(x);
                }
            }
    }
    void toCSC(std::vector<int>&, std::vector<int>&, std::vector<double>&, int) const override {}
    void growRows(int r) override {
        if (r > rows) setRows(r);
    }
    void growCols(int c) override {
        if (c > cols) setCols(c);
    }
    void scale(double s) override {
        for (double& x : data_) x *= s;
    }
    // This answer is fixed and does not look at the elements, so a test that expects a nonzero
    // matrix cannot be satisfied through nnz.
    std::int64_t nnz() const override { return 0; }
    bool atMostOneNonzeroPerRow() const override { return true; }
    int rowNnz(int) const override { return 0; }
    int colNnz(int) const override { return 0; }
    void addToDense(double, double, trelm::DenseData&) const override {}
    void axpyCol(int, double, double, double*) const override {}
    void axpyRow(int, double, double, double*) const override {}
    void multiplyFloat(const float*, float, float, float*, bool) const override {}
    void multiplyDouble(const double*, double, double, double*, bool) const override {}
    void multiplyTransFloat(const float*, float, float, float*, bool) const override {}
    void multiplyTransDouble(const double*, double, double, double*, bool) const override {}
    trelm::MatrixPtr gramAtA(int) const override { return nullptr; }
    trelm::MatrixPtr gramAAt(int) const override { return nullptr; }

    const std::vector<double>& data() const { return data_; }

private:
    std::vector<double> data_;
};

// A matrix that rebuilds itself on clone (as the scaled-identity class does).
class RebuildingProbe : public ProbeMatrix {
public:
    using ProbeMatrix::ProbeMatrix;
    trelm::MatrixPtr clone() const override {
        // Going through the constructor takes a new id and starts with the general tag, so neither
        // is carried over from the source.
        return std::make_shared<RebuildingProbe>(rows, cols, data());
    }
};

TEST(MatrixBase, ConstructorSetsTheLeafFlagsKindAndTag) {
    ProbeMatrix m(2, 3);
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 3);
    EXPECT_TRUE(m.valid);
    EXPECT_TRUE(m.constant);
    EXPECT_TRUE(m.writable);
    EXPECT_EQ(m.depth, 1);
    EXPECT_EQ(m.leafCount, 1);
    EXPECT_EQ(m.kind(), trelm::kDenseKind);
    EXPECT_EQ(m.structureTag(), trelm::kGeneralTag);
}

TEST(MatrixBase, EachConstructionTakesExactlyOneId) {
    const std::int64_t before = kp::valueIdCounter;
    ProbeMatrix a(1, 1);
    ProbeMatrix b(4, 2);
    EXPECT_EQ(kp::valueIdCounter, before + 2);
    // A construction takes the counter's present value and then moves it on by one, so the first
    // id equals the value read before.
    EXPECT_EQ(a.id, static_cast<std::int32_t>(before));
    EXPECT_EQ(b.id, static_cast<std::int32_t>(before + 1));
}

TEST(MatrixBase, KeyTypeCodeIsZeroOnlyForOneByOne) {
    struct Case { int rows, cols; unsigned code; };
    const Case cases[] = {{1, 1, 0}, {1, 2, 1}, {2, 1, 1}, {3, 4, 1}};
    for (const Case& c : cases) {
        ProbeMatrix m(c.rows, c.cols);
        // The id fills the bits from 10 upwards and the type code the bits below. An id of 5 gives
        // 5 * 1024 = 5120 for a 1x1 matrix and 5121 for any other shape.
        const kp::valueKey expected = (static_cast<kp::valueKey>(m.id) << 10) + c.code;
        EXPECT_EQ(m.key(), expected) << c.rows << "x" << c.cols;
        EXPECT_EQ(kp::keyTypeCode(m.key()), c.code);
    }
}

TEST(MatrixBase, KeyFollowsTheShapeWhenTheMatrixGrows) {
    ProbeMatrix m(1, 1);
    const kp::valueKey scalarKey = m.key();
    m.growRows(3);
    EXPECT_EQ(m.rows, 3);
    // Growing from 1x1 to 3x1 leaves the id bits alone and turns the type code from 0 to 1, so a
    // key saved before the growth no longer matches.
    EXPECT_EQ(m.key(), scalarKey | 1u);
    m.growRows(2);  // never shrinks
    EXPECT_EQ(m.rows, 3);
}

TEST(MatrixBase, NegativeIdIsSignExtendedIntoTheKey) {
    ProbeMatrix m(2, 2);
    m.setId(-1);
    // The upper 54 bits must all be ones. Widening the 32-bit id without its sign would give only
    // 2^32 - 1 here.
    EXPECT_EQ(m.key() >> 10, (kp::valueKey(1) << 54) - 1);
    EXPECT_EQ(kp::keyTypeCode(m.key()), 1u);
}

TEST(MatrixBase, CopyAndCopyingCloneKeepIdKeyKindAndTag) {
    ProbeMatrix m(2, 2, {1, 2, 3, 4});
    // A tag other than the default is set so that a clone which lost it would be noticed.
    m.setStructureTag(trelm::kUpperGramTag);
    const std::int64_t before = kp::valueIdCounter;
    trelm::MatrixPtr c = m.clone();
    EXPECT_EQ(kp::valueIdCounter, before);  // no id taken
    EXPECT_EQ(c->id, m.id);
    EXPECT_EQ(c->key(), m.key());
    EXPECT_EQ(c->kind(), m.kind());
    EXPECT_EQ(c->structureTag(), trelm::kUpperGramTag);
    EXPECT_EQ(c->at(1, 1), 4.0);
}

TEST(MatrixBase, RebuildingCloneTakesANewId) {
    RebuildingProbe m(2, 2, {1, 0, 0, 1});
    trelm::MatrixPtr c = m.clone();
    EXPECT_NE(c->id, m.id);
    EXPECT_NE(c->key(), m.key());
}

TEST(MatrixBase, ShapeBelowOneRaisesAtTheShapeSetters) {
    try {
        // The constructor sets rows first, so the exception carries the location of the row
        // setter. In the second case 2 rows pass and the column setter raises.
        ProbeMatrix m(0, 3);
        FAIL() << "no exception for 0 rows";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:84");
    }
    try {
        ProbeMatrix m(2, -1);
        FAIL() << "no exception for -1 cols";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:91");
    }
}

TEST(MatrixBase, BaseSlotsGiveTheDefaults) {
    ProbeMatrix m(2, 2, {1, 2, 3, 4});
    const trelm::Matrix& base = m;
    EXPECT_FALSE(base.hasVar());
    EXPECT_FALSE(base.hasParam());
    EXPECT_FALSE(base.isScalar());
    EXPECT_TRUE(base.children().empty());
    // The base answers false even for a clone with the same id and elements, so a class that wants
    // leaves compared must override leafEquals.
    EXPECT_FALSE(base.leafEquals(m.clone()));
    EXPECT_TRUE(base.isDimConsistent());
    EXPECT_FALSE(base.isInvertible());
    // simplify, scaleRows and scaleCols do nothing in the base. A real scaling would have
    // multiplied the elements by 2 * 10, so the unchanged data shows it.
    m.simplify();
    const double v[] = {10, 10};
    m.scaleRows(2.0, v);
    m.scaleCols(2.0, v);
    EXPECT_EQ(m.data(), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(kp::isMatrixValue(m.clone()));
    EXPECT_FALSE(base.isConstantScalar());
}

TEST(MatrixBase, IsZeroReadsEveryElement) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { int rows, cols; std::vector<double> data; bool zero; };
    // -0.0 counts as zero, while 1e-300 does not, as there is no tolerance, and neither does NaN.
    // In the 2x3 case the NaN is at (0,2), so the scan must reach the last column.
    const Case cases[] = {
        {2, 2, {0, 0, 0, 0}, true},
        {2, 2, {0, -0.0, 0, 0}, true},
        {2, 2, {0, 0, 0, 1e-300}, false},
        {1, 1, {nan}, false},
        {2, 3, {0, 0, 0, 0, nan, 0}, false},
    };
    for (const Case& c : cases) {
        ProbeMatrix m(c.rows, c.cols, c.data);
        EXPECT_EQ(m.isZero(), c.zero);
    }
    // Its elements are all zero, yet a matrix that is not constant must never be reported as zero.
    ProbeMatrix notConstant(2, 2);
    notConstant.constant = false;
    EXPECT_FALSE(notConstant.isZero());
}

TEST(MatrixBase, TagSets) {
    // The range runs past both ends of the tags that name a triangle, so -1, 0 and 10 to 12 are
    // checked to be neither lower nor upper.
    for (int t = -1; t <= 12; ++t) {
        const bool lower = t == 1 || t == 3 || t == 4 || t == 6 || t == 8;
        const bool upper = t == 2 || t == 5 || t == 7 || t == 9;
        EXPECT_EQ(trelm::isLowerTag(t), lower) << t;
        EXPECT_EQ(trelm::isUpperTag(t), upper) << t;
    }
}

TEST(MatrixBase, ToTripletsReturnsValuesColsRows) {
    // [1 0 3; 0 5 6] column-major.
    ProbeMatrix m(2, 3, {1, 0, 0, 5, 3, 6});
    const trelm::MatrixTriplets t = m.toTriplets();
    // Entries come column by column with the zeros dropped, and the three lists are parallel: the
    // 3 belongs to column 2 and row 0.
    EXPECT_EQ(t.values, (std::vector<double>{1, 5, 3, 6}));
    EXPECT_EQ(t.cols, (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(t.rows, (std::vector<int>{0, 1, 0, 1}));

    // Aggregate order of the record: values, cols, rows.
    const trelm::MatrixTriplets manual{{2.5}, {7}, {4}};
    EXPECT_EQ(manual.values[0], 2.5);
    EXPECT_EQ(manual.cols[0], 7);
    EXPECT_EQ(manual.rows[0], 4);
}

TEST(MatrixBase, ToTripletsOfAZeroMatrixIsEmpty) {
    ProbeMatrix m(3, 2);
    const trelm::MatrixTriplets t = m.toTriplets();
    EXPECT_TRUE(t.values.empty());
    EXPECT_TRUE(t.cols.empty());
    EXPECT_TRUE(t.rows.empty());
}

TEST(MatrixBase, ToTripletsFollowsTheTriangleOfTheTag) {
    ProbeMatrix m(2, 2, {1, 2, 3, 4});  // [1 3; 2 4]
    m.setStructureTag(trelm::kUpperGramTag);
    // The upper tag drops the 2 at (1,0) and the lower tag drops the 3 at (0,1). The diagonal
    // belongs to both.
    EXPECT_EQ(m.toTriplets().values, (std::vector<double>{1, 3, 4}));
    m.setStructureTag(trelm::kLowerGramTag);
    EXPECT_EQ(m.toTriplets().values, (std::vector<double>{1, 2, 4}));
}

TEST(MatrixBase, ShortFormPrintsTheValueDump) {
    ProbeMatrix m(2, 3);
    kp::DumpOptions shortForm;
    shortForm.shortForm = true;
    std::ostringstream os;
    m.dump(os, &shortForm);
    // The short form shows the id and the shape but no elements.
    EXPECT_EQ(os.str(), "Value@" + std::to_string(m.id) + "[2 * 3]");
}

TEST(MatrixBase, LongFormPrintsTheElementTable) {
    ProbeMatrix m(2, 2, {1, 2.5, -3, 4});  // [1 -3; 2.5 4]
    kp::DumpOptions longForm;
    std::ostringstream os, viaNull;
    m.dump(os, &longForm);
    // The elements are read by columns but printed by rows, each right-aligned in 8 characters.
    EXPECT_EQ(os.str(), "[\n       1      -3\n     2.5       4\n]");
    // dump does not restore the stream's precision, so later numbers written to the same stream
    // are also printed with 3 digits.
    EXPECT_EQ(os.precision(), 3);  // the precision stays set
    // A null options pointer means the same as default options, the long form.
    m.dump(viaNull, nullptr);
    EXPECT_EQ(viaNull.str(), os.str());
}

TEST(MatrixBase, NonConstantMatrixPrintsItsShapeOnly) {
    ProbeMatrix m(2, 3);
    m.constant = false;
    std::ostringstream os;
    m.dump(os, nullptr);
    // Without the constant flag the elements are not printed, even though this probe has some.
    EXPECT_EQ(os.str(), "[2*3]");
}

}  // namespace
