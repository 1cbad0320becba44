#include "CAS/AST/passes/UnboundedRay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/IntervalBounds.h"
#include "matrices/Dense.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

// Deeper objectives are left to the solver.
constexpr int kMaxDepth = 200;
// Coefficient tables larger than this are not expanded.
constexpr std::size_t kMaxEntries = 1000000;
// The falling part must beat the rising part of the deciding order by this
// relative margin.
constexpr double kMargin = 1e-9;
// The check is one of the problem passes: its walks over coefficient
// tables (millions of entries for a dense product) look at the call's
// deadline as they go.
constexpr const char* kDeadlineText = "during the problem passes";

using Element = std::pair<Memory, int>;
// Per element, its coefficient at each position of a form's value.
using Columns = std::map<Element, std::vector<double>>;

enum class PieceKind { kLinear, kSquares, kAbs, kXLogX, kNorm1, kNorm2, kNormInf, kOpaque };

// Orders of growth along the ray, fastest first.
enum Order { kQuadratic = 0, kTLogT = 1, kLinearOrder = 2, kOrders = 3 };

struct Piece {
    PieceKind kind = PieceKind::kOpaque;
    double weight = 1.0;
    const ENode* node = nullptr;  // the argument (the whole node if opaque)
    Columns columns;
    std::set<Memory> memories;  // opaque pieces: what they depend on
};

// The order of a norm node over one linear vector argument, or kOpaque.
PieceKind normKind(const ENode* n) {
    if (n->children.size() != 1 || !isLinear(n->children[0]) ||
        (!isVectorShape(n->children[0]) && !isScalar(n->children[0])))
        return PieceKind::kOpaque;
    const std::string name = n->strArgs.empty() ? std::string() : n->strArgs.back();
    if (name == "inf") return PieceKind::kNormInf;
    if (name == "fro" || name == "default") return PieceKind::kNorm2;
    if (!name.empty() || n->intArgs.empty()) return PieceKind::kOpaque;
    if (n->intArgs.front() == 1) return PieceKind::kNorm1;
    if (n->intArgs.front() == 2 || n->intArgs.front() == -1) return PieceKind::kNorm2;
    return PieceKind::kOpaque;
}

// The element-wise kinds whose element sum is a piece.
PieceKind elementKind(const ENode* n) {
    if (!isFunNode(n) || n->children.size() != 1 || !isLinear(n->children[0])) return PieceKind::kOpaque;
    if (n->children[0]->shape != n->shape && !(isScalar(n) && isScalar(n->children[0]))) return PieceKind::kOpaque;
    switch (n->funType) {
        case kFunSquare: return PieceKind::kSquares;
        case kFunAbs: return PieceKind::kAbs;
        case kFunNegEntropy: return PieceKind::kXLogX;
        default: return PieceKind::kOpaque;
    }
}

// Splits a weighted objective into pieces.  `summed` is true below an
// element sum: the node's elements are added up.
class PieceReader {
public:
    std::vector<Piece> pieces;

    void read(const ENode* n, double w, bool summed, int depth) {
        if (n == nullptr || depth > kMaxDepth) return opaque(n, w);
        if (isConstant(n)) return;
        if (!summed && !isScalar(n)) return opaque(n, w);
        if (isLinear(n)) return add(PieceKind::kLinear, w, n);
        if (isExprNode(n)) return readOperator(n, w, summed, depth);
        if (!isFunNode(n)) return opaque(n, w);
        if (n->funType == kFunNorm && isScalar(n)) return add(normKind(n), w, n->children.empty() ? n : n->children[0], n);
        if (n->funType == kFunGQuad && n->children.size() == 1 && isLinear(n->children[0]) && isScalar(n))
            return add(PieceKind::kSquares, w, n->children[0]);
        if (n->funType == kFunSumFor && n->children.size() == 1 && isScalar(n)) return read(n->children[0], w, true, depth + 1);
        const PieceKind k = elementKind(n);
        if (k == PieceKind::kOpaque) return opaque(n, w);
        add(k, w, n->children[0]);
    }

private:
    void readOperator(const ENode* n, double w, bool summed, int depth) {
        const auto& ch = n->children;
        switch (n->exprOP) {
            case kOpParen:
                if (ch.size() == 1 && ch[0]->shape == n->shape) return read(ch[0], w, summed, depth + 1);
                break;
            case kOpNeg:
                if (ch.size() == 1 && ch[0]->shape == n->shape) return read(ch[0], -w, summed, depth + 1);
                break;
            case kOpSumAll:
                if (ch.size() == 1 && isScalar(n)) return read(ch[0], w, true, depth + 1);
                break;
            case kOpAdd: case kOpSum: case kOpSub:
                if (!sameShapes(n)) break;
                for (std::size_t k = 0; k < ch.size(); ++k)
                    read(ch[k], n->exprOP == kOpSub && k > 0 ? -w : w, summed, depth + 1);
                return;
            case kOpDiv:
                if (ch.size() == 2 && isScalarConstant(ch[1]) && std::isfinite(1.0 / getDouble(ch[1])) &&
                    ch[0]->shape == n->shape)
                    return read(ch[0], w / getDouble(ch[1]), summed, depth + 1);
                break;
            case kOpElemMul: case kOpElemMulN: case kOpMatMul: {
                const ENode* rest = nullptr;
                double f = w;
                if (scalarFactors(n, f, rest)) return read(rest, f, summed, depth + 1);
                break;
            }
            default: break;
        }
        opaque(n, w);
    }

