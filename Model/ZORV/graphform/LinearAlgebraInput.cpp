/*
 * Flattens a raw model into numbered columns, one scalar function per column, and equality and
 * inequality rows. The steps depend on their order: the column layout comes first because
 * functions and constraint terms look their columns up in it. The objective pass may then append
 * auxiliary columns, and the links it returns become equality rows after the constraints' own. The
 * matrices are built last, when the final column count is known. Everything lands on the x side;
 * B, D, P, Q and g keep their empty defaults.
 */
#include "Model/ZORV/graphform/LinearAlgebraInput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include "CAS/ScalarValue.h"
#include "CAS/Value.h"
#include "CAS/linear/LinearCoefTable.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/graphform/LinearPieces.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

namespace {

constexpr double kNoLower = -1e30;
constexpr double kInf = std::numeric_limits<double>::infinity();

[[noreturn]] void missingStorage() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

const Memory& solverSide(const SolveInput& in, const Memory& m) {
    const auto it = in.toSolverIndex.find(m);
    if (it == in.toSolverIndex.end()) missingStorage();
    return it->second;
}

// First column of each solver-side storage: storages in id order, each
// taking as many columns as it has elements.
void layColumns(const SolveInput& in, LinearAlgebraInput& out) {
    // Storages with ids 0, 1, 2 and sizes 3, 2, 4 start at columns 0, 3, 5 and give
    // variableColumns = 9. An id that no storage uses keeps size 0 and takes no columns.
    std::vector<std::int64_t> sizes(in.toSolverIndex.size(), 0);
    for (const auto& [model, solver] : in.toSolverIndex) {
        const std::size_t id = solver.idPart();
        // Ids need not be dense, so one may exceed the number of mapped storages.
        if (id >= sizes.size()) sizes.resize(id + 1, 0);
        sizes[id] = std::max<std::int64_t>(solver.size, 0);
    }
    out.columnOffset.assign(sizes.size(), 0);
    std::int64_t next = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        out.columnOffset[k] = std::int32_t(next);
        next += sizes[k];
    }
    out.variableColumns = std::int32_t(next);
}

std::int32_t columnOf(const LinearAlgebraInput& out, const Memory& solverMemory, std::int64_t index) {
    return out.columnOffset.at(solverMemory.idPart()) + std::int32_t(index);
}

// Storage indices of a variable's elements, in its logical column-major order.
std::vector<std::int64_t> elementStorageIndices(const Var& v) {
    // Fills a buffer with each cell's own number and gathers it through the variable, so the
    // values that come back are the storage positions. A variable showing cells 4 and 6 yields 4
    // and 6. Doubles represent such integers exactly up to 2^53.
    std::vector<double> iota(std::size_t(std::max<std::int64_t>(v.memory().size, 0)));
    std::iota(iota.begin(), iota.end(), 0.0);
    const std::vector<double> picked = v.gatherValues(iota);
    return std::vector<std::int64_t>(picked.begin(), picked.end());
}

Var columnVar(std::int32_t column) { return Var(Memory(4u, std::uint64_t(column))); }

ProximalFunctionPtr scalarPiece(const BasicPFun& p, double a, double b, double c, std::int32_t column) {
    auto f = std::make_shared<BasicPFun>(p.kind, makeScalarValue(a), makeScalarValue(b), makeScalarValue(c));
    // The constructor call above does not receive the weight, so it is carried over separately;
    // otherwise the split pieces would lose it.
    f->weight = p.weight;
    f->setVars({columnVar(column)});
    f->normalizeVar();
    return f;
}

[[noreturn]] void refusePiece(const ProximalFunction& p) {
    std::ostringstream why;
    why << "the objective piece ";
    p.dump(why, nullptr);
    why << " (" << p.name() << ") is not an element-wise function of one variable,"
        << " which the graph-form solver cannot take";
    throw GraphFormUnsupported(why.str());
}

