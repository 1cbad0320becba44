// Values of terms, forms and constraints at a point, and the removal of a
// form's constant part that the constraint constructors apply.
#include <algorithm>
#include <stdexcept>

#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinearCoefTable.h"
#include "matrices/Matrix.h"

namespace kp {

namespace {

// The lookups of the value maps fail on a missing block with the same text
// on every platform.
template <class Map>
const typename Map::mapped_type& lookup(const Map& map, const Memory& m) {
    auto it = map.find(m);
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

double operandAt(const Value& v, int r, int c) {
    if (v.rows == 1 && v.cols == 1 && v.constant) return v.at(0, 0);
    return v.at(r, c);
}

// Right products, sandwiches and element-wise or inner products: the
// term's expanded coefficients, each times the storage element it reads.
// Every entry lies inside the term's own shape, so nothing is written past
// the rows x cols elements of out.
void evaluateByEntries(const LinTerm& t, const ScalarValueMap& scalars, const VectorValueMap& vectors,
                       double* out) {
    const LinearCoefTable table = t.toTriplets();
    const int rows = table.rows;
    std::fill(out, out + static_cast<std::size_t>(rows) * static_cast<std::size_t>(table.cols), 0.0);
    const std::vector<double>* block = nullptr;
    double single = 0.0;
    const bool onVar = t.hasVar();
    if (onVar) {
        const Memory& m = t.var.memory();
        if (m.size == 1)
            single = lookup(scalars, m);
        else
            block = &lookup(vectors, m);
    }
    for (const LinearCoefEntry& e : table.entries) {
        double x = 1.0;
        if (onVar && !(e.memory == constantMemory())) {
            if (block == nullptr) {
                x = single;
            } else {
                if (e.index < 0 || static_cast<std::size_t>(e.index) >= block->size())
                    throw std::out_of_range("LinTerm::evaluate: storage element outside the value block");
                x = (*block)[static_cast<std::size_t>(e.index)];
            }
        }
        out[e.row + e.col * rows] += e.value * x;
    }
}

// A left factor held as one of the matrix classes: its products read the
// stored entries only, where reading it element by element would search
// its storage once per element.
const trelm::Matrix* storedMatrix(const Value& v) { return dynamic_cast<const trelm::Matrix*>(&v); }

// out := s * L over L's shape, from L's stored entries.
void scatterScaled(const trelm::Matrix& L, double s, double* out) {
    std::fill(out, out + static_cast<std::size_t>(L.rows) * static_cast<std::size_t>(L.cols), 0.0);
    const trelm::MatrixTriplets t = L.toTriplets();
    for (std::size_t k = 0; k < t.values.size(); ++k)
        out[static_cast<std::size_t>(t.rows[k]) + static_cast<std::size_t>(t.cols[k]) * static_cast<std::size_t>(L.rows)] +=
            s * t.values[k];
}

}  // namespace

Linear& Linear::removeConstantPart() {
    constant = 0.0;
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const LinTerm& t) { return !t.hasVar(); }),
                terms.end());
    return *this;
}