    static bool sameShapes(const ENode* n) {
        return std::all_of(n->children.begin(), n->children.end(),
                           [n](const ENode* c) { return c != nullptr && (c->shape == n->shape || (isScalar(c) && isScalar(n))); });
    }

    // n = c1 * ... * rest with scalar constants c and one other operand of
    // n's shape.
    static bool scalarFactors(const ENode* n, double& f, const ENode*& rest) {
        for (const ENode* c : n->children) {
            if (c != nullptr && isScalarConstant(c)) {
                f *= getDouble(c);
                continue;
            }
            if (rest != nullptr || c == nullptr) return false;
            rest = c;
        }
        return rest != nullptr && std::isfinite(f) && (rest->shape == n->shape || (isScalar(rest) && isScalar(n)));
    }

    void add(PieceKind kind, double w, const ENode* argument, const ENode* whole = nullptr) {
        if (kind == PieceKind::kOpaque) return opaque(whole != nullptr ? whole : argument, w);
        Piece p;
        p.kind = kind;
        p.weight = w;
        p.node = argument;
        pieces.push_back(std::move(p));
    }

    void opaque(const ENode* n, double w) {
        Piece p;
        p.weight = w;
        p.node = n;
        if (n != nullptr) n->collectVarMemories(p.memories);
        pieces.push_back(std::move(p));
    }
};

bool isGrowingKind(PieceKind k) { return k != PieceKind::kLinear && k != PieceKind::kOpaque; }

// A piece that falls along some direction: a linear form (along the
// opposite of its coefficients' sign) or a growing piece of negative weight.
bool leadsAFall(const Piece& p) { return p.kind == PieceKind::kLinear || (isGrowingKind(p.kind) && p.weight < 0); }

// One entry of a form's coefficient table, packed: the element's memory as
// its key orders (type code first, then id part), the position in the
// form's value, and the entry's place in the table as Linear::toTriplets
// lays it out.
struct PackedEntry {
    int row, col;
    std::uint64_t memory;
    int index;
    std::size_t place;
    double value;
    bool constant;
};

std::uint64_t memoryOrder(const Memory& m) { return (static_cast<std::uint64_t>(m.typeCode()) << 54) | m.idPart(); }

// The storage blocks a reading is narrowed to, as sorted memory orders; no
// filter reads every block.  A narrowed reading leaves out the constant
// part and every term on another block: an element's entries all come from
// the terms on its own block, so its column is the one the whole table
// gives, and the entries counted are a part of the whole table's.
using BlockFilter = std::vector<std::uint64_t>;

bool passes(const BlockFilter* only, std::uint64_t order) {
    return only == nullptr || std::binary_search(only->begin(), only->end(), order);
}

