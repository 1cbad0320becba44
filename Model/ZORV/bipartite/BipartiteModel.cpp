/*
 * Turns the presolved model into two sides, each with its own functions, numbered blocks and
 * vector layout, plus the couplings that link the sides. The objective functions are sorted,
 * cloned and renumbered first; the constraints are then read against the maps from model memory to
 * block number. The clones carry the renumbered memories, while the constraints keep the model's
 * own, so those maps are the only bridge between the two. Offsets come last, since they are
 * derived from the finished clones and couplings. The solver reads the resulting sizes, offsets
 * and kinds by block or coupling number.
 */
#include "Model/ZORV/bipartite/BipartiteModel.h"

#include <algorithm>
#include <set>

#include "CAS/linear/Constraint.h"
#include "CAS/values/Simplify.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "matrices/ConsVec.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

bool singleScalarVar(const ProximalFunction& f) {
    return f.vars.size() == 1 && f.vars[0].rows() == 1 && f.vars[0].cols() == 1;
}

// A lone variable without elements is neither scalar nor larger, so both tests answer false for
// it.
bool singleLargerVar(const ProximalFunction& f) {
    return f.vars.size() == 1 && static_cast<long>(f.vars[0].rows()) * f.vars[0].cols() > 1;
}

// The distinct storages of a function's variables, in storage order.
std::set<Memory> functionMemories(const ProximalFunction& f) {
    std::set<Memory> out;
    for (const Var& v : f.vars) out.insert(v.memory());
    return out;
}

// The first function with a variable on block `block` (the renumbered
// memories carry the block number as their id).
const ProximalFunction* functionOfBlock(const std::vector<ProximalFunctionPtr>& functions, std::int32_t block) {
    for (const ProximalFunctionPtr& f : functions)
        if (f->varOffset(block) >= 0) return f.get();
    return nullptr;
}

// A null function counts as not zero: dynamic_cast of a null pointer gives null. A block without a
// function therefore does not raise the coupling kind to 2.
bool isZeroFunction(const ProximalFunction* f) {
    const auto* basic = dynamic_cast<const BasicPFun*>(f);
    return basic != nullptr && basic->isZero();
}

// Numbers the storages of one side 0, 1, 2, ... in function order, then in storage order within a
// function. The map is keyed by the model's memory, while the memories list holds the renumbered
// one. A storage must occur in one function only: a repeat would overwrite its map entry without
// growing the map, and the next storage would get a number already in use.
void numberSide(const std::vector<ProximalFunctionPtr>& functions, std::unordered_map<Memory, std::int32_t>& blockOf,
                std::vector<Memory>& memories, std::vector<std::int32_t>& sizes, std::vector<std::int32_t>& firstFunction) {
    blockOf.clear();
    memories.clear();
    sizes.clear();
    firstFunction.clear();
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const ProximalFunctionPtr& f = functions[i];
        // The set is a copy made before the loop, so rebinding the function's variables inside it
        // does not disturb the iteration.
        for (const Memory& m : functionMemories(*f)) {
            firstFunction.push_back(static_cast<std::int32_t>(i));
            // Taken before the insertion below, so the map's size is the next free number.
            const auto k = static_cast<std::int32_t>(blockOf.size());
            const Memory renumbered(m, k);
            f->rebindMemory(m, renumbered);
            sizes.push_back(static_cast<std::int32_t>(m.size));
            blockOf[m] = k;
            memories.push_back(renumbered);
        }
    }
}

// Gives each function the running sum of the element counts before it. Functions of 1, 1 and 3
// elements start at 0, 1 and 2, and the side is 5 long.
void layOut(const std::vector<ProximalFunctionPtr>& functions) {
    std::int32_t offset = 0;
    for (const ProximalFunctionPtr& f : functions) {
        f->segmentOffset = offset;
        offset += varElementCount(*f);
    }
}

// The end of the last function is the length of the side, so layOut must have run on this list.
std::int32_t sideLength(const std::vector<ProximalFunctionPtr>& functions) {
    if (functions.empty()) return 0;
    return functions.back()->segmentOffset + varElementCount(*functions.back());
}

