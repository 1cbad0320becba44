/*
 * Reads the model's reachable entities into index-keyed maps, one per kind, and manages the tensor
 * handles that constant entries pick up later. Each reader clears its own map, lists the indices
 * of its kind, then asks a getter twice per index, first for the dimension count and then for the
 * dimensions. Variables also get a storage block whose name must differ from that of the other
 * blocks. Failures are raised as CPythonGetError with a source and position chosen by the caller.
 * Handles are raw pointers inside the entries, so they have to be freed before a map is cleared.
 */
#include "CAS/AST/reading/CModelSnapshot.h"

#include <set>
#include <string>
#include <utility>

#include "CAS/storage/SliceIndices.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kReaderSource = "Interface/PyInterface";
constexpr const char* kLookupSource = "CAS/AST/CModelHelper.h";

// Raise positions of one reader: the list call, the two getter calls.
struct ReaderLines {
    int list, first, second;
};

void check(int32_t code, int line) {
    if (code != 0) ZORV_RAISE(CPythonGetError, kReaderSource, line, "an entry of the model could not be read back");
}

// The indices of the entities of one operand kind that the problem reaches.
std::vector<int32_t> listEntities(ApiModel* model, int operandKind, int listLine) {
    // Starting at -1 means a listing call that leaves the count unwritten is caught by the check
    // below instead of passing for an empty model.
    int32_t count = -1;
    zorv_list_entities(model, operandKind, nullptr, &count, nullptr);
    if (count < 0)
        ZORV_RAISE(CPythonGetError, kReaderSource, listLine, "the entries the model reaches could not be listed");
    std::vector<int32_t> indices(static_cast<std::size_t>(count), 0);
    // The second call fills a buffer sized by the first, so the model must not change between the
    // two.
    if (count > 0) zorv_list_entities(model, operandKind, nullptr, &count, indices.data());
    return indices;
}

// Reads one entry in two calls of `get(ndim, dims)`: the dim count, then the
// dims into a buffer of that size.
template <class Get>
std::vector<int> readDims(Get&& get, const ReaderLines& lines) {
    // For a scalar, ndim is 0 and dims.data() may be null, so the second call can look like the
    // first to a getter lambda that tests d. It then asks for the name and mask again, into the
    // same variables.
    int32_t ndim = 0;
    check(get(&ndim, nullptr), lines.first);
    if (ndim < 0)
        ZORV_RAISE(CPythonGetError, kReaderSource, lines.first, "an entry of the model has a negative dimension count");
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim), 0);
    check(get(&ndim, dims.data()), lines.second);
    return std::vector<int>(dims.begin(), dims.end());
}

// A variable stored without a name reads back under the store's generated
// name, which starts with '$' (a character no caller's name may start with);
// its storage takes the default name instead.
bool callerName(const char* name) { return name != nullptr && name[0] != '\0' && name[0] != '$'; }

// Name, attribute kind and handle keep their defaults; the readers that have a name or a mask fill
// them in afterwards.
CEntity entry(int index, int kind, std::vector<int> dims) {
    CEntity e;
    e.index = index;
    e.kind = kind;
    e.dims = std::move(dims);
    return e;
}

// Frees every handle of the table; with a positive failLine, a handle that
// would not free raises once the whole table has been gone through.
void freeHandles(std::map<int, CEntity>& table, int failLine) {
    bool failed = false;
    for (auto& [index, e] : table) {
        // Only an entry with both handleMade and a non-null handle is destroyed, so whoever stores
        // a handle must set both. The compound |= does not short-circuit, so one failure does not
        // stop later handles from being freed.
        if (e.handleMade && e.handle != nullptr) failed |= zorv_destroy_tensor(e.handle) != 0;
        // Cleared even when the destroy call failed, so a later release or the destructor does not
        // try the same pointer again.
        e.handle = nullptr;
        e.handleMade = false;
    }
    if (failed && failLine > 0)
        ZORV_RAISE(CPythonGetError, kReaderSource, failLine, "a constant's scratch tensor could not be freed");
}

constexpr int kDenseReleaseLine = 294;
constexpr int kSparseReleaseLine = 324;