// The entries of Linear::toTriplets, packed and in the same order, with
// `settled` the place where that table's last normalised part ends.  Each
// term expands into a table of its own: appending to one table that grows
// term by term copied the whole table whenever a constant term came last.
void packEntries(const Linear& form, std::vector<PackedEntry>& out, std::size_t& settled,
                 std::map<std::uint64_t, Memory>& memories, const BlockFilter* only) {
    const int rows = form.rows(), cols = form.cols();
    const MatrixShape s(rows, cols);
    const Memory& cm = constantMemory();
    auto push = [&](int r, int c, const Memory& m, int index, double value) {
        pollCallDeadline(kDeadlineText);
        const bool constant = m == cm;
        const std::uint64_t order = memoryOrder(m);
        if (!constant) memories.try_emplace(order, m);
        out.push_back({r, c, order, index, out.size(), value, constant});
    };
    if (form.constant != 0.0 && only == nullptr)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) push(i, j, cm, 0, form.constant);
    for (const LinTerm& t : form.terms) {
        // A term without variable holds constant entries only, any other
        // the entries of its variable's block.
        const bool skipped = only != nullptr && (t.kind() == 0 || !passes(only, memoryOrder(t.memory())));
        if (t.shape() == s) {
            // A skipped term still closes the normalised part where it
            // would have, so every entry read keeps its standing.
            if (skipped) {
                if (t.kind() != 0) settled = out.size();
                continue;
            }
            LinearCoefTable own;
            t.appendCoefEntries(own);
            if (out.capacity() < out.size() + own.entries.size())
                out.reserve(std::max(out.size() + own.entries.size(), 2 * out.capacity()));
            for (const LinearCoefEntry& e : own.entries) push(e.row, e.col, e.memory, e.index, e.value);
            if (t.kind() != 0) settled = out.size();
            continue;
        }
        if (skipped) continue;
        // A 1 x 1 term stands for its broadcast over the whole form.
        const LinearCoefTable own = t.toTriplets();
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                for (const LinearCoefEntry& e : own.entries)
                    if (e.value != 0.0) push(i, j, e.memory, e.index, e.value);
    }
}

// One kept entry of a variable element, at its position in the node's
// value (a node of more than two dims numbers its positions on from one
// matrix to the next).
struct PlacedEntry {
    std::uint64_t memory;
    int index;
    std::int64_t position;
    double value;
};

// The normalised entries of one matrix of the node, as Linear::toTriplets
// would leave them (zero entries dropped, equal positions summed in table
// order, a zero sum of the normalised part dropped), appended to `placed`
// at `offset`.  `kept` counts the table's entries, the constant ones too,
// so that the budget counts what the triplet table would hold.
bool placeEntries(const Linear& form, std::int64_t offset, std::vector<PlacedEntry>& placed, std::size_t& kept,
                  std::map<std::uint64_t, Memory>& memories, const BlockFilter* only) {
    std::vector<PackedEntry> es;
    std::size_t settled = 0;
    packEntries(form, es, settled, memories, only);
    std::erase_if(es, [](const PackedEntry& e) { return e.value == 0.0; });
    const auto byPosition = [](const PackedEntry& a, const PackedEntry& b) {
        return std::tie(a.row, a.col, a.memory, a.index, a.place) < std::tie(b.row, b.col, b.memory, b.index, b.place);
    };
    // A term lists its entries in this order already; the keys are
    // distinct (the place is), so skipping the sort changes nothing.
    checkCallDeadline(kDeadlineText);
    if (!std::is_sorted(es.begin(), es.end(), byPosition)) std::sort(es.begin(), es.end(), byPosition);
    checkCallDeadline(kDeadlineText);
    const std::int64_t formRows = form.rows();
    for (std::size_t k = 0; k < es.size();) {
        pollCallDeadline(kDeadlineText);
        PackedEntry run = es[k];
        bool allSettled = run.place < settled;
        std::size_t end = k + 1;
        for (; end < es.size() && es[end].row == run.row && es[end].col == run.col && es[end].memory == run.memory &&
               es[end].index == run.index;
             ++end) {
            run.value += es[end].value;
            allSettled = allSettled && es[end].place < settled;
        }
        k = end;
        if (allSettled && run.value == 0.0) continue;
        ++kept;
        if (run.constant) continue;
        if (!std::isfinite(run.value)) return false;
        placed.push_back({run.memory, run.index, offset + static_cast<std::int64_t>(run.col) * formRows + run.row,
                          run.value});
    }
    return true;
}

