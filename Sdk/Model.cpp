// The model handle: creation, copy, destruction, the reachability walk and
// the model life-cycle exports.
#include <cstdio>
#include <cstring>
#include <new>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

// The pool works on the data and entry tables of this very store, so the store has to exist first
// and the two are replaced together.
void createModelStore(ApiModel* model) {
    model->store = std::make_unique<ModelStore>();
    model->pool = std::make_unique<ConstantPool>(model->store->table(TABLE_DATA), model->store->table(TABLE_ENTRY));
}

void copyModelStore(ApiModel* target, const ApiModel* source) {
    if (!source->store) {
        target->store.reset();
        target->pool.reset();
        return;
    }
    target->store = std::make_unique<ModelStore>(*source->store);
    // The tables are taken from the new store and handed to the copied pool; with the source's
    // pointers the copy would stay tied to the other model's rows. A source without a pool gets a
    // fresh one over the copied tables.
    Vaskel::DB::Table* data = target->store->table(TABLE_DATA);
    Vaskel::DB::Table* entry = target->store->table(TABLE_ENTRY);
    if (source->pool)
        target->pool = std::make_unique<ConstantPool>(*source->pool, data, entry);
    else
        target->pool = std::make_unique<ConstantPool>(data, entry);
}

std::unique_ptr<ApiModel> createModel() {
    auto model = std::make_unique<ApiModel>();
    createModelStore(model.get());
    initOptionValues(model.get());
    return model;
}

// The cached solution (varSlot and the solution slots) is not carried over; everything that
// defines the model is.
std::unique_ptr<ApiModel> copyModel(const ApiModel* source) {
    auto model = std::make_unique<ApiModel>();
    copyModelStore(model.get(), source);
    model->constraints = source->constraints;
    model->objective = source->objective;
    model->sense = source->sense;
    model->intOptionValues = source->intOptionValues;
    model->doubleOptionValues = source->doubleOptionValues;
    model->name = source->name;
    model->logPath = source->logPath;
    return model;
}

void clearSolution(ApiModel* model) {
    model->varSlot.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back.
    model->varSlot.shrink_to_fit();
    model->solution.slots.reset();
}

bool isMinimise(const ApiModel* model) { return model->sense == 1; }

void setSenseFromFile(ApiModel* model, int32_t minimise) {
    // Must be compared before the sense is overwritten. Cached values belong to the old direction
    // and are dropped only when it changes: with sense 1, any nonzero minimise keeps them.
    if ((minimise != 0) != isMinimise(model)) clearSolution(model);
    model->sense = minimise != 0 ? 1 : -1;
}

ApiErrorCode setNameFromFile(ApiModel* model, const char* name) {
    // The old name goes first, so a rejected name leaves the model unnamed instead of keeping the
    // previous one.
    model->name.reset();
    if (name == nullptr) return OKAY;
    if (ModelStore::hasBadCharacter(name)) return INVALID_NAME;
    model->name = std::string(name);
    return OKAY;
}

// Source position reported by the walk's consistency check.
constexpr int kWalkCheckLine = 1125;