// Which two variables solve under one name: a caller's name that equals the
// name an unnamed variable takes ("x<index>").
std::string sharedNameReason(const std::map<int, CEntity>& vars, const std::map<int, Memory>& memories) {
    std::map<std::string, int> first;
    for (const auto& [i, m] : memories) {
        const auto [it, isNew] = first.emplace(m.name(), i);
        if (isNew) continue;
        auto who = [&vars](int k) {
            const auto v = vars.find(k);
            const bool named = v != vars.end() && !v->second.name.empty() && v->second.name[0] != '$';
            return "variable " + std::to_string(k) + (named ? " (named '" + v->second.name + "')" : " (unnamed)");
        };
        return who(it->second) + " and " + who(i) + " both solve under the name '" + m.name() +
               "' (an unnamed variable takes the name x<index>); rename the named one";
    }
    return "two variables solve under one name";
}

// The reference points into the map, so it stays valid until that entry is erased, which a new
// read of the same kind does.
CEntity& lookup(std::map<int, CEntity>& table, int index, int line) {
    auto it = table.find(index);
    if (it == table.end())
        ZORV_RAISE(
            CPythonGetError, kLookupSource, line,
            "entry " + std::to_string(index) + " is not among the entries the objective and the constraints reach");
    return it->second;
}

}  // namespace

// The handle is left out: the description is a copy and takes no part in ownership.
EntityDesc CEntity::toDesc() const {
    EntityDesc d;
    d.index = index;
    d.kind = kind;
    d.name = name;
    d.attributeKind = attributeKind;
    d.dims = dims;
    return d;
}

// Mask 16 is 1 << 4, so it gives 5; mask 48 has two bits set, matches no single bit and gives 0.
int attributeKindOfMask(int mask) {
    for (int i = 0; i < 6; ++i)
        if (mask == (1 << i)) return i + 1;
    return 0;
}

CModelSnapshot::CModelSnapshot() = default;

CModelSnapshot::CModelSnapshot(ApiModel* model) {
    // A reader that fails leaves the handles made so far to the destructor;
    // a constructor that throws does not run it, so free them here.
    try {
        readVariables(model);
        readExpressions(model);
        readParameters(model);
        readDenseConstants(model);
        readSparseConstants(model);
    } catch (...) {
        freeHandles(denseConsts, 0);
        freeHandles(sparseConsts, 0);
        throw;
    }
}

// Passes 0 as the fail line because a destructor must not throw. The pointers in auxiliary are
// dropped, not freed.
CModelSnapshot::~CModelSnapshot() {
    auxiliary.clear();
    freeHandles(sparseConsts, 0);
    freeHandles(denseConsts, 0);
}

void CModelSnapshot::readVariables(ApiModel* model) {
    varMemories.clear();
    vars.clear();
    const ReaderLines lines{234, 88, 110};
    // The names given so far, kept as the loop goes: rebuilding them for
    // every unnamed variable made reading n variables quadratic.
    std::set<std::string> taken;
    for (int32_t i : listEntities(model, ZORV_KIND_V, lines.list)) {
        const char* name = nullptr;
        int32_t mask = 0;
        std::vector<int> dims = readDims(
            [&](int32_t* nd, int32_t* d) {
                // A null d marks the first of the two calls, the one that also fetches the name
                // and the mask.
                return zorv_get_var(model, i, nd, d, d == nullptr ? &name : nullptr, d == nullptr ? &mask : nullptr);
            },
            lines);
        CEntity e = entry(i, 6, std::move(dims));
        if (name != nullptr) e.name = name;
        e.attributeKind = attributeKindOfMask(mask);
        // The entry keeps the name as read, even a generated one, while the storage block may get
        // another. The name and the count are both taken before e is moved into the map.
        const std::string storageName = callerName(name) ? e.name : freeDefaultName(i, taken);
        const int count = static_cast<int>(shapeSize(e.dims));
        vars[i] = std::move(e);
        varMemories.insert_or_assign(i, Memory(storageName, count));
        // Recorded after each variable so that a later unnamed one avoids it. A caller's name is
        // not adjusted, so it can still clash with a name handed out earlier, which the check
        // after the loop catches.
        taken.insert(storageName);
    }
    if (!hasUniqueVariableNames()) ZORV_RAISE(CPythonGetError, kReaderSource, 252, sharedNameReason(vars, varMemories));
}

