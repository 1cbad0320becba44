// The canonical form of kp::Linear: folding of plain scalars, removal of
// zero terms and the merge of like terms.
#include <algorithm>
#include <memory>

#include "CAS/Linear.h"
#include "CAS/ValueArith.h"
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

}  // namespace

Linear& Linear::simplify() {
    const int rows0 = rows(), cols0 = cols();
    for (LinTerm& t : terms) t.canonicalize();
    std::vector<LinTerm> kept;
    kept.reserve(terms.size());
    for (LinTerm& t : terms) {
        if (isPlainScalarTerm(t))
            constant += t.coef;
        else
            kept.push_back(std::move(t));
    }
    terms = std::move(kept);
    dropZeroTerms();
    if (mergeLikeTerms()) {
        for (LinTerm& t : terms) t.canonicalize();
        dropZeroTerms();
    }
    if (rows() != rows0 || cols() != cols0) terms.emplace_back(1.0, std::make_shared<trelm::ZeroMat>(rows0, cols0));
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