// Gives one byte per row of the kind's table, 1 for rows that the objective or a constraint uses
// directly or through nested expressions. The result is empty for a kind out of range or a model
// without a store.
std::vector<uint8_t> markReachable(const ApiModel* model, int32_t kind) {
    if (!model->store || kind < 0 || kind >= kOperandKindCount) return {};
    const ModelStore& store = *model->store;
    // Indexed by operand kind, so the order of the entries must follow the kind constants.
    static const ModelTable kTables[kOperandKindCount] = {TABLE_SLICE, TABLE_SHAPE, TABLE_SPARSE, TABLE_DENSE,
                                                          TABLE_PARAM, TABLE_VAR,   TABLE_EXPR};
    const int32_t count = store.rowCount(kTables[kind]);
    std::vector<uint8_t> marks(static_cast<size_t>(count), 0);
    auto mark = [&](int32_t ref) {
        // A reference outside the table is ignored, so a damaged row cannot cause a write past the
        // marks.
        if (ref >= 0 && ref < count) marks[static_cast<size_t>(ref)] = 1;
    };
    // Each expression is walked once: marking is idempotent, so the marks
    // equal those of a walk along every path, without its cost on shared
    // subexpressions.
    std::vector<uint8_t> walked(static_cast<size_t>(store.rowCount(TABLE_EXPR)), 0);
    // An explicit stack replaces recursion, so the depth of an expression is not limited by the
    // call stack.
    std::vector<int32_t> pending;
    auto walk = [&](int32_t root) {
        pending.push_back(root);
        while (!pending.empty()) {
            const int32_t e = pending.back();
            pending.pop_back();
            if (e >= 0 && e < static_cast<int32_t>(walked.size())) {
                // An expression that uses the same child twice pushes it twice, and the second pop
                // ends here. The check also ends the walk should expressions refer back to each
                // other.
                if (walked[static_cast<size_t>(e)]) continue;
                walked[static_cast<size_t>(e)] = 1;
            }
            // Marked before the row is read, so an expression in range counts as reachable even if
            // its row or operands turn out unreadable.
            if (kind == KIND_E) mark(e);
            ExprRow row;
            std::vector<OperandRow> operands;
            ApiErrorCode code = store.readExpr(e, row);
            if (code == OKAY) code = store.readOperands(row, operands);
            if (code != OKAY) {
                std::fprintf(stderr, "Error %d at %s:%d\n", static_cast<int>(code), "Sdk/Model", kWalkCheckLine);
                // Only the operands of this expression are lost; whatever is still on the stack is
                // walked as usual.
                continue;
            }
            for (const OperandRow& op : operands) {
                if (op.kind == kind) mark(op.ref);
                if (op.kind == KIND_E) pending.push_back(op.ref);
            }
        }
    };
    // A negative objective means there is none to walk; the constraints are still followed.
    if (model->objective >= 0) walk(model->objective);
    for (const ApiConstraint& c : model->constraints) {
        for (const auto& [ref, k] : {std::pair{c.lhsRef, c.lhsKind}, std::pair{c.rhsRef, c.rhsKind}}) {
            if (k == kind) mark(ref);
            if (k == KIND_E) walk(ref);
        }
    }
    return marks;
}

// ------------------------------------------------------------------ exports --

extern "C" {

ZORV_API int32_t zorv_create(ApiModel** out, const char* name, const char* path, const char* logPath) {
    if (out == nullptr) return INTERNAL_ERROR;
    try {
        // The handle reaches the caller before the file is read, so after a failed read or a
        // rejected name there is still a model in *out to pass to zorv_destroy.
        ApiModel* model = createModel().release();
        *out = model;
        if (path != nullptr) {
            const int32_t code = zorv_model_read(model, path);
            if (code != OKAY) return code;
        }
        if (logPath != nullptr) model->logPath = std::string(logPath);
        // Applied after the read, so a name given here replaces one set while reading the file.
        if (name != nullptr) {
            model->name.reset();
            if (ModelStore::hasBadCharacter(name)) return INVALID_NAME;
            model->name = std::string(name);
        }
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API ApiModel* zorv_copy(ApiModel* model) {
    if (model == nullptr) return nullptr;
    try {
        return copyModel(model).release();
    } catch (...) {
        return nullptr;
    }
}

ZORV_API void zorv_destroy(ApiModel* model) { delete model; }

ZORV_API const char* zorv_get_model_name(ApiModel* model) {
    if (model == nullptr || !model->name) return nullptr;
    // Points into the model's own string: the caller must not free it, and it ends with the model
    // or a change of name.
    return model->name->c_str();
}

ZORV_API int32_t zorv_print(ApiModel* model, const char* table, int32_t start, int32_t count) {
    if (model == nullptr || !model->store) return 0;
    if (start < 0) start = 0;
    const ModelStore& store = *model->store;
    const int32_t tables = static_cast<int32_t>(store.db().tableCount());
    if (table == nullptr) return tables;
    for (int32_t i = 0; i < tables; ++i) {
        const Vaskel::DB::Table* t = store.db().table(static_cast<size_t>(i));
        if (std::strcmp(t->name(), table) != 0) continue;
        const int64_t n = t->rowCount();
        // No row to print: the result is 0 or negative, so 5 rows and a start of 7 give -2.
        if (start >= n) return static_cast<int32_t>(n - start);
        std::fprintf(stderr, "%s\n", t->name());
        std::fprintf(stderr, "-----------------------------\n");
        // count is measured from start: start 2 and count 3 print rows 2, 3 and 4 if they exist,
        // and a count of 0 prints the heading alone.
        for (int64_t r = start; r < n && r - start < count; ++r) {
            std::fprintf(stderr, "  %d:", static_cast<int>(r));
            std::fprintf(stderr, " %s\n", t->formatRow(t->row(r)).get());
        }
    }
    return tables;
}

}  // extern "C"