// Where each block starts on its side: in the first function with a
// variable on it, at that variable.  One walk over the functions' variables
// (a search per block would cost blocks x variables).
void blockOffsets(const std::vector<ProximalFunctionPtr>& functions, std::size_t blocks,
                  std::vector<std::int32_t>& offsets) {
    // The value -1 marks a block on which no variable was found; writeSide leaves such blocks out
    // of the solution.
    offsets.assign(blocks, -1);
    for (const ProximalFunctionPtr& f : functions) {
        std::int32_t offset = 0;
        for (const Var& v : f->vars) {
            // The id is the block number only because numberSide has rebound the clones; with the
            // model's own memories the ids would mean something else.
            const auto block = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.memory().idPart()));
            if (block >= 0 && static_cast<std::size_t>(block) < blocks && offsets[block] < 0)
                offsets[block] = f->segmentOffset + offset;
            // Advances for a block already placed as well, since its variable still takes up room
            // in the function's segment. In a function starting at 4 with variables of 2 and 3
            // elements, the blocks start at 4 and 6.
            offset += v.rows() * v.cols();
        }
    }
}

// A coefficient or right-hand side as a double matrix: a matrix is shared,
// any other value simplified and converted.
trelm::MatrixPtr asMatrix(ValuePtr v) {
    if (!v) return nullptr;
    if (auto m = std::dynamic_pointer_cast<trelm::Matrix>(v)) return m;
    v->simplify();
    return trelm::evalAsMatrix(simplifyValue(v), true);
}

// A 1 x 1 coefficient on a block of several elements is a scaled identity;
// one non-zero per row is a row permutation; anything else stays.
trelm::MatrixPtr shapeCoefficient(const trelm::MatrixPtr& A, std::int32_t blockSize, std::int32_t rows) {
    if (!A) return A;
    // Tested before the permutation case, because a 1 x 1 matrix also has at most one entry per
    // row. A coefficient of 3 on a block of 4 elements with 4 rows becomes 3 times the identity of
    // size 4; on a block of one element it stays a 1 x 1 matrix.
    if (A->rows == 1 && A->cols == 1) {
        if (blockSize >= 2) return std::make_shared<trelm::ScaleMatrix>(A->at(0, 0), rows);
        return A;
    }
    if (A->atMostOneNonzeroPerRow()) return trelm::toRowPermutationMatrix(A);
    return A;
}

}  // namespace

// Only moves the raw model in; the sides, blocks and couplings stay empty until build() runs.
BipartiteModel::BipartiteModel(RawModel&& model) : RawModel(std::move(model)) {}

bool functionOrderLess(const ProximalFunctionPtr& f, const ProximalFunctionPtr& g) {
    const bool pf = singleScalarVar(*f);
    const bool pg = singleScalarVar(*g);
    if (pf != pg) return pf;
    if (pf) return f->vars[0] < g->vars[0];
    if (singleLargerVar(*f) && singleLargerVar(*g))
        return f->vars[0].memory().idPart() < g->vars[0].memory().idPart();
    return f->firstVar() < g->firstVar();
}

// The order matters: the couplings look up block numbers and zero functions made by assignSides,
// and the row offsets need both coupling lists complete.
void BipartiteModel::build() {
    assignSides();
    collectScalarCouplings();
    collectBlockCouplings();
    computeOffsets();
}

void BipartiteModel::assignSides() {
    std::set<Memory> covered;
    for (const ProximalFunctionPtr& f : pieces)
        for (const Var& v : f->vars) covered.insert(v.memory());
    const std::set<Var> vars = allVars();
    // A variable outside the objective would otherwise get no block, and the lookups by memory in
    // the coupling steps would throw.
    for (const Var& v : vars)
        if (covered.count(v.memory()) == 0) pieces.push_back(std::make_shared<BasicPFun>(kZeroKind, v));

    std::size_t colour0 = 0;
    for (const Var& v : vars)
        if (varIndex(v) == 0) ++colour0;
    // Doubling avoids the rounding of a halved size: with 2 of 5 variables on colour 0, 4 < 5
    // picks colour 0, while 2 < 5 / 2 would not. With 2 of 4 the test fails and colour 1 is taken.
    // Variables are counted, not their elements.
    xSide = 2 * colour0 < vars.size() ? 0 : 1;

    // Sorted before the split, so both sides inherit the order; block numbers and offsets follow
    // from it.
    std::sort(pieces.begin(), pieces.end(), functionOrderLess);
    xFunctions.clear();
    zFunctions.clear();
    // The first variable alone decides the side, which relies on all variables of a function
    // having one colour. The sides get clones so that renumbering leaves the functions in pieces
    // on the model's memories.
    for (const ProximalFunctionPtr& f : pieces) {
        pollSetupDeadline();
        (varIndex(f->firstVar()) == xSide ? xFunctions : zFunctions).push_back(f->clone());
    }
    numberBlocks();
    layOut(xFunctions);
    layOut(zFunctions);
}

