/*
 * Evaluates a weighted quadratic 0.5 * x'Qx + q'x with optional Q and q, prints it, and merges
 * several such models into one. Value operators are built per precision by one template, which
 * picks a closure according to which parts are present. Merging maps each piece's local indices to
 * positions in the union of all index ranges, gathers the shifted entries, and builds a new
 * function of weight 1 from them. It offers no proximal operators.
 */
#include "Model/ZORV/ProximalLib/QuadPFun.h"

#include <algorithm>
#include <ostream>
#include <type_traits>
#include <utility>

#include "CAS/storage/IndexRange.h"
#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

int stackedCount(const std::vector<Var>& vars) {
    int n = 0;
    for (const Var& v : vars) n += v.view ? v.view->rows() : 0;
    return n;
}

// q_i for i < n: a 1 x 1 q stands for every element.
std::vector<double> linearCoefficients(const trelm::Matrix& q, int n) {
    std::vector<double> out(static_cast<std::size_t>(n));
    const bool one = q.rows == 1 && q.cols == 1;
    // A constant 2 with n = 3 gives 2, 2, 2. Any other q is read along its first row and needs at
    // least n columns there.
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = one ? q.at(0, 0) : q.at(0, i);
    return out;
}

// x'(Qx) with Qx formed in a scratch vector owned by the operator.
template <class T>
class QuadraticTerm {
public:
    // The scratch vector has room for whichever is larger, n or the rows of Q, so the product
    // fits. Its initialiser reads Q_, which works because Q_ is declared before it; keep that
    // member order. Q must not be null.
    QuadraticTerm(trelm::MatrixPtr Q, int n)
        : Q_(quadraticProductForm(std::move(Q))), n_(n), scratch_(static_cast<std::size_t>(std::max(n, Q_->rows)), T(0)) {}

    T operator()(const T* x) {
        // Clears what the previous call left behind, since the buffer is reused between calls.
        std::fill(scratch_.begin(), scratch_.end(), T(0));
        if constexpr (std::is_same_v<T, double>) Q_->multiplyDouble(x, 1.0, 0.0, scratch_.data(), false);
        else Q_->multiplyFloat(x, 1.0f, 0.0f, scratch_.data(), false);
        T s = 0;
        for (int i = 0; i < n_; ++i) s += x[i] * scratch_[static_cast<std::size_t>(i)];
        return s;
    }

private:
    trelm::MatrixPtr Q_;
    int n_;
    std::vector<T> scratch_;
};

// s + sum_i q_i x_i, each step in double and rounded to T.
template <class T>
T addLinear(T s, const std::vector<double>& q, const T* x) {
    for (std::size_t i = 0; i < q.size(); ++i)
        s = static_cast<T>(static_cast<double>(s) + q[i] * static_cast<double>(x[i]));
    return s;
}

// For Q = diag(2, 4), q = (1, 1), weight 2 and x = (1, 2): x'Qx is 18, half of it 9, the linear
// part adds 3, and the weight gives 24. The weight is read once, so operators already built keep
// the old one.
template <class T>
std::function<T(const T*)> quadValueOp(const QuadPFun& f) {
    const double w = f.weight;
    if (f.Q && f.q) {
        // The lambda is mutable because evaluating the quadratic term writes to its scratch
        // vector. Copying the operator copies that vector too.
        return [quad = QuadraticTerm<T>(f.Q, f.n), q = linearCoefficients(*f.q, f.n), w](const T* x) mutable {
            // The half belongs to the quadratic part alone, so it is applied before the linear
            // part is added; the weight then covers both.
            const T s = quad(x) * T(0.5);
            return static_cast<T>(static_cast<double>(addLinear(s, q, x)) * w);
        };
    }
    if (f.Q) {
        return [quad = QuadraticTerm<T>(f.Q, f.n), w](const T* x) mutable {
            return static_cast<T>(static_cast<double>(quad(x)) * w * 0.5);
        };
    }
    if (f.q) {
        return [q = linearCoefficients(*f.q, f.n), w](const T* x) {
            return static_cast<T>(static_cast<double>(addLinear(T(0), q, x)) * w);
        };
    }
    return [](const T*) { return T(0); };
}