void LinTerm::evaluate(const ScalarValueMap& scalars, const VectorValueMap& vectors, double* out) const {
    if (right || (left && leftOp != kTermMatrixProduct)) {
        evaluateByEntries(*this, scalars, vectors, out);
        return;
    }
    if (!hasVar()) {
        if (!left) {
            out[0] = coef;
            return;
        }
        if (const trelm::Matrix* M = storedMatrix(*left); M != nullptr && !(M->rows == 1 && M->cols == 1)) {
            scatterScaled(*M, coef, out);
            return;
        }
        for (int i = 0; i < left->cols; ++i)
            for (int j = 0; j < left->rows; ++j) out[j + i * left->rows] = operandAt(*left, j, i) * coef;
        return;
    }
    const Memory& m = var.memory();
    const bool single = m.size == 1;
    if (!left) {
        if (single) {
            out[0] = coef * lookup(scalars, m);
            return;
        }
        const std::vector<double> X = var.gatherValues(lookup(vectors, m));
        const int n = var.rows() * var.cols();
        for (int k = 0; k < n; ++k) out[k] = X[static_cast<std::size_t>(k)] * coef;
        return;
    }
    const Value& L = *left;
    const trelm::Matrix* M = storedMatrix(L);
    if (single) {
        const double d = lookup(scalars, m);
        if (M != nullptr && !(M->rows == 1 && M->cols == 1)) {
            scatterScaled(*M, coef * d, out);
            return;
        }
        for (int i = 0; i < L.cols; ++i)
            for (int j = 0; j < L.rows; ++j) out[j + i * L.rows] = coef * d * operandAt(L, j, i);
        return;
    }
    const std::vector<double> X = var.gatherValues(lookup(vectors, m));
    if (M != nullptr && M->cols == var.rows() && X.size() >= static_cast<std::size_t>(L.cols) * var.cols()) {
        for (int i = 0; i < var.cols(); ++i)
            M->multiplyDouble(X.data() + static_cast<std::size_t>(i) * L.cols, coef, 0.0,
                              out + static_cast<std::size_t>(i) * L.rows, false);
        return;
    }
    for (int i = 0; i < var.cols(); ++i)
        for (int j = 0; j < L.rows; ++j) {
            double s = 0.0;
            for (int k = 0; k < L.cols; ++k)
                s += operandAt(L, j, k) * coef * X[static_cast<std::size_t>(k + i * L.cols)];
            out[j + i * L.rows] = s;
        }
}

std::vector<double> Linear::evaluate(const ScalarValueMap& scalars, const VectorValueMap& vectors) const {
    const std::size_t n = static_cast<std::size_t>(rows()) * static_cast<std::size_t>(cols());
    std::vector<double> result(n, constant);
    std::vector<double> scratch(n, 0.0);
    for (const LinTerm& t : terms) {
        // A term writes only its own elements; stale values of a wider
        // earlier term must not leak into a narrower one.
        std::fill(scratch.begin(), scratch.end(), 0.0);
        t.evaluate(scalars, vectors, scratch.data());
        const MatrixShape s = t.shape();
        if (s.rows == 1 && s.cols == 1) {
            for (double& r : result) r += scratch[0];
        } else {
            for (std::size_t k = 0; k < n; ++k) result[k] += scratch[k];
        }
    }
    return result;
}

std::vector<double> Constraint::violation(const ScalarValueMap& scalars, const VectorValueMap& vectors) const {
    std::vector<double> v = form.evaluate(scalars, vectors);
    const int R = rows(), C = cols();
    // A bound held as a matrix class is spread out once: element reads of a
    // coordinate matrix would search its entries for every element.
    struct Bound {
        const Value& b;
        std::vector<double> spread;
        explicit Bound(const Value& value) : b(value) {
            const trelm::Matrix* M = storedMatrix(value);
            if (M == nullptr || (M->rows == 1 && M->cols == 1)) return;
            spread.resize(static_cast<std::size_t>(M->rows) * static_cast<std::size_t>(M->cols));
            scatterScaled(*M, 1.0, spread.data());
        }
        double operator()(int r, int c) const {
            if (b.rows == 1 && b.cols == 1) return b.at(0, 0);
            if (spread.empty() || r >= b.rows || c >= b.cols) return b.at(r, c);
            return spread[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(b.rows)];
        }
    };
    const Bound lower(*lo), upper(*hi);
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r) {
            const std::size_t k = static_cast<std::size_t>(r + c * R);
            if (k >= v.size()) continue;
            const double l = lower(r, c), u = upper(r, c), e = v[k];
            if (l <= e && e <= u)
                v[k] = 0.0;
            else if (l > e)
                v[k] = l - e;
            else if (e > u)
                v[k] = e - u;
        }
    return v;
}

}  // namespace kp