// True when the table of the form holds more than `budget` entries for
// certain, told without expanding it: a term that is a general dense
// matrix times a whole variable block, with coefficient 1, and the only
// term on its block, lists one entry per nonzero of the matrix at
// positions no other entry shares, so none is merged or cancelled away.
// (A dense product of millions of entries would otherwise be expanded
// only to be found over the budget.)
bool certainlyOverBudget(const Linear& form, std::size_t budget, const BlockFilter* only) {
    for (const LinTerm& t : form.terms) {
        if (t.kind() == 0 || t.shape() != form.shape() || !t.isWholeColumnProduct()) continue;
        if (!passes(only, memoryOrder(t.memory()))) continue;
        const auto sharing = [&t](const LinTerm& o) { return &o != &t && o.kind() != 0 && o.memory() == t.memory(); };
        if (std::any_of(form.terms.begin(), form.terms.end(), sharing)) continue;
        const auto* dense = dynamic_cast<const trelm::Dense<double>*>(t.left.get());
        if (t.coef != 1.0 || dense == nullptr || trelm::isLowerTag(dense->structureTag()) || trelm::isUpperTag(dense->structureTag()))
            continue;
        if (static_cast<std::uint64_t>(dense->nnz()) > budget) return true;
    }
    return false;
}

// Per element of the form's variables, its coefficient at each position of
// the form's value (duplicates summed, in table order; zero sums dropped).
// False when the table is too big.  The table is that of
// Linear::toTriplets, normalised the same way, so that the budget counts
// the same entries; it is gathered by sorts of packed keys rather than a
// tree per element.  A node of more than two dims is read one matrix at a
// time.  With `only`, the columns of the elements of those blocks alone,
// and only their entries counted.
bool readColumns(const ENode* n, Columns& out, std::size_t& budget, const BlockFilter* only = nullptr) {
    if (only != nullptr) {
        std::set<Memory> blocks;
        n->collectVarMemories(blocks);
        if (std::none_of(blocks.begin(), blocks.end(), [only](const Memory& m) { return passes(only, memoryOrder(m)); }))
            return true;
    }
    std::vector<PlacedEntry> es;
    std::map<std::uint64_t, Memory> memories;
    std::int64_t offset = 0;
    for (const SliceRange& w : matrixSlicesOf(n->shape)) {
        const Linear form = n->toLinear(w);
        if (certainlyOverBudget(form, budget, only)) return false;
        std::size_t kept = 0;
        if (!placeEntries(form, offset, es, kept, memories, only)) return false;
        if (kept > budget) return false;
        budget -= kept;
        offset += static_cast<std::int64_t>(form.rows()) * form.cols();
    }
    std::sort(es.begin(), es.end(), [](const PlacedEntry& a, const PlacedEntry& b) {
        return std::tie(a.memory, a.index, a.position) < std::tie(b.memory, b.index, b.position);
    });
    checkCallDeadline(kDeadlineText);
    auto hint = out.end();
    for (std::size_t k = 0; k < es.size();) {
        pollCallDeadline(kDeadlineText);
        const Element element{memories.at(es[k].memory), es[k].index};
        const auto it = out.try_emplace(hint, element);
        std::vector<double>& column = it->second;
        std::size_t end = k;
        for (; end < es.size() && es[end].memory == es[k].memory && es[end].index == es[k].index; ++end)
            if (es[end].value != 0.0) column.push_back(es[end].value);
        hint = std::next(it);
        if (column.empty()) out.erase(it);
        k = end;
    }
    return true;
}

// A remaining constraint as its rows' columns: ">= 0" rows (need >= 0 on
// the direction) and "==" rows (need 0).
struct RowColumns {
    Columns columns;
    bool equality = false;
};

bool readConstraint(const ENode* c, RowColumns& out, std::size_t& budget, const BlockFilter* only = nullptr) {
    if (!isExprNode(c) || c->attrKind != kAttrNone || c->children.empty()) return false;
    if (c->exprOP == kOpGeZero) {
        if (c->children.size() != 1 || !isLinear(c->children[0])) return false;
        return readColumns(c->children[0], out.columns, budget, only);
    }
    if (c->exprOP != kOpEq || c->children.size() > 2) return false;
    out.equality = true;
    // For "==" only whether a coefficient is 0 matters; the two sides'
    // columns are both kept (an element on either side counts).
    for (const ENode* side : c->children)
        if (!isLinear(side) || !readColumns(side, out.columns, budget, only)) return false;
    return true;
}

bool admitsDirection(const RowColumns& rows, const Element& e, double sign) {
    auto it = rows.columns.find(e);
    if (it == rows.columns.end()) return true;
    if (rows.equality) return false;
    return std::all_of(it->second.begin(), it->second.end(), [sign](double a) { return sign * a >= 0.0; });
}