void CModelSnapshot::readExpressions(ApiModel* model) {
    exprs.clear();
    const ReaderLines lines{262, 121, 127};
    for (int32_t i : listEntities(model, ZORV_KIND_E, lines.list)) {
        std::vector<int> dims = readDims(
            [&](int32_t* nd, int32_t* d) {
                // Only the dimensions are requested; the other outputs are passed as null.
                return zorv_get_expr(model, i, nullptr, nd, d, nullptr, nullptr, nullptr, nullptr);
            },
            lines);
        exprs[i] = entry(i, 7, std::move(dims));
    }
}

// Parameters get no storage block, and their names are not checked for duplicates.
void CModelSnapshot::readParameters(ApiModel* model) {
    params.clear();
    const ReaderLines lines{279, 138, 142};
    for (int32_t i : listEntities(model, ZORV_KIND_P, lines.list)) {
        const char* name = nullptr;
        int32_t mask = 0;
        std::vector<int> dims = readDims(
            [&](int32_t* nd, int32_t* d) {
                return zorv_get_param(model, i, nd, d, d == nullptr ? &name : nullptr, d == nullptr ? &mask : nullptr);
            },
            lines);
        CEntity e = entry(i, 5, std::move(dims));
        if (name != nullptr) e.name = name;
        e.attributeKind = attributeKindOfMask(mask);
        params[i] = std::move(e);
    }
}

void CModelSnapshot::readDenseConstants(ApiModel* model) {
    // Must come before the clear, which would drop the raw handles without destroying them. It
    // raises if a handle does not free, and the map is then left uncleared.
    releaseDenseTensors();
    denseConsts.clear();
    const ReaderLines lines{308, 154, 158};
    for (int32_t i : listEntities(model, ZORV_KIND_D, lines.list)) {
        std::vector<int> dims = readDims(
            [&](int32_t* nd, int32_t* d) { return zorv_get_dense(model, i, nd, d, nullptr); }, lines);
        denseConsts[i] = entry(i, 4, std::move(dims));
    }
}

void CModelSnapshot::readSparseConstants(ApiModel* model) {
    // Same order as for the dense constants: free the handles first, then drop the entries.
    releaseSparseTensors();
    sparseConsts.clear();
    const ReaderLines lines{338, 169, 174};
    for (int32_t i : listEntities(model, ZORV_KIND_S, lines.list)) {
        std::vector<int> dims = readDims(
            [&](int32_t* nd, int32_t* d) { return zorv_get_sparse(model, i, nd, d, nullptr, nullptr, nullptr); },
            lines);
        sparseConsts[i] = entry(i, 3, std::move(dims));
    }
}

std::string CModelSnapshot::defaultVariableName(int index) const {
    std::set<std::string> taken;
    for (const auto& [i, m] : varMemories) taken.insert(m.name());
    return freeDefaultName(index, taken);
}

// With "x3" and "xx3" taken, index 3 gets "xxx3". The loop ends because the set is finite and each
// candidate is longer than the last.
std::string CModelSnapshot::freeDefaultName(int index, const std::set<std::string>& taken) {
    std::string prefix = "x";
    for (;;) {
        std::string candidate = prefix + std::to_string(index);
        if (taken.count(candidate) == 0) return candidate;
        prefix += "x";
    }
}

bool CModelSnapshot::hasUniqueVariableNames() const {
    std::set<std::string> seen;
    for (const auto& [i, m] : varMemories)
        if (!seen.insert(m.name()).second) return false;
    return true;
}

// The last argument of these accessors is the position reported when the index is absent.
CEntity& CModelSnapshot::varAt(int index) { return lookup(vars, index, 206); }
CEntity& CModelSnapshot::exprAt(int index) { return lookup(exprs, index, 213); }
CEntity& CModelSnapshot::denseAt(int index) { return lookup(denseConsts, index, 227); }
CEntity& CModelSnapshot::sparseAt(int index) { return lookup(sparseConsts, index, 241); }

// The entries stay in the map with their handles reset, so a handle can be made again on a later
// use.
void CModelSnapshot::releaseDenseTensors() { freeHandles(denseConsts, kDenseReleaseLine); }
void CModelSnapshot::releaseSparseTensors() { freeHandles(sparseConsts, kSparseReleaseLine); }

}  // namespace kp
