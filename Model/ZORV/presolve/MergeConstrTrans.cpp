#include "Model/ZORV/presolve/MergeConstrTrans.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/linear/ConstraintStack.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"

namespace kp {

bool varSetLess(const std::set<Var>& a, const std::set<Var>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

namespace {

// ---- stacking constraints ----

struct GroupKey {
    int kind = 0;
    std::set<Var> vars;
    int cols = 0;
};

// -1, 0 or 1 as a orders before, with or after b by varSetLess, in one pass
// over the two sets.
int compareVarSets(const std::set<Var>& a, const std::set<Var>& b) {
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (*ia < *ib) return -1;
        if (*ib < *ia) return 1;
    }
    if (ia == a.end()) return ib == b.end() ? 0 : -1;
    return 1;
}

struct GroupKeyLess {
    bool operator()(const GroupKey& a, const GroupKey& b) const {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (const int c = compareVarSets(a.vars, b.vars); c != 0) return c < 0;
        return a.cols < b.cols;
    }
};

GroupKey groupKeyOf(const Constraint& c) { return GroupKey{c.sense(), c.varSet(), c.cols()}; }

// A hash that equal group keys share: the sense, the columns and the
// distinct hashes of the terms' variables (variables equal in the order hash
// equal, so a key's set and its term list give the same distinct hashes).
std::uint64_t groupHash(const Constraint& c, std::vector<std::uint64_t>& scratch) {
    scratch.clear();
    for (const LinTerm& t : c.form.terms) scratch.push_back(hashVar(t.var));
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    std::uint64_t h = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.sense()));
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.cols())) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
    for (const std::uint64_t v : scratch) h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h;
}

// No two constraints share a group hash, so no two share a group.
bool groupHashesDistinct(const ConstraintList& list) {
    std::vector<std::uint64_t> hashes, scratch;
    hashes.reserve(list.size());
    for (const Constraint& c : list) hashes.push_back(groupHash(c, scratch));
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
}

// Positions in the constraint list per key, each group in list order.
using ConstraintGroups = std::map<GroupKey, std::vector<std::size_t>, GroupKeyLess>;

ConstraintGroups groupConstraints(const ConstraintList& list) {
    ConstraintGroups groups;
    for (std::size_t i = 0; i < list.size(); ++i) groups[groupKeyOf(list[i])].push_back(i);
    return groups;
}

// The group's constraints moved out of the list, stacked when several.
Constraint takeGroup(ConstraintList& list, const std::vector<std::size_t>& group) {
    if (group.size() == 1) return std::move(list[group.front()]);
    ConstraintList members;
    members.reserve(group.size());
    for (std::size_t i : group) members.push_back(std::move(list[i]));
    return stackConstraints(std::move(members));
}

// ---- joining terms per block ----

// Plain products on one-column views: the shape mergeTermsByMemory can join.
bool hasColumnPlainTerms(const Constraint& c) {
    return std::all_of(c.form.terms.begin(), c.form.terms.end(),
                       [](const LinTerm& t) { return !t.hasVar() || (t.isPlainProduct() && t.varCols() == 1); });
}

bool sharesBlock(const Constraint& c) {
    std::set<Memory> seen;
    for (const Var& v : c.varSet())
        if (!seen.insert(v.memory()).second) return true;
    return false;
}

bool hasTermsToJoin(const Constraint& c) { return sharesBlock(c) && hasColumnPlainTerms(c); }

}  // namespace

bool MergeMultiConstrTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    // Rows split by kind stand for scalar rows that share a key.
    if (m.rowsAwaitingMerge) return true;
    if (groupHashesDistinct(m.constraints)) return false;
    std::set<GroupKey, GroupKeyLess> seen;
    for (const Constraint& c : m.constraints) {
        pollPresolveDeadline();
        if (!seen.insert(groupKeyOf(c)).second) return true;
    }
    return false;
}

int MergeMultiConstrTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    const ConstraintGroups groups = groupConstraints(m.constraints);
    ConstraintList merged;
    merged.reserve(groups.size());
    for (const auto& [key, group] : groups) {
        pollPresolveDeadline();
        merged.push_back(takeGroup(m.constraints, group));
    }
    m.constraints = std::move(merged);
    m.rowsAwaitingMerge = false;
    m.updateVarIndex();
    return 0;
}

bool MergeOneConstrTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    return std::any_of(m.constraints.begin(), m.constraints.end(), hasTermsToJoin);
}

int MergeOneConstrTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    for (Constraint& c : m.constraints) {
        pollPresolveDeadline();
        if (hasTermsToJoin(c)) c.form.mergeTermsByMemory();
    }
    return 0;
}

std::shared_ptr<ModelTransfer> makeMergeMultiConstrTrans() { return std::make_shared<MergeMultiConstrTrans>(); }
std::shared_ptr<ModelTransfer> makeMergeOneConstrTrans() { return std::make_shared<MergeOneConstrTrans>(); }

}  // namespace kp