void printList(std::ostream& os, const std::vector<Var>& vars, const DumpOptions* mode) {
    if (vars.size() == 1) {
        vars.front().dump(os, mode);
        return;
    }
    os << "[";
    for (std::size_t k = 0; k < vars.size(); ++k) {
        if (k > 0) os << ",";
        vars[k].dump(os, mode);
    }
    os << "]";
}

}  // namespace

QuadPFun::QuadPFun(double w, ValuePtr Qv, ValuePtr qv, std::vector<Var> list)
    : Q(trelm::evalAsMatrix(Qv, true)), q(trelm::evalAsMatrix(qv, true)) {
    // The base class is default-constructed, so weight and vars are assigned here. n is counted
    // from the stored list and must therefore follow the move; it is not recounted when setVars is
    // called.
    weight = w;
    vars = std::move(list);
    n = stackedCount(vars);
}

QuadPFun::QuadPFun(double w, ValuePtr Qv, std::vector<Var> list) : QuadPFun(w, std::move(Qv), nullptr, std::move(list)) {}

QuadPFun::~QuadPFun() = default;

std::shared_ptr<ProximalFunction> QuadPFun::clone() const { return std::make_shared<QuadPFun>(*this); }
std::string QuadPFun::name() const { return "QuadPFun"; }

void QuadPFun::collectParams(std::set<ValuePtr>& params) const {
    // What is inserted is the stored matrix, which is a new object if the constructor had to
    // convert the value. Absent parts are left out, so no null enters the set.
    if (Q) params.insert(Q);
    if (q) params.insert(q);
}

// An empty std::function: it tests false, and calling it throws std::bad_function_call, so callers
// have to test it first.
ProxOp QuadPFun::proxOp() { return {}; }
ProxOpF QuadPFun::proxOpF() { return {}; }
ValueOp QuadPFun::valueOp() { return quadValueOp<double>(*this); }
ValueOpF QuadPFun::valueOpF() { return quadValueOp<float>(*this); }

std::ostream& QuadPFun::print(std::ostream& os, const DumpOptions* mode) const {
    if (Q) {
        os << "0.5*";
        printList(os, vars, mode);
        os << "^T*";
        Q->dump(os, mode);
        os << "*";
        printList(os, vars, mode);
    }
    if (q) {
        os << " + ";
        q->dump(os, mode);
        os << "*";
        printList(os, vars, mode);
    }
    return os;
}

trelm::MatrixPtr quadraticProductForm(trelm::MatrixPtr Q) {
    // Null and matrices that are not dense come back as they are, so the result may share the
    // caller's object.
    if (!Q || Q->kind() != trelm::kDenseKind) return Q;
    std::vector<int> colStarts, rowIdx;
    std::vector<double> values;
    Q->toCSC(colStarts, rowIdx, values, trelm::kGeneralTag);
    // The number of stored entries is known only after the conversion, which is why that comes
    // first; if the matrix is too full, the arrays are dropped and Q is returned. The test
    // receives the last row and column index, not the counts.
    if (!trelm::elementsStaySparse(Q->rows - 1, Q->cols - 1, values.size())) return Q;
    return trelm::buildMatrixFromCSCArrays(Q->rows, Q->cols, std::move(colStarts), std::move(rowIdx),
                                           std::move(values));
}

// ---- merging quadratic models ----

