#include "Interface/LinearQuadPieces.h"

#include <memory>
#include <utility>

#include "CAS/LinearCoefTable.h"
#include "CAS/VarIndexMap.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunModelOps.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "matrices/MatrixBuild.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const char* const kSource = "Interface/LinearQuadPieces";

// The coefficient table of a form brought to canonical terms first: the
// table reads an element-wise operand only on the left of the variable,
// where a transposed element-wise term has it until it is canonicalised.
LinearCoefTable canonicalTable(Linear form) { return form.simplify().toTriplets(); }

// The accumulator stands for a number, so a form that is not 1 x 1 counts
// by the sum of its elements (as the identity pieces would count it), and
// the coefficient table gives plain row-times-column terms whose entries
// the stacked layout can place whatever term kinds the form came with.
Linear scalarPlainForm(const Linear& form) {
    Linear scalar = form.rows() == 1 && form.cols() == 1 ? form : Linear(form).simplify().sumElements();
    return linearFromTriplets(canonicalTable(std::move(scalar)));
}

// The stacked vector: one column variable per storage touched by the
// terms or the form, storages in key order, each over the union of the
// elements used.
VarIndexMap stackedElements(const std::vector<QuadTerm>& terms, const Linear& form) {
    std::set<Var> vars;
    for (const QuadTerm& t : terms) {
        vars.insert(t.x);
        vars.insert(t.y);
    }
    form.collectVars(vars);
    return buildVarIndexMap(vars);
}

std::vector<MemoryRanges> layoutOf(const VarIndexMap& map) {
    std::vector<MemoryRanges> layout;
    layout.reserve(map.entries.size());
    for (const auto& [memory, ranges] : map.entries) layout.push_back({memory, ranges});
    return layout;
}

int stackedCount(const std::vector<Var>& vars) {
    int n = 0;
    for (const Var& v : vars) n += v.rows();
    return n;
}

trelm::MatrixPtr quadraticMatrix(const std::vector<QuadTerm>& terms, const std::vector<MemoryRanges>& layout, int n) {
    std::vector<int> rows, cols;
    std::vector<double> values;
    for (const QuadTerm& t : terms) t.appendQTriplets(layout, rows, cols, values);
    return trelm::buildMatrixFromTriplets(rows, cols, values, n, n);
}

// The form's coefficients as a 1 x n row over the stacked vector.  The
// form has no constant here.
trelm::MatrixPtr linearRow(const Linear& form, const std::vector<MemoryRanges>& layout, int n) {
    std::vector<int> cols;
    std::vector<double> values;
    form.appendMatrixTriplets(layout, cols, values);
    const std::vector<int> rows(cols.size(), 0);
    return trelm::buildMatrixFromTriplets(rows, cols, values, 1, n);
}

// The elements of a form, column-major, each a 1 x 1 form of plain
// row-times-column terms (through the coefficient table, so broadcast terms
// and the constant reach every element).
std::vector<Linear> plainElements(Linear form) {
    const LinearCoefTable table = canonicalTable(std::move(form));
    std::vector<LinearCoefTable> parts(static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.cols));
    for (const LinearCoefEntry& e : table.entries) {
        LinearCoefEntry one = e;
        one.row = 0;
        one.col = 0;
        parts[static_cast<std::size_t>(e.row) + static_cast<std::size_t>(e.col) * table.rows].entries.push_back(
            std::move(one));
    }
    std::vector<Linear> out;
    out.reserve(parts.size());
    for (const LinearCoefTable& t : parts) out.push_back(linearFromTriplets(t));
    return out;
}

// factor * sum_j f_j g_j as one product per element pair.  The expansion
// of a product pairs whole terms and reads only their left operands, so a
// row form of a matrix variable, a right operand or an element-wise term
// would lose coefficients there; element forms of plain terms expand
// exactly.  The linear part is left to the caller.
std::vector<LinearProduct> elementProducts(const LinearProduct& p) {
    std::vector<Linear> f = plainElements(p.left);
    std::vector<Linear> g = plainElements(p.right);
    if (f.size() != g.size()) ZORV_RAISE(DimConsistentException, kSource, 99);
    std::vector<LinearProduct> out(f.size());
    for (std::size_t j = 0; j < f.size(); ++j) {
        out[j].factor = p.factor;
        out[j].left = std::move(f[j]);
        out[j].right = std::move(g[j]);
    }
    return out;
}

void appendExpansion(QuadExpansion&& e, QuadExpansion& out) {
    for (QuadTerm& t : e.terms) out.terms.push_back(std::move(t));
    out.linear.addScaledLinear(1.0, e.linear);
}

}  // namespace

ConversionResult linearToPieces(Linear form) {
    // Canonical terms before the pieces are read off (see canonicalTable).
    form.simplify();
    auto [pieces, constant] = linearToBasicPFuns(std::move(form));
    ConversionResult out;
    out.constant = constant;
    out.functions.reserve(pieces.size());
    for (BasicPFun& f : pieces) out.functions.push_back(std::make_shared<BasicPFun>(std::move(f)));
    return out;
}

QuadExpansion expandProducts(double scale, const ProductAccumulator& acc) {
    QuadExpansion out;
    // The linear parts are simplified once below rather than after every
    // product: an accumulator may hold one product per element of a matrix
    // product.
    for (const LinearProduct& p : acc.products) {
        if (p.left.isZero() && p.linear.isZero()) continue;
        if (!p.linear.isZero()) out.linear.addScaledLinear(p.factor, p.linear);
        if (p.left.isZero()) continue;
        for (const LinearProduct& e : elementProducts(p)) appendExpansion(expandLinearProduct(e), out);
    }
    for (QuadTerm& t : out.terms) t.scale *= scale;
    out.linear.simplify();
    out.linear.scale(scale);
    return out;
}

ConversionResult buildQuadraticPieces(double scale, const ProductAccumulator& acc) {
    if (acc.products.empty()) return linearToPieces(Linear(scale, acc.linear));
    QuadExpansion e = expandProducts(scale, acc);
    e.linear.addScaledLinear(scale, acc.linear);
    e.linear.simplify();
    if (e.terms.empty()) return linearToPieces(std::move(e.linear));
    Linear form = scalarPlainForm(e.linear);
    const VarIndexMap map = stackedElements(e.terms, form);
    const std::vector<MemoryRanges> layout = layoutOf(map);
    std::vector<Var> stacked = map.toVars();
    const int n = stackedCount(stacked);
    const trelm::MatrixPtr Q = quadraticMatrix(e.terms, layout, n);
    // Products whose quadratic parts cancel leave a linear objective.
    if (Q->isZero()) return linearToPieces(std::move(form));
    ConversionResult out;
    out.constant = form.constant;
    form.constant = 0.0;
    if (form.terms.empty()) {
        out.functions.push_back(std::make_shared<QuadPFun>(1.0, Q, std::move(stacked)));
    } else {
        const trelm::MatrixPtr q = linearRow(form, layout, n);
        out.functions.push_back(std::make_shared<QuadPFun>(1.0, Q, q, std::move(stacked)));
    }
    return out;
}

}  // namespace kp
