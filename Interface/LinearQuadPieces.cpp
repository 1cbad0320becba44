#include "Interface/LinearQuadPieces.h"

#include <memory>
#include <utility>

#include "CAS/linear/LinearCoefTable.h"
#include "Interface/StackedQuadratic.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunModelOps.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const char* const kSource = "Interface/LinearQuadPieces";

// The coefficient table of a form brought to canonical terms first: the
// table reads an element-wise operand only on the left of the variable,
// where a transposed element-wise term has it until it is canonicalised.
LinearCoefTable canonicalTable(Linear form) { return form.simplify().toTriplets(); }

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
    if (f.size() != g.size())
        ZORV_RAISE(DimConsistentException, kSource, 99,
                   "a quadratic part of the objective multiplies " + std::to_string(f.size()) + " elements by " +
                       std::to_string(g.size()) + " elements; the two factors of a product need as many elements");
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
    return assembleStackedQuadratic(scale, acc);
}

}  // namespace kp