double restingValue(double lo, double up) {
    const bool hasLo = lo > -kInfiniteBound, hasUp = up < kInfiniteBound;
    if (hasLo && hasUp) return (lo + up) / 2.0;
    if (hasUp) return up;
    if (hasLo) return lo;
    return 0.0;
}

// Every constraint holds at the resting point and the objective is finite
// there; the bounds are restored.
bool restingPointIsFeasible(ASTProblem& p) {
    const std::map<Memory, VarBound> before = p.varBounds;
    for (auto& [storage, b] : p.varBounds)
        for (std::size_t i = 0; i < b.count(); ++i) {
            if (b.lower[i] > b.upper[i]) {
                p.varBounds = before;
                return false;
            }
            b.lower[i] = b.upper[i] = restingValue(b.lower[i], b.upper[i]);
        }
    bool ok = true;
    for (const ENode* c : p.constraints)
        if (!isPointIntervalAt(bounds(p, c, false), 1.0)) ok = false;
    if (ok) {
        const IntervalBounds I = bounds(p, p.objective, false);
        ok = I.isValid() && std::isfinite(lowerAt(I, 0, 0)) && std::isfinite(upperAt(I, 0, 0));
    }
    p.varBounds = before;
    return ok;
}

// The falling and rising parts of each order of growth along sign·e.
struct Growth {
    std::array<double, kOrders> rising{};
    std::array<double, kOrders> falling{};

    void add(Order k, double v) { (v >= 0 ? rising[k] : falling[k]) += std::fabs(v); }

    bool falls() const {
        for (int k = 0; k < kOrders; ++k) {
            if (rising[k] == 0.0 && falling[k] == 0.0) continue;
            return falling[k] > rising[k] * (1.0 + kMargin);
        }
        return false;
    }
};

// Adds one piece's leading growth along sign·e; false when the piece
// stops the claim (an opaque piece that d moves, a domain left).
bool addGrowth(const Piece& p, const Element& e, double sign, Growth& g) {
    if (p.kind == PieceKind::kOpaque) return p.memories.count(e.first) == 0;
    auto it = p.columns.find(e);
    if (it == p.columns.end()) return true;
    double sum = 0.0, squares = 0.0, absolute = 0.0, largest = 0.0;
    for (const double c : it->second) {
        const double a = sign * c;
        if (p.kind == PieceKind::kXLogX && a < 0) return false;
        sum += a;
        squares += a * a;
        absolute += std::fabs(a);
        largest = std::max(largest, std::fabs(a));
    }
    const double w = p.weight;
    switch (p.kind) {
        case PieceKind::kLinear: g.add(kLinearOrder, w * sum); break;
        case PieceKind::kSquares: g.add(kQuadratic, w * squares); break;
        case PieceKind::kXLogX: g.add(kTLogT, w * sum); break;
        case PieceKind::kAbs: case PieceKind::kNorm1: g.add(kLinearOrder, w * absolute); break;
        case PieceKind::kNorm2: g.add(kLinearOrder, w * std::sqrt(squares)); break;
        case PieceKind::kNormInf: g.add(kLinearOrder, w * largest); break;
        case PieceKind::kOpaque: break;
    }
    return true;
}

bool isFreeToward(const ASTProblem& p, const Element& e, double sign) {
    auto it = p.varBounds.find(e.first);
    if (it == p.varBounds.end() || e.second < 0 || static_cast<std::size_t>(e.second) >= it->second.count())
        return false;
    const auto i = static_cast<std::size_t>(e.second);
    return sign > 0 ? it->second.upper[i] >= kInfiniteBound : it->second.lower[i] <= -kInfiniteBound;
}

