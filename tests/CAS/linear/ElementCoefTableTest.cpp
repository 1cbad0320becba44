// The element-wise coefficient table against the coefficient table of the
// same form: every element's entries, their order, their sums to the bit,
// the constants, and what the normalisation drops.
#include <gtest/gtest.h>

#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/ElementCoefTable.h"
#include "CAS/linear/LinearCoefTable.h"
#include "LinearTestSupport.h"
#include "matrices/COO.h"

namespace {

using kp::ElementCoefTable;
using kp::IndexRangeList;
using kp::Linear;
using kp::LinearCoefEntry;
using kp::LinearCoefTable;
using kp::LinTerm;
using kp::MatrixShape;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::dense;

// The table of the form regrouped by element, the constant block summed
// into each element's constant, as the element-wise table should give it.
void expectSameAsTriplets(const Linear& form) {
    const LinearCoefTable table = form.toTriplets();
    const ElementCoefTable el = kp::elementCoefTable(form);
    // A failed ASSERT leaves this helper but not the calling test, so a caller that loops over
    // forms still checks the next one.
    ASSERT_EQ(el.rows, table.rows);
    ASSERT_EQ(el.cols, table.cols);
    const std::size_t rows = static_cast<std::size_t>(table.rows);
    const std::size_t count = rows * static_cast<std::size_t>(table.cols);
    ASSERT_EQ(el.size(), count);
    ASSERT_EQ(el.start.size(), count + 1);
    // The pointers refer into table.entries, which is const and outlives them. Pushing in table
    // order keeps each element's entries in the sequence the element-wise table is expected to
    // repeat.
    std::vector<std::vector<const LinearCoefEntry*>> per(count);
    std::vector<double> constant(count, 0.0);
    for (const LinearCoefEntry& e : table.entries) {
        // Elements are numbered column by column. In a 2 x 3 form the entry at row 1, column 2
        // goes to 1 + 2 * 2 = 5, the last of the six.
        const std::size_t at = static_cast<std::size_t>(e.row) + static_cast<std::size_t>(e.col) * rows;
        // Entries on the constant block carry no variable, so they are added to the element's
        // constant and do not count among its coefficients.
        if (e.memory == kp::constantMemory())
            constant[at] += e.value;
        else
            per[at].push_back(&e);
    }
    for (std::size_t j = 0; j < count; ++j) {
        SCOPED_TRACE("element " + std::to_string(j));
        EXPECT_EQ(el.constant[j], constant[j]);
        // The sizes must agree before the inner loop, which indexes from begin(j) by the number of
        // reference entries.
        ASSERT_EQ(static_cast<std::size_t>(el.end(j) - el.begin(j)), per[j].size());
        for (std::size_t k = 0; k < per[j].size(); ++k) {
            const kp::ElementCoef& c = el.begin(j)[k];
            // The block number is checked against the list of memories before the key is looked up
            // from the entry.
            ASSERT_LT(c.block, el.memories.size());
            EXPECT_EQ(el.keyOf(c), per[j][k]->memory.key);
            EXPECT_EQ(c.index, per[j][k]->index);
            EXPECT_EQ(c.value, per[j][k]->value);  // the same sums in the same order
        }
    }
}

class ElementCoefTables : public ::testing::Test {
protected:
    // The slices of x used below, 0-5, 6, 10-15 and 20-23, do not overlap, so two terms meet on
    // the same coefficient only where a test uses the same variable twice.
    Memory xm{"x", 40};
    Memory ym{"y", 12};
    Var x23{xm, IndexRangeList{{0, 6}}, 2, 3};
    Var y23{ym, IndexRangeList{{3, 9}}, 2, 3};
    Var t{xm, IndexRangeList{{6, 7}}};
    // Built anew on each call because transpose changes the view in place. The 2 x 3 view over
    // elements 10 to 15 becomes 3 x 2.
    Var x32T() const {
        Var v(xm, IndexRangeList{{10, 16}}, 2, 3);
        v.view->transpose();
        return v;
    }
    // All six elements of the result refer to the single element 6 of x.
    Var tWide() const { return t.broadcastTo(MatrixShape(2, 3)); }
    // A 2 x 4 operand with an entry of 0 stored.
    static ValuePtr sparse() {
        // The triplets are (0,2) = 1.5, (1,0) = -2, (1,3) = 0 and (0,1) = 0.1. They are not sorted
        // by row or column, and the stored 0 is the one entry in column 3.
        return std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 1, 1, 0}, std::vector<int>{2, 0, 3, 1},
                                                            std::vector<double>{1.5, -2, 0.0, 0.1});
    }
    static LinTerm canonical(LinTerm term) {
        term.canonicalize();
        return term;
    }
    // The terms as given, neither merged nor reordered.
    static Linear formOf(std::vector<LinTerm> terms, double constant = 0.0) {
        // Terms go straight into f.terms, so repeated variables stay separate terms and the table
        // code has to do the summing itself.
        Linear f;
        for (LinTerm& term : terms) f.terms.push_back(canonical(std::move(term)));
        f.constant = constant;
        return f;
    }
};

