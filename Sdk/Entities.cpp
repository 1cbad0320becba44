// Entity exports: variables, parameters, dense and sparse constants, stored
// shapes and slices, name lookups and variable start values.
#include <cstring>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ExportGuard.h"
#include "Sdk/zorv.h"

namespace {


// Gives null both for a null model and for a model without a store, so each export needs one test.
// The model keeps ownership.
ModelStore* storeOf(ApiModel* model) { return model != nullptr ? model->store.get() : nullptr; }

// Writes a shape through the two optional outputs.
void exportShape(const TensorShape& shape, int32_t* ndim, int32_t* dims) { shape.exportTo(ndim, dims); }


// Shape, name and attribute mask of a variable or parameter row; each
// output may be null.
template <class Row>
int32_t getNamedEntity(ApiModel* model, ApiErrorCode (ModelStore::*read)(int32_t, Row&) const, int32_t index,
                       int32_t* ndim, int32_t* dims, const char** name, int32_t* attr) {
    // The member pointer selects readVar or readParam; the rest is shared, so Row must have the
    // fields shape, name and attr. Row and shape are both read before any output is written, so a
    // failed read leaves the outputs as they were.
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        Row row;
        if (ApiErrorCode code = (store->*read)(index, row); code != OKAY) return code;
        TensorShape shape;
        if (ApiErrorCode code = store->readShape(row.shape, shape); code != OKAY) return code;
        exportShape(shape, ndim, dims);
        // Hands out the pointer held in the row; the characters are not copied, so the caller must
        // not free or change them.
        if (name != nullptr) *name = row.name;
        if (attr != nullptr) *attr = row.attr;
        return OKAY;
    });
}

}  // namespace

extern "C" {

// A variable may be unnamed: a null name skips both name tests. A leading '$' is refused here,
// though zorv_add_param makes no such test, so "$x" gives INVALID_NAME for a variable.
ZORV_API int32_t zorv_add_var(ApiModel* model, int32_t ndim, const int32_t* dims, const char* name, int32_t attr,
                              int32_t* index) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        if (ApiErrorCode code = checkCallerShape(ndim, dims); code != OKAY) return code;
        // Every refusal comes before the shape is stored, so none leaves rows behind.
        if (name != nullptr && (name[0] == '$' || ModelStore::hasBadCharacter(name))) return INVALID_NAME;
        if (name != nullptr && store->findVar(name) >= 0) return NAME_DUPLICATED;
        // The shape goes first because the variable row stores its row number.
        const int32_t shapeRow = store->appendShape(ndim, dims);
        int32_t row = -1;
        if (ApiErrorCode code = store->appendVar(shapeRow, name, attr, &row); code != OKAY) return code;
        if (index != nullptr) *index = row;
        return OKAY;
    });
}

// Unlike a variable, a parameter must have a name, so null gives INVALID_NAME.
ZORV_API int32_t zorv_add_param(ApiModel* model, int32_t ndim, const int32_t* dims, const char* name,
                                int32_t attr, int32_t* index) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        if (ApiErrorCode code = checkCallerShape(ndim, dims); code != OKAY) return code;
        // The name checks of appendParam, made before the shape is stored.
        if (name == nullptr || ModelStore::hasBadCharacter(name)) return INVALID_NAME;
        if (store->findParam(name) >= 0) return NAME_DUPLICATED;
        const int32_t shapeRow = store->appendShape(ndim, dims);
        int32_t row = -1;
        if (ApiErrorCode code = store->appendParam(shapeRow, name, attr, &row); code != OKAY) return code;
        if (index != nullptr) *index = row;
        return OKAY;
    });
}

// Each call makes a new dense index, but equal values share one block of data rows. The shape is
// not part of the comparison: the same six values stored as (2,3) and as (6) use one block with
// two shape rows.
ZORV_API int32_t zorv_add_dense(ApiModel* model, int32_t ndim, const int32_t* dims, const double* values,
                                int32_t* index) {
    return guarded([&]() -> int32_t { return storeDense(model, ndim, dims, values, index); });
}

// The entries may come in any order but are stored by increasing index: indices 5, 2 with values
// 1.0, 3.0 read back through zorv_get_sparse as 2, 5 with 3.0, 1.0.
ZORV_API int32_t zorv_add_sparse(ApiModel* model, int32_t ndim, const int32_t* dims, int64_t nnz,
                                 const int64_t* indices, const double* values, int32_t* index) {
    return guarded([&]() -> int32_t { return storeSparse(model, ndim, dims, nnz, indices, values, index); });
}

ZORV_API int32_t zorv_get_var(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims, const char** name,
                              int32_t* attr) {
    return getNamedEntity<VarRow>(model, &ModelStore::readVar, index, ndim, dims, name, attr);
}

ZORV_API int32_t zorv_get_param(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims,
                                const char** name, int32_t* attr) {
    return getNamedEntity<ParamRow>(model, &ModelStore::readParam, index, ndim, dims, name, attr);
}

// Call it with null values to get the shape, then with room for one double per element.
ZORV_API int32_t zorv_get_dense(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims, double* values) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        DenseConstant c;
        if (ApiErrorCode code = store->readDenseConstant(index, c); code != OKAY) return code;
        exportShape(c.shape, ndim, dims);
        // An empty constant has nothing to copy, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (values != nullptr && c.count > 0) std::memcpy(values, c.values, c.count * sizeof(double));
        return OKAY;
    });
}