namespace {

IndexRangeList unionOfRanges(const std::vector<QuadPiece>& pieces) {
    IndexRangeList all;
    for (const QuadPiece& p : pieces) {
        IndexRangeList r = p.var.ranges();
        // Only this copy is normalised. mergedPositions walks the variable's own ranges, because P
        // and q are indexed in that order.
        normalizeRanges(r);
        all.insert(all.end(), r.begin(), r.end());
    }
    std::sort(all.begin(), all.end());
    mergeRanges(all);
    return all;
}

// Merged index of every element of the piece's variable.
std::vector<int> mergedPositions(const Var& v, const IndexRangeList& all) {
    std::vector<int> pos;
    for (const IndexRange& r : v.ranges())
        for (std::uint64_t i = r.begin; i < r.end; ++i) pos.push_back(rangesPositionOf(all, i));
    return pos;
}

struct Triplets {
    std::vector<int> rows, cols;
    std::vector<double> values;
};

void addQuadratic(const trelm::Matrix& P, const std::vector<int>& pos, Triplets& t) {
    // Marks where this piece's entries begin. Earlier ones already hold merged indices and must
    // not be mapped again. With pos = (3, 4), a local entry at row 1, column 0 moves to row 4,
    // column 3.
    const std::size_t first = t.rows.size();
    P.appendTriplets(t.rows, t.cols, t.values);
    for (std::size_t k = first; k < t.rows.size(); ++k) {
        t.rows[k] = pos[static_cast<std::size_t>(t.rows[k])];
        t.cols[k] = pos[static_cast<std::size_t>(t.cols[k])];
    }
}

// Drops exact zeros, sorts by (index, value) and sums equal indices.
std::vector<std::pair<int, double>> joinLinear(std::vector<std::pair<int, double>> pairs) {
    std::erase_if(pairs, [](const std::pair<int, double>& p) { return p.second == 0.0; });
    // Including the value in the sort key makes the order of summation, and so its rounding,
    // independent of the order of the pieces. The pairs (2, 1), (0, 3), (2, -1) join to (0, 3),
    // (2, 0).
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<int, double>> out;
    for (const auto& p : pairs) {
        if (!out.empty() && out.back().first == p.first) out.back().second += p.second;
        else out.push_back(p);
    }
    return out;
}

}  // namespace

std::shared_ptr<QuadPFun> buildQuadPFun(const std::vector<QuadPiece>& pieces) {
    // Reads the first piece without a check, so the list must hold at least one. Its storage is
    // used for the merged variable.
    const Memory storage = pieces.front().var.memory();
    const IndexRangeList all = unionOfRanges(pieces);
    int n = 0;
    // Counted on the merged ranges, so an element shared by several pieces counts once. Pieces
    // over 0 to 2 and 1 to 3 give n = 3; with linear parts (1, 2) and (3, 4) the merged q is (1,
    // 5, 4).
    for (const IndexRange& r : all) n += static_cast<int>(r.length());
    Triplets t;
    std::vector<std::pair<int, double>> linear;
    for (const QuadPiece& p : pieces) {
        const std::vector<int> pos = mergedPositions(p.var, all);
        if (p.parts.P) addQuadratic(*p.parts.P, pos, t);
        // Each piece may have at most as many linear coefficients as its variable has elements,
        // since pos is indexed without a check.
        for (std::size_t j = 0; j < p.parts.q.size(); ++j) linear.emplace_back(pos[j], p.parts.q[j]);
    }
    ValuePtr Q = trelm::buildMatrixFromTriplets(t.rows, t.cols, t.values, n, n);
    std::vector<Var> vars{Var(storage, all)};
    linear = joinLinear(std::move(linear));
    if (linear.empty()) return std::make_shared<QuadPFun>(1.0, std::move(Q), std::move(vars));
    // Positions without a coefficient stay 0, which makes q a full row of n elements as
    // linearCoefficients expects.
    std::vector<double> q(static_cast<std::size_t>(n), 0.0);
    for (const auto& [i, v] : linear) q[static_cast<std::size_t>(i)] = v;
    ValuePtr qv = std::make_shared<trelm::DenseMat<double>>(1, n, std::move(q));
    return std::make_shared<QuadPFun>(1.0, std::move(Q), std::move(qv), std::move(vars));
}

}  // namespace kp