// The first look, on the columns of the elements that could lead a fall:
// the blocks of the pieces that can fall, less those an opaque piece
// depends on and those with no element free in either direction.  Each
// test the full reading makes on a direction reads that direction's
// element alone, and a narrowed reading gives that element the column the
// full one does, so when no direction passes here, none passes there
// either; the budget counts a part of what the full reading counts.
// Leaves the narrowed columns in the pieces.
bool someDirectionMayPass(const ASTProblem& problem, std::vector<Piece>& pieces) {
    std::set<Memory> leading;
    for (const Piece& p : pieces)
        if (leadsAFall(p) && p.node != nullptr) p.node->collectVarMemories(leading);
    BlockFilter only;
    for (const Memory& m : leading) {
        if (std::any_of(pieces.begin(), pieces.end(),
                        [&m](const Piece& p) { return p.kind == PieceKind::kOpaque && p.memories.count(m) != 0; }))
            continue;
        auto it = problem.varBounds.find(m);
        if (it == problem.varBounds.end()) continue;
        const VarBound& b = it->second;
        bool free = false;
        for (std::size_t i = 0; i < b.count() && !free; ++i)
            free = b.upper[i] >= kInfiniteBound || b.lower[i] <= -kInfiniteBound;
        if (free) only.push_back(memoryOrder(m));
    }
    if (only.empty()) return false;
    std::sort(only.begin(), only.end());
    std::size_t budget = kMaxEntries;
    for (Piece& p : pieces)
        if (p.kind != PieceKind::kOpaque && !readColumns(p.node, p.columns, budget, &only)) return false;
    std::set<Element> candidates;
    for (const Piece& p : pieces)
        if (leadsAFall(p))
            for (const auto& [element, column] : p.columns) candidates.insert(element);
    std::vector<std::pair<Element, double>> directions;
    for (const Element& e : candidates)
        for (const double sign : {1.0, -1.0}) {
            pollCallDeadline(kDeadlineText);
            if (!isFreeToward(problem, e, sign)) continue;
            Growth g;
            if (!std::all_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return addGrowth(p, e, sign, g); }))
                continue;
            if (g.falls()) directions.emplace_back(e, sign);
        }
    if (directions.empty()) return false;
    BlockFilter rowsOnly;
    for (const auto& [e, sign] : directions) rowsOnly.push_back(memoryOrder(e.first));
    std::sort(rowsOnly.begin(), rowsOnly.end());
    rowsOnly.erase(std::unique(rowsOnly.begin(), rowsOnly.end()), rowsOnly.end());
    for (const ENode* c : problem.constraints) {
        RowColumns rows;
        if (!readConstraint(c, rows, budget, &rowsOnly)) return false;
        std::erase_if(directions, [&rows](const auto& d) { return !admitsDirection(rows, d.first, d.second); });
        if (directions.empty()) return false;
    }
    return true;
}

}  // namespace

bool objectiveFallsAlongRay(ASTProblem& problem, double sense) {
    if (problem.objective == nullptr || !isScalar(problem.objective)) return false;
    PieceReader reader;
    reader.read(problem.objective, sense, false, 0);
    std::vector<Piece>& pieces = reader.pieces;
    const bool mayFall = std::any_of(pieces.begin(), pieces.end(), leadsAFall);
    if (!mayFall) return false;
    if (std::any_of(pieces.begin(), pieces.end(),
                    [](const Piece& p) { return p.kind != PieceKind::kOpaque && !std::isfinite(p.weight); }))
        return false;
    if (!someDirectionMayPass(problem, pieces)) return false;
    for (Piece& p : pieces) p.columns.clear();
    std::size_t budget = kMaxEntries;
    for (Piece& p : pieces)
        if (p.kind != PieceKind::kOpaque && (!std::isfinite(p.weight) || !readColumns(p.node, p.columns, budget)))
            return false;
    std::vector<RowColumns> rows(problem.constraints.size());
    for (std::size_t k = 0; k < rows.size(); ++k)
        if (!readConstraint(problem.constraints[k], rows[k], budget)) return false;
    if (!restingPointIsFeasible(problem)) return false;
    // Only the elements of a piece that can fall can lead the fall.
    std::set<Element> candidates;
    for (const Piece& p : pieces)
        if (leadsAFall(p))
            for (const auto& [element, column] : p.columns) candidates.insert(element);
    for (const Element& e : candidates)
        for (const double sign : {1.0, -1.0}) {
            pollCallDeadline(kDeadlineText);
            if (!isFreeToward(problem, e, sign)) continue;
            if (!std::all_of(rows.begin(), rows.end(), [&](const RowColumns& r) { return admitsDirection(r, e, sign); }))
                continue;
            Growth g;
            if (!std::all_of(pieces.begin(), pieces.end(), [&](const Piece& p) { return addGrowth(p, e, sign, g); }))
                continue;
            if (g.falls()) return true;
        }
    return false;
}

}  // namespace kp
