// The canonical form of kp::Linear: folding of plain scalars, removal of
// zero terms and the merge of like terms.
#include <algorithm>
#include <memory>

#include "CAS/Linear.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/ValueArith.h"
#include "matrices/MatrixStack.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ToMatrix.h"
#include "matrices/ZeroMat.h"

namespace kp {

namespace {

bool isPlainScalarTerm(const LinTerm& t) { return !t.hasVar() && !t.left && !t.right; }

// Variable terms to the front, variable-less ones to the back, swapping from
// both ends (no order is kept within either group).  Returns the number of
// variable terms.
std::size_t partitionByVariable(std::vector<LinTerm>& ts) {
    std::size_t lo = 0, hi = ts.size();
    while (true) {
        while (lo < hi && ts[lo].hasVar()) ++lo;
        while (lo < hi && !ts[hi - 1].hasVar()) --hi;
        if (lo >= hi) return lo;
        std::swap(ts[lo], ts[hi - 1]);
        ++lo;
        --hi;
    }
}

// Sums the coefficient values of ts[from, end) in order.
ValuePtr sumCoefficientValues(const std::vector<LinTerm>& ts, std::size_t from) {
    ValuePtr sum = ts[from].coefficientValue();
    for (std::size_t k = from + 1; k < ts.size(); ++k) sum = valuePlus(sum, ts[k].coefficientValue());
    return sum;
}

// Merges like terms of the sorted ts[0, n) into their first; returns whether
// any merge happened.  The merged-away terms are erased.
bool mergeSortedVariableTerms(std::vector<LinTerm>& ts, std::size_t n) {
    bool merged = false;
    std::vector<LinTerm> kept;
    kept.reserve(n);
    kept.push_back(std::move(ts[0]));
    for (std::size_t k = 1; k < n; ++k) {
        LinTerm& cur = kept.back();
        LinTerm& t = ts[k];
        const bool like = t.kind() != 3 && t.kind() == cur.kind() && t.var == cur.var;
        if (like && cur.mergeWith(t)) {
            merged = true;
            continue;
        }
        kept.push_back(std::move(t));
    }
    ts.erase(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(n));
    ts.insert(ts.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return merged;
}

// The coefficient of one term of a storage run as f * M: a constant scalar c
// becomes c * I over the term's elements.  The stacking only reads its
// blocks and scales them as it copies, so a coefficient that is a matrix,
// or a constant times one, is shared, not copied.
struct RunBlock {
    trelm::MatrixPtr matrix;
    double factor = 1.0;
};

RunBlock runCoefficientMatrix(const LinTerm& t, std::uint64_t length) {
    const ValuePtr c = t.coefficientValue();
    if (c->rows == 1 && c->cols == 1 && c->constant)
        return {std::make_shared<trelm::ScaleMatrix>(c->at(0, 0), static_cast<int>(length)), 1.0};
    if (trelm::MatrixPtr m = std::dynamic_pointer_cast<trelm::Matrix>(c)) return {std::move(m), 1.0};
    if (const auto* ct = dynamic_cast<const ConstantTimesOp*>(c.get())) {
        trelm::MatrixPtr m = std::dynamic_pointer_cast<trelm::Matrix>(ct->child);
        if (m && m->rows == c->rows && m->cols == c->cols) return {std::move(m), ct->factor};
    }
    return {trelm::toMatrix(c, true), 1.0};
}

// One term [C1 C2 ...] * x over the joined ranges of the run's variables.
LinTerm mergeStorageRun(const std::vector<LinTerm>& run) {
    IndexRangeList joined;
    std::vector<trelm::MatrixPtr> blocks;
    std::vector<double> factors;
    for (const LinTerm& t : run) {
        IndexRangeList own = t.var.view->ranges();
        normalizeRanges(own);
        std::uint64_t length = 0;
        for (const IndexRange& r : own) length += r.end - r.begin;
        joined.insert(joined.end(), own.begin(), own.end());
        RunBlock b = runCoefficientMatrix(t, length);
        blocks.push_back(std::move(b.matrix));
        factors.push_back(b.factor);
    }
    ValuePtr stacked = trelm::hstackMatrices(blocks, factors);
    return LinTerm(1.0, stacked, Var(run.front().var.memory(), std::move(joined)));
}

}  // namespace

Linear& Linear::mergeTermsByMemory() {
    const std::size_t nVar = partitionByVariable(terms);
    std::vector<LinTerm> result(std::make_move_iterator(terms.begin() + static_cast<std::ptrdiff_t>(nVar)),
                                std::make_move_iterator(terms.end()));
    terms.resize(nVar);
    std::sort(terms.begin(), terms.end(),
              [](const LinTerm& a, const LinTerm& b) { return a.var.memory() < b.var.memory(); });
    for (std::size_t a = 0; a < terms.size();) {
        std::size_t b = a + 1;
        while (b < terms.size() && terms[b].var.memory() == terms[a].var.memory()) ++b;
        if (b - a == 1) {
            result.push_back(std::move(terms[a]));
        } else {
            const std::vector<LinTerm> run(terms.begin() + static_cast<std::ptrdiff_t>(a),
                                           terms.begin() + static_cast<std::ptrdiff_t>(b));
            result.push_back(mergeStorageRun(run));
        }
        a = b;
    }
    terms = std::move(result);
    return *this;
}

Linear& Linear::simplify() {
    const MatrixShape shape0 = shape();
    for (LinTerm& t : terms) t.canonicalize();
    // Plain scalars fold into the constant in order; the other terms close
    // up in place.
    std::size_t out = 0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (isPlainScalarTerm(terms[k])) {
            constant += terms[k].coef;
        } else {
            if (out != k) terms[out] = std::move(terms[k]);
            ++out;
        }
    }
    terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(out), terms.end());
    dropZeroTerms();
    if (mergeLikeTerms()) {
        for (LinTerm& t : terms) t.canonicalize();
        dropZeroTerms();
    }
    if (shape() != shape0) terms.emplace_back(1.0, std::make_shared<trelm::ZeroMat>(shape0.rows, shape0.cols));
    return *this;
}

Linear& Linear::dropZeroTerms() {
    if (terms.size() == 1 && !terms.front().hasVar() && !shape().isScalarShape()) return *this;
    std::erase_if(terms, [](const LinTerm& t) {
        if (t.coef == 0.0) return true;
        return !t.right && t.left && t.left->isZero();
    });
    return *this;
}

bool Linear::mergeLikeTerms() {
    const std::size_t nVar = partitionByVariable(terms);
    ValuePtr constSum;
    if (nVar < terms.size()) {
        constSum = sumCoefficientValues(terms, nVar);
        terms.erase(terms.begin() + static_cast<std::ptrdiff_t>(nVar), terms.end());
    }
    bool merged = false;
    if (nVar > 1) {
        std::sort(terms.begin(), terms.end());
        merged = mergeSortedVariableTerms(terms, nVar);
    }
    if (constSum) terms.emplace_back(constSum);
    return merged;
}

}  // namespace kp
