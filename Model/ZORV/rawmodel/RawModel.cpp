/*
 * Builds a model from objective pieces and constraints, prints it as text and keeps a block number
 * per storage. Both constraint overloads end in the moving one, which stores a form as it is
 * unless a term has factors on both sides of its variable. Such a term is split through an
 * auxiliary variable, whose defining equality goes back through the same entry point and so lands
 * in the list first.
 */
#include "Model/ZORV/rawmodel/RawModel.h"

#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "CAS/IdAble.h"

namespace kp {

namespace {

constexpr unsigned kAuxVarTypeCode = 7;

// A NaN constant still has to be written, so "is zero" is the exact test.
bool constantIsWritten(double c) { return !(c == 0.0); }

bool hasSandwichTerm(const Linear& form) {
    for (const LinTerm& t : form.terms) {
        if (t.kind() == 3) return true;
    }
    return false;
}

// The separator goes before each item but the first, so an empty list writes nothing; dump relies
// on this when the objective is a constant alone.
template <class List, class WriteOne>
void writeJoined(std::ostream& os, const List& list, WriteOne&& writeOne) {
    bool first = true;
    for (const auto& item : list) {
        if (!first) os << ",\n";
        first = false;
        writeOne(item);
    }
}

}  // namespace

RawModel::RawModel() = default;
RawModel::RawModel(const RawModel& other) = default;
RawModel& RawModel::operator=(const RawModel& other) = default;
RawModel::RawModel(RawModel&& other) = default;
RawModel& RawModel::operator=(RawModel&& other) = default;

RawModel::~RawModel() {
    // Released in the reverse order of their roles: what presolve fixed, the
    // index, the constraints, then the shared pieces.
    fixedValues.clear();
    memoryIndices.clear();
    constraints.clear();
    pieces.clear();
}

// ---- text form ----

std::ostream& RawModel::dump(std::ostream& os, const DumpOptions* mode) const {
    const bool writeConstant = constantIsWritten(constant);
    const bool objective = !pieces.empty() || writeConstant;
    if (objective) {
        os << (isMaximize() != 0 ? "MAX:\n" : "MIN:\n") << "sum(\n";
        writeJoined(os, pieces, [&](const ProximalFunctionPtr& p) { p->dump(os, mode); });
        if (writeConstant) {
            if (!pieces.empty()) os << ",\n";
            os << ' ' << constant;
        }
        os << "\n);\n";
    }
    if (!constraints.empty()) {
        os << "S.T.:\n";
        writeJoined(os, constraints, [&](const Constraint& c) { c.dump(os, mode); });
        os << ";\n";
    }
    return os;
}

// ---- building ----

// coef * L * x * R == (coef * L * x) * R == y * R with y a new variable tied
// to coef * L * x by its own equality.
void RawModel::splitSandwich(LinTerm& t, int id) {
    // The right factor is taken out before the term is copied, so the auxiliary form holds coef *
    // L * x only and is not split again when its equality is added.
    ValuePtr right = std::move(t.right);
    const int rightOp = t.rightOp;
    t.right = nullptr;
    t.rightOp = kTermMatrixProduct;
    std::vector<LinTerm> inner;
    inner.push_back(t);
    Var y = addAuxVar(Linear(std::move(inner)), id);
    t.coef = 1.0;
    t.left = nullptr;
    t.leftOp = kTermMatrixProduct;
    t.var = std::move(y);
    t.right = std::move(right);
    t.rightOp = rightOp;
}

bool RawModel::addConstraint(const Constraint& c) { return addConstraint(Constraint(c)); }

bool RawModel::addConstraint(Constraint&& c) {
    if (!hasSandwichTerm(c.form)) {
        constraints.push_back(std::move(c));
        return true;
    }
    // Work on a local object: each split appends to the constraint list, which may reallocate
    // while the terms are being walked.
    Constraint rewritten(std::move(c));
    for (LinTerm& t : rewritten.form.terms) {
        if (t.kind() == 3) splitSandwich(t, static_cast<int>(valueIdCounter + 1));
    }
    constraints.push_back(std::move(rewritten));
    return true;
}

bool RawModel::addConstraints(const std::vector<Constraint>& list) {
    for (const Constraint& c : list) {
        if (!addConstraint(c)) return false;
    }
    return true;
}

Var RawModel::addAuxVar(Linear&& form, int id) {
    // Read the shape before y joins the form, since y takes it over.
    const MatrixShape shape(form.rows(), form.cols());
    // The type code fills the low ten bits and the id sits above them: id 3 gives 3 * 1024 + 7 =
    // 3079.
    const valueKey key = (static_cast<valueKey>(static_cast<std::int64_t>(id)) << 10) | kAuxVarTypeCode;
    Var y(key, "new_var" + std::to_string(id), shape);
    form.addVarTerm(-1.0, y);
    addConstraint(makeEqualityConstraint(form, 0.0));
    return y;
}

bool RawModel::addObjective(ProximalFunctionPtr piece) {
    // Refusing null here lets dump call through each piece unchecked.
    if (piece == nullptr) return false;
    pieces.push_back(std::move(piece));
    return true;
}

bool RawModel::addBasicPFun(const BasicPFun& f) { return addObjective(makeSharedBasicPFun(f)); }

// ---- variable index ----

int RawModel::memoryIndex(const Memory& m) const {
    const auto it = memoryIndices.find(m);
    // A result of -1 is ambiguous: the storage may have no entry, or an entry that holds -1.
    return it == memoryIndices.end() ? -1 : it->second;
}

int RawModel::varIndex(const Var& v) const { return memoryIndex(v.memory()); }

// Inserts the storage if it is new, else overwrites its number.
void RawModel::setVarIndex(const Memory& m, int value) { memoryIndices[m] = value; }

}  // namespace kp