void BipartiteModel::numberBlocks() {
    numberSide(xFunctions, xBlockOf, xMemories, xBlockSizes, xBlockFunction);
    numberSide(zFunctions, zBlockOf, zMemories, zBlockSizes, zBlockFunction);
}

void BipartiteModel::collectScalarCouplings() {
    scalarCouplings.clear();
    for (const Constraint& c : constraints) {
        pollSetupDeadline();
        // The same test excludes these constraints from collectBlockCouplings; the two must change
        // together, or a constraint would be taken twice or dropped.
        if (c.rows() != 1 || c.cols() != 1 || !c.form.hasOnlyScalarTerms() || c.form.terms.size() != 2) continue;
        // The terms may come in either order. When the first is not on the x side, the second is
        // taken as x, so the two must lie on different sides; a memory missing from its side's map
        // makes at() throw.
        const bool firstIsX = varIndex(c.form.terms[0].var) == xSide;
        const LinTerm& xt = c.form.terms[firstIsX ? 0 : 1];
        const LinTerm& zt = c.form.terms[firstIsX ? 1 : 0];
        ScalarCoupling s;
        s.xCoef = xt.scalarCoef();
        s.xBlock = xBlockOf.at(xt.var.memory());
        s.zCoef = zt.scalarCoef();
        s.zBlock = zBlockOf.at(zt.var.memory());
        // The lower bound serves as the right-hand side because every constraint is an equality by
        // now.
        s.rhs = c.lo->at(0, 0);
        // One zero function on either side is enough for kind 2. Kind 1 makes
        // AutoBGSolver::constraintPenalty return twice the penalty.
        s.kind = xBlockIsZeroFunction(s.xBlock) || zBlockIsZeroFunction(s.zBlock) ? 2 : 1;
        scalarCouplings.push_back(s);
    }
}

// Two passes put the couplings with one block ahead of those with two, and the dual rows follow
// that order. A constraint without terms yields no coupling.
void BipartiteModel::collectBlockCouplings() {
    blockCouplings.clear();
    blockCouplingRows.clear();
    for (const Constraint& c : constraints) {
        pollSetupDeadline();
        if (c.form.terms.size() != 1) continue;
        const Memory& m = c.form.terms[0].var.memory();
        const trelm::MatrixPtr A = asMatrix(c.coefficientOfMemory(m));
        const trelm::MatrixPtr R = asMatrix(c.lo);
        if (memoryIndex(m) == xSide)
            addBlockCoupling(c.rows(), A, xBlockOf.at(m), nullptr, -1, R);
        else
            addBlockCoupling(c.rows(), nullptr, -1, A, zBlockOf.at(m), R);
    }
    for (const Constraint& c : constraints) {
        pollSetupDeadline();
        if (c.form.terms.size() < 2) continue;
        const bool scalar = c.rows() == 1 && c.cols() == 1 && c.form.hasOnlyScalarTerms() && c.form.terms.size() == 2;
        if (scalar) continue;
        // Needs at least two distinct variables, and the first two in set order supply the blocks.
        // The coefficients are fetched by memory, so the order of the terms does not matter.
        const std::set<Var> vars = c.varSet();
        auto it = vars.begin();
        const Memory m1 = it->memory();
        const Memory m2 = (++it)->memory();
        const trelm::MatrixPtr C1 = asMatrix(c.coefficientOfMemory(m1));
        const trelm::MatrixPtr C2 = asMatrix(c.coefficientOfMemory(m2));
        const trelm::MatrixPtr R = asMatrix(c.lo);
        if (memoryIndex(m1) == xSide)
            addBlockCoupling(c.rows(), C1, xBlockOf.at(m1), C2, zBlockOf.at(m2), R);
        else
            addBlockCoupling(c.rows(), C2, xBlockOf.at(m2), C1, zBlockOf.at(m1), R);
    }
}