// The BasicPFun pieces on solver-side storage, zero pieces dropped, sorted
// by variable, neighbouring linear pieces on one variable merged.
std::vector<ProximalFunctionPtr> solverSidePieces(const SolveInput& in) {
    std::vector<ProximalFunctionPtr> pieces;
    for (const ProximalFunctionPtr& p : in.rawModel->pieces) {
        if (!p) continue;
        const auto* basic = dynamic_cast<const BasicPFun*>(p.get());
        // This test runs before zero pieces are dropped, so a piece of an unsupported shape is
        // refused whatever its value.
        if (basic == nullptr || basic->vars.size() != 1) refusePiece(*p);
        pieces.push_back(p);
    }
    pieces.erase(removeZeroBasicPieces(pieces.begin(), pieces.end()), pieces.end());
    for (ProximalFunctionPtr& p : pieces) {
        const Memory from = p->firstVar().memory();
        const Memory& to = solverSide(in, from);
        // The raw model shares these pieces, so the storage is rebound on a clone and the model
        // keeps its own variables.
        ProximalFunctionPtr copy = p->clone();
        copy->rebindMemory(from, to);
        p = std::move(copy);
    }
    // Merging looks at direct neighbours only, so pieces on the same variable must be brought
    // together first. The stable sort keeps the model's order among them.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const ProximalFunctionPtr& a, const ProximalFunctionPtr& b) { return a->firstVar() < b->firstVar(); });
    // Merging leaves the sum at k and a zero-kind piece at k + 1, which cannot pair again. Of
    // three linear pieces on one variable the first two fold and the third stays separate. Writing
    // k + 1 < size avoids the unsigned wrap of size - 1 on an empty list.
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
        if (isLinearPairOnSameVar(pieces[k], pieces[k + 1])) mergeLinearPair(pieces[k], pieces[k + 1]);
    // Drops the zero-kind pieces that merging left behind.
    pieces.erase(removeZeroBasicPieces(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

}  // namespace

double scalarValue(const Value& v) { return v.at(0, 0); }

// One scalar function per element: the element's own column when it is
// free, else an auxiliary column tied to it by a link (aux, source).
std::vector<std::pair<std::int32_t, std::int32_t>> collectObjectiveFunctions(const SolveInput& in,
                                                                             LinearAlgebraInput& out) {
    // A null entry marks a column that no piece has claimed yet.
    out.f.assign(std::size_t(out.variableColumns), nullptr);
    std::vector<std::pair<std::int32_t, std::int32_t>> links;
    for (const ProximalFunctionPtr& piece : solverSidePieces(in)) {
        const auto& p = static_cast<const BasicPFun&>(*piece);
        const Var v = p.firstVar();
        const std::vector<std::int64_t> at = elementStorageIndices(v);
        const int n = int(at.size());
        std::vector<double> a = detail::coefficientEntries(p.scale, n);
        std::vector<double> b = detail::coefficientEntries(p.offset, n);
        std::vector<double> c = detail::coefficientEntries(p.coef, n);
        // An empty list is replaced by neutral values, scale 1, offset 0 and coefficient 1, so
        // that the loop below can index all three by element.
        if (a.empty()) a.assign(n, 1.0);
        if (b.empty()) b.assign(n, 0.0);
        if (c.empty()) c.assign(n, 1.0);
        for (int e = 0; e < n; ++e) {
            const std::int32_t col = columnOf(out, v.memory(), at[e]);
            if (!out.f.at(col)) {
                out.f[col] = scalarPiece(p, a[e], b[e], c[e], col);
                continue;
            }
            // The size before the push is the new column's number. With 9 variable columns, a
            // second piece on column 4 gets column 9 and the link (9, 4); a third gets column 10
            // and the link (10, 4).
            const std::int32_t aux = std::int32_t(out.f.size());
            out.f.push_back(scalarPiece(p, a[e], b[e], c[e], aux));
            links.emplace_back(aux, col);
        }
    }
    // Columns without an objective piece get a zero function, so the list has no gaps and its
    // index remains the column number.
    for (std::size_t k = 0; k < out.f.size(); ++k)
        if (!out.f[k]) out.f[k] = std::make_shared<BasicPFun>(kZeroKind, columnVar(std::int32_t(k)));
    return links;
}

namespace {

struct Triplets {
    std::vector<std::int32_t> r, c;
    std::vector<double> v;
    void add(std::int32_t row, std::int32_t col, double value) {
        r.push_back(row);
        c.push_back(col);
        v.push_back(value);
    }
};

double boundAt(const ValuePtr& b, int row, int col, double none) { return b ? readOperand(*b, row, col) : none; }

// Every element of the constraint becomes one row: an equality row of A
// when its bounds agree, else a row of C.
void addConstraintRows(const SolveInput& in, LinearAlgebraInput& out, const Constraint& con, Triplets& eq,
                       Triplets& ineq) {
    const LinearCoefTable table = con.form.toTriplets();
    const int rows = table.rows, cols = table.cols;
    // A 1 x 1 bound is exempt from the size test. The products are formed in 64 bits so that large
    // shapes do not overflow.
    for (const ValuePtr& b : {con.lo, con.hi})
        if (b && !(b->rows == 1 && b->cols == 1) && std::int64_t(b->rows) * b->cols > std::int64_t(rows) * cols)
            throw GraphFormUnsupported("a constraint has more bounds than its form has elements");
    // Terms and constants are grouped by the element's column-major position: in a 2 x 3 form,
    // element (1, 2) is at 2*2 + 1 = 5. Grouping lets a row's kind be decided before its terms are
    // written.
    std::vector<std::vector<std::pair<std::int32_t, double>>> terms(std::size_t(rows) * cols);
    std::vector<double> constant(terms.size(), 0.0);
    for (const LinearCoefEntry& e : table.entries) {
        const std::size_t at = std::size_t(e.col) * rows + e.row;
        if (e.memory == constantMemory()) {
            constant[at] += e.value;
            continue;
        }
        terms[at].emplace_back(columnOf(out, solverSide(in, e.memory), e.index), e.value);
    }
    for (int cc = 0; cc < cols; ++cc)
        for (int r = 0; r < rows; ++r) {
            const std::size_t at = std::size_t(cc) * rows + r;
            const double lo = boundAt(con.lo, r, cc, -kInf), hi = boundAt(con.hi, r, cc, kInf);
            // A missing bound is infinite here, so an element without bounds gives an infinite
            // difference and goes to the inequality rows.
            if (std::fabs(lo - hi) <= 1e-30) {
                const auto row = std::int32_t(out.w.size());
                for (const auto& [col, value] : terms[at]) eq.add(row, col, value);
                // The form's constant moves to the right-hand side: x + 3 = 5 is stored as x with
                // w = 2.
                out.w.push_back(hi - constant[at]);
                continue;
            }
            const auto row = std::int32_t(out.l.size());
            for (const auto& [col, value] : terms[at]) ineq.add(row, col, value);
            // The no-bound tests come before the shift, so a constant cannot disturb the markers.
            // With lo = 1, no upper bound and constant 3, the row gets l = -2 and u = +infinity.
            out.l.push_back(lo <= kNoLower ? kNoLower : lo - constant[at]);
            out.u.push_back(hi >= 1e30 ? kInf : hi - constant[at]);
        }
}

}  // namespace

LinearAlgebraInput buildLinearAlgebraInput(const SolveInput& in) {
    if (in.rawModel == nullptr) throw GraphFormUnsupported("there is no model to solve");
    LinearAlgebraInput out;
    layColumns(in, out);
    const auto links = collectObjectiveFunctions(in, out);
    Triplets eq, ineq;
    for (const Constraint& con : in.rawModel->constraints) addConstraintRows(in, out, con, eq, ineq);
    // Writes aux - source = 0 for each link, so that the copy's function acts on the source's
    // value.
    for (const auto& [aux, source] : links) {
        const auto row = std::int32_t(out.w.size());
        eq.add(row, aux, 1.0);
        eq.add(row, source, -1.0);
        out.w.push_back(0.0);
    }
    // Rows without any term still count: their bounds must hold at 0.
    const auto n = std::int32_t(out.f.size());
    if (!out.w.empty()) out.A = std::make_shared<Matrix>(Matrix::fromTriplets(std::int32_t(out.w.size()), n, eq.r, eq.c, eq.v));
    if (!out.l.empty()) out.C = std::make_shared<Matrix>(Matrix::fromTriplets(std::int32_t(out.l.size()), n, ineq.r, ineq.c, ineq.v));
    return out;
}

}  // namespace kp