TEST_F(ElementCoefTables, EveryTermKindAlone) {
    // The shapes differ on purpose: the 4 x 2 operand times x23 gives 4 x 3, the sparse one gives
    // a 2 x 1 column, and the last term, an inner product, gives 1 x 1.
    const std::vector<LinTerm> terms = {
        LinTerm(2.0, dense(2, 3, 1)),
        LinTerm(1.5, x23),
        LinTerm(-1.0, x32T()),
        LinTerm(2.0, dense(4, 2, 2), x23),
        LinTerm(1.0, sparse(), Var(xm, IndexRangeList{{20, 24}})),
        LinTerm(3.0, dense(2, 2, 4), t),
        LinTerm(2.0, nullptr, 0, x23, 0, dense(3, 4, 6)),
        LinTerm(0.5, dense(3, 2, 8), 0, x23, 0, dense(3, 2, 9)),
        LinTerm(2.0, dense(2, 3, 12), 1, x23, 0, nullptr),
        LinTerm(1.0, dense(2, 3, 14), 2, x23, 0, nullptr),
    };
    for (std::size_t k = 0; k < terms.size(); ++k) {
        SCOPED_TRACE("term " + std::to_string(k));
        expectSameAsTriplets(formOf({terms[k]}));
    }
}

TEST_F(ElementCoefTables, SumsAcrossTermsBlocksAndConstants) {
    // Factors such as 0.1 and 0.3 have no exact binary form, so adding them in another order can
    // change the last bit and fail the exact comparison. In the case where -2 * 1 meets the
    // constant 2, the reference constant is 0 whether or not the table keeps a zero entry, because
    // its sum starts at 0.
    const struct {
        const char* name;
        Linear form;
    } cases[] = {
        {"two blocks and repeats", formOf({LinTerm(0.1, x23), LinTerm(0.2, y23), LinTerm(0.7, dense(2, 2, 3), x23),
                                           LinTerm(0.3, x23)})},
        {"constant and constant terms", formOf({LinTerm(1.0, dense(2, 3, 5)), LinTerm(-0.25, x23)}, 0.125)},
        // Settled entries only: their zero sums are dropped.
        {"settled cancellation", formOf({LinTerm(1.0, dense(2, 2, 7), x23), LinTerm(-1.0, dense(2, 2, 7), x23)})},
        // A broadcast scalar after the settled part keeps its zero sum, one
        // before it does not.
        {"broadcast after", formOf({LinTerm(1.0, tWide()), LinTerm(-1.0, t)})},
        {"broadcast before", formOf({LinTerm(-1.0, t), LinTerm(1.0, tWide())})},
        {"constant cancelling a constant term", formOf({LinTerm(-2.0, kp::lintest::denseOf(2, 3, {1, 1, 1, 1, 1, 1}))}, 2.0)},
        {"empty", Linear()},
        {"scalar", formOf({LinTerm(2.0, t), LinTerm(1.0, dense(1, 1, 9))}, -1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsTriplets(c.form);
    }
}

TEST_F(ElementCoefTables, CancelledSettledEntriesLeaveTheElementEmpty) {
    const ElementCoefTable el =
        kp::elementCoefTable(formOf({LinTerm(1.0, dense(2, 2, 7), x23), LinTerm(-1.0, dense(2, 2, 7), x23)}));
    ASSERT_EQ(el.size(), 6u);
    EXPECT_TRUE(el.coefs.empty());
    for (std::size_t j = 0; j < el.size(); ++j) EXPECT_EQ(el.begin(j), el.end(j));
    // A block is listed because a term refers to it, even when no coefficient on it survives. Code
    // that walks memories cannot assume that each block has an entry in coefs.
    ASSERT_EQ(el.memories.size(), 1u) << "the block of the terms is listed, once";
    EXPECT_TRUE(el.memories[0] == xm);
}

}  // namespace