// A block number of -1 means the coupling has nothing on that side, and its coefficient is then
// null.
void BipartiteModel::addBlockCoupling(std::int32_t rows, trelm::MatrixPtr A, std::int32_t i, trelm::MatrixPtr B,
                                      std::int32_t j, trelm::MatrixPtr R) {
    // A right-hand side of another height is replaced by its first entry repeated: a 1 x 1 value
    // of 5 with 3 rows becomes 5, 5, 5.
    if (R->rows != rows) R = trelm::makeConsVec(R->at(0, 0), rows);
    BlockCoupling b;
    b.xCoef = i >= 0 ? shapeCoefficient(A, xBlockSizes[static_cast<std::size_t>(i)], rows) : nullptr;
    b.xBlock = i;
    b.zCoef = j >= 0 ? shapeCoefficient(B, zBlockSizes[static_cast<std::size_t>(j)], rows) : nullptr;
    b.zBlock = j;
    b.rhs = R;
    b.rhsIsZero = R->isZero() ? 1 : 0;
    b.kind = (i >= 0 && xBlockIsZeroFunction(i)) || (j >= 0 && zBlockIsZeroFunction(j)) ? 2 : 1;
    blockCouplings.push_back(std::move(b));
    // Kept parallel to blockCouplings, one row count per coupling; computeOffsets and dualLength
    // rely on it.
    blockCouplingRows.push_back(rows);
}

void BipartiteModel::computeOffsets() {
    blockOffsets(xFunctions, xBlockSizes.size(), xBlockOffsets);
    blockOffsets(zFunctions, zBlockSizes.size(), zBlockOffsets);
    const auto ns = static_cast<std::int32_t>(scalarCouplings.size());
    // Each scalar coupling takes one dual row. Two of them followed by block couplings of 3 and 4
    // rows give the offsets 0, 1, 2, 5 and a dual length of 9.
    rowOffsets.clear();
    for (std::int32_t k = 0; k < ns; ++k) rowOffsets.push_back(k);
    std::int32_t next = ns;
    for (const std::int32_t rows : blockCouplingRows) {
        rowOffsets.push_back(next);
        next += rows;
    }
}

std::int32_t BipartiteModel::xLength() const { return sideLength(xFunctions); }
std::int32_t BipartiteModel::zLength() const { return sideLength(zFunctions); }

std::int32_t BipartiteModel::dualLength() const {
    std::int32_t m = scalarCouplingCount();
    for (const std::int32_t rows : blockCouplingRows) m += rows;
    return m;
}

namespace {

// The first function on a block: read from the numbering when it covers the
// block, else searched.
const ProximalFunction* firstFunctionOf(const std::vector<ProximalFunctionPtr>& functions,
                                        const std::vector<std::int32_t>& firstFunction, std::int32_t block) {
    if (block >= 0 && static_cast<std::size_t>(block) < firstFunction.size()) {
        const auto i = static_cast<std::size_t>(firstFunction[static_cast<std::size_t>(block)]);
        if (i < functions.size()) return functions[i].get();
    }
    return functionOfBlock(functions, block);
}

}  // namespace

bool BipartiteModel::xBlockIsZeroFunction(std::int32_t block) const {
    return isZeroFunction(firstFunctionOf(xFunctions, xBlockFunction, block));
}

bool BipartiteModel::zBlockIsZeroFunction(std::int32_t block) const {
    return isZeroFunction(firstFunctionOf(zFunctions, zBlockFunction, block));
}

// The number must lie below couplingCount(); it is not checked. With 2 scalar couplings, c = 3 is
// blockCouplings[1].
std::int32_t BipartiteModel::couplingKind(std::int32_t c) const {
    const auto ns = scalarCouplingCount();
    if (c < ns) return scalarCouplings[static_cast<std::size_t>(c)].kind;
    return blockCouplings[static_cast<std::size_t>(c - ns)].kind;
}

}  // namespace kp