// Gives access to the values without a copy. Several constants can share the same rows, so writing
// through the pointer would change them all; the const must be respected. The length is not
// returned and follows from the shape that zorv_get_dense reports.
ZORV_API int32_t zorv_get_dense_ref(ApiModel* model, int32_t index, const double** values) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        DenseConstant c;
        if (ApiErrorCode code = store->readDenseConstant(index, c); code != OKAY) return code;
        if (values != nullptr) *values = c.values;
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_sparse(ApiModel* model, int32_t index, int32_t* ndim, int32_t* dims, int64_t* nnz,
                                 int64_t* indices, double* values) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        SparseRow row;
        if (ApiErrorCode code = store->readSparse(index, row); code != OKAY) return code;
        TensorShape shape;
        if (ApiErrorCode code = store->readShape(row.shape, shape); code != OKAY) return code;
        // Confirms that the whole run of entries lies in the table before any output is written;
        // the loop below relies on this and does not check each readEntry.
        if (!store->hasRun(TABLE_ENTRY, row.entries, row.nzs)) return INTERNAL_ERROR;
        exportShape(shape, ndim, dims);
        if (nnz != nullptr) *nnz = row.nzs;
        // The loop ends at once when neither array is wanted, so a call that only asks for nnz
        // costs no walk over the entries.
        for (int32_t k = 0; k < row.nzs && (indices != nullptr || values != nullptr); ++k) {
            EntryRow e;
            store->readEntry(row.entries + k, e);
            if (indices != nullptr) indices[k] = e.index;
            if (values != nullptr) values[k] = e.value;
        }
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_shape(ApiModel* model, int32_t row, int32_t* ndim, int32_t* dims) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        TensorShape shape;
        if (ApiErrorCode code = store->readShape(row, shape); code != OKAY) return code;
        exportShape(shape, ndim, dims);
        return OKAY;
    });
}

// The row is the head of a chain, and each chain row supplies one start, stop and step. A first
// call with the three arrays null gives count, the length each array needs.
ZORV_API int32_t zorv_get_slice(ApiModel* model, int32_t row, int32_t* count, int32_t* starts, int32_t* stops,
                                int32_t* steps) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        std::vector<SliceRow> chain;
        if (ApiErrorCode code = store->readSliceChain(row, chain); code != OKAY) return code;
        for (size_t k = 0; k < chain.size(); ++k) {
            if (starts != nullptr) starts[k] = chain[k].start;
            if (stops != nullptr) stops[k] = chain[k].stop;
            if (steps != nullptr) steps[k] = chain[k].step;
        }
        if (count != nullptr) *count = static_cast<int32_t>(chain.size());
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_var_by_name(ApiModel* model, const char* name, int32_t* index) {
    ModelStore* store = storeOf(model);
    if (store == nullptr) return INTERNAL_ERROR;
    // An unknown name is no error here: the call returns OKAY and the index is negative. The
    // caller has to test the index, not the return code.
    if (index != nullptr) *index = store->findVar(name);
    return OKAY;
}

ZORV_API int32_t zorv_get_param_by_name(ApiModel* model, const char* name, int32_t* index) {
    ModelStore* store = storeOf(model);
    if (store == nullptr) return INTERNAL_ERROR;
    const int32_t row = store->findParam(name);
    // Written before the result is judged, so an unknown name gives both a negative index and
    // PARAM_NOT_FOUND.
    if (index != nullptr) *index = row;
    return row < 0 ? PARAM_NOT_FOUND : OKAY;
}

// Stores the index of a dense constant as the start, not a copy of its values. The variable is
// checked first, so even removing a start fails for an invalid variable index.
ZORV_API int32_t zorv_set_variable_start(ApiModel* model, int32_t var, int32_t dense) {
    return guarded([&]() -> int32_t {
        ModelStore* store = storeOf(model);
        if (store == nullptr) return INTERNAL_ERROR;
        VarRow v;
        if (ApiErrorCode code = store->readVar(var, v); code != OKAY) return code;
        // Any negative index removes the start and is stored as -1, which zorv_get_variable_start
        // then returns.
        if (dense < 0) {
            store->setVarStart(var, -1);
            return OKAY;
        }
        DenseRow d;
        if (ApiErrorCode code = store->readDense(dense, d); code != OKAY) return code;
        TensorShape vs, ds;
        if (ApiErrorCode code = store->readShape(v.shape, vs); code != OKAY) return code;
        if (ApiErrorCode code = store->readShape(d.shape, ds); code != OKAY) return code;
        // The shapes must be equal, without the exception that constraint sides have: a constant
        // of shape () cannot start a variable of shape (3).
        if (vs != ds) return SHAPE_MISMATCHED;
        store->setVarStart(var, dense);
        return OKAY;
    });
}

ZORV_API int32_t zorv_get_variable_start(ApiModel* model, int32_t var, int32_t* dense) {
    ModelStore* store = storeOf(model);
    if (store == nullptr) return INTERNAL_ERROR;
    VarRow v;
    if (ApiErrorCode code = store->readVar(var, v); code != OKAY) return code;
    if (dense != nullptr) *dense = v.start;
    return OKAY;
}

}  // extern "C"
