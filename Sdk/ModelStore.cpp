/*
 * Keeps a model's shapes, slices, constants, parameters, variables and expressions as rows of
 * in-memory tables that refer to each other by row number. The append methods write a row and hand
 * back its number, the readers turn a number back into a plain struct or an error code, and the
 * edit methods overwrite single columns in place. Lists such as dimensions, slice chains, dense
 * values and operands are runs of consecutive rows, so the owner stores just the first row and,
 * where needed, a count. The rows of one run must therefore be appended back to back, and before
 * the row that refers to them, since its append call takes their first row number.
 */
#include "Sdk/ModelStore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using DB = Vaskel::DB;
using Column = DB::Column;

// Column positions of the tables.
enum : size_t { SLICE_START = 0, SLICE_STOP = 1, SLICE_STEP = 2, SLICE_HASNEXT = 3 };
enum : size_t { ENTRY_IND = 0, ENTRY_VAL = 1 };
enum : size_t { SPARSE_SHAPE = 0, SPARSE_NZS = 1, SPARSE_ENTRIES = 2 };
enum : size_t { DENSE_SHAPE = 0, DENSE_DATA = 1 };
// Param and var rows share these first three columns, which is why both use the NAMED_ positions;
// VAR_START exists in the var table alone.
enum : size_t { NAMED_SHAPE = 0, NAMED_NAME = 1, NAMED_ATTR = 2, VAR_START = 3 };
// The kind is stored before the reference, while appendOperand and setOperand take the reference
// first.
enum : size_t { OPERAND_TYPE = 0, OPERAND_REF = 1 };
enum : size_t { EXPR_SHAPE = 0, EXPR_FEATURE = 1, EXPR_OPR = 2, EXPR_NARGS = 3, EXPR_ARGS = 4, EXPR_UDFCTX = 5 };

// T has to match the type the column was declared with in the constructor, for instance int64_t
// for ENTRY_IND and double for ENTRY_VAL. Nothing here checks it, and a wrong T would read the
// wrong number of bytes.
template <class T>
T get(const DB::Table* t, const uint8_t* row, size_t col) {
    return DB::readField<T>(row, t->column(col).offset);
}

template <class T>
void put(DB::Table* t, uint8_t* row, size_t col, T v) {
    DB::writeField<T>(row, t->column(col).offset, v);
}

}  // namespace

// The order of the createTable calls matters, because bindTables maps the i-th table to the
// ModelTable value i. A new table must take the same position here as in that enum, and the column
// order must match the position enums above.
ModelStore::ModelStore() {
    auto* shape = db_.createTable({Column(DB::Int32)}, "shape");
    db_.createTable({Column(DB::Int32), Column(DB::Int32), Column(DB::Int32), Column(DB::Int32)}, "slice");
    auto* entry = db_.createTable({Column(DB::Int64), Column(DB::Double)}, "entry");
    db_.createTable({Column::reference(shape), Column(DB::Int32), Column::reference(entry)}, "sparse");
    auto* data = db_.createTable({Column(DB::Double)}, "data");
    db_.createTable({Column::reference(shape), Column::reference(data)}, "dense");
    auto* param =
        db_.createTable({Column::reference(shape), Column(DB::Text), Column::intWithDefault(0)}, "param");
    auto* var = db_.createTable(
        {Column::reference(shape), Column(DB::Text), Column::intWithDefault(0), Column::intWithDefault(-1)},
        "var");
    auto* operand = db_.createTable({Column(DB::Int32), Column(DB::Int32)}, "operand");
    db_.createTable({Column::reference(shape), Column(DB::Int32), Column(DB::Int32), Column(DB::Int32),
                     Column::reference(operand), Column(DB::Blob)},
                    "expr");
    // This is the first index added to each of the two tables, so the copy constructor can find it
    // again as index 0.
    paramNames_ = param->addIndex(static_cast<int32_t>(NAMED_NAME));
    varNames_ = var->addIndex(static_cast<int32_t>(NAMED_NAME));
    bindTables();
}

// Copies the tables, then looks up every cached pointer again in this store's own db_. Pointers
// taken over from the other store would make appends and name lookups here act on that store's
// tables.
ModelStore::ModelStore(const ModelStore& other) : db_(other.db_) {
    bindTables();
    paramNames_ = static_cast<DB::HashSD*>(tables_[TABLE_PARAM]->index(0));
    varNames_ = static_cast<DB::HashSD*>(tables_[TABLE_VAR]->index(0));
}

void ModelStore::bindTables() {
    for (int i = 0; i < kModelTableCount; ++i) tables_[i] = db_.table(static_cast<size_t>(i));
}

// Picks the error for a row number out of range. Shape, entry, data and operand rows have no code
// of their own and fall to INTERNAL_ERROR.
ApiErrorCode ModelStore::notFoundCode(ModelTable t) {
    switch (t) {
        case TABLE_SLICE: return RANGE_NOT_FOUND;
        case TABLE_SPARSE: return SPARSE_NOT_FOUND;
        case TABLE_DENSE: return DENSE_NOT_FOUND;
        case TABLE_PARAM: return PARAM_NOT_FOUND;
        case TABLE_VAR: return VAR_NOT_FOUND;
        case TABLE_EXPR: return EXPR_NOT_FOUND;
        default: return INTERNAL_ERROR;
    }
}

bool ModelStore::hasBadCharacter(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        // The cast keeps bytes above 127 from turning negative where char is signed; the cctype
        // functions are undefined for negative values other than EOF.
        const int c = static_cast<unsigned char>(*p);
        if (std::iscntrl(c) || std::isspace(c)) return true;
    }
    return false;
}

// ------------------------------------------------------------------ appends --

int32_t ModelStore::appendShape(int32_t ndim, const int32_t* dims) {
    // A shape is a header row holding ndim followed by one row per dimension. A 2 x 3 shape takes
    // three rows, 2, 2, 3, and the header's row number is returned as the reference.
    DB::Table* t = tables_[TABLE_SHAPE];
    uint8_t* row;
    const int32_t first = t->append(&row);
    put<int32_t>(t, row, 0, ndim);
    t->commit(0);
    for (int32_t k = 0; k < ndim; ++k) {
        t->append(&row);
        put<int32_t>(t, row, 0, dims[k]);
        t->commit(0);
    }
    return first;
}

// A nonzero hasNext says that the chain goes on in the very next row, so the slices of one chain
// have to be appended in order with no other slice between them.
int32_t ModelStore::appendSlice(int32_t start, int32_t stop, int32_t step, int32_t hasNext) {
    DB::Table* t = tables_[TABLE_SLICE];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, SLICE_START, start);
    put<int32_t>(t, row, SLICE_STOP, stop);
    put<int32_t>(t, row, SLICE_STEP, step);
    put<int32_t>(t, row, SLICE_HASNEXT, hasNext);
    t->commit(0);
    return r;
}

// A negative index is refused before the append, so a failed call leaves the table as it was.
// rowOut may be null when the caller has no use for the row number.
ApiErrorCode ModelStore::appendEntry(int64_t index, double value, int32_t* rowOut) {
    if (index < 0) return INVALID_IDX;
    DB::Table* t = tables_[TABLE_ENTRY];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int64_t>(t, row, ENTRY_IND, index);
    put<double>(t, row, ENTRY_VAL, value);
    t->commit(0);
    if (rowOut != nullptr) *rowOut = r;
    return OKAY;
}

// The references are stored as given. readSparse later checks the sparse row itself but not the
// entry run it points to, so nzs and firstEntry have to be right here.
int32_t ModelStore::appendSparse(int32_t shapeRow, int32_t nzs, int32_t firstEntry) {
    DB::Table* t = tables_[TABLE_SPARSE];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, SPARSE_SHAPE, shapeRow);
    put<int32_t>(t, row, SPARSE_NZS, nzs);
    put<int32_t>(t, row, SPARSE_ENTRIES, firstEntry);
    t->commit(0);
    return r;
}

int32_t ModelStore::appendData(double value) {
    DB::Table* t = tables_[TABLE_DATA];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<double>(t, row, 0, value);
    t->commit(0);
    return r;
}

int32_t ModelStore::appendDense(int32_t shapeRow, int32_t firstData) {
    DB::Table* t = tables_[TABLE_DENSE];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, DENSE_SHAPE, shapeRow);
    put<int32_t>(t, row, DENSE_DATA, firstData);
    t->commit(0);
    return r;
}

// Null, empty and malformed names give INVALID_NAME, and a name already in the index gives
// NAME_DUPLICATED. Both checks come before the append, so a refused parameter leaves no
// half-filled row.
ApiErrorCode ModelStore::appendParam(int32_t shapeRow, const char* name, int32_t attr, int32_t* rowOut) {
    if (name == nullptr || name[0] == '\0' || hasBadCharacter(name)) return INVALID_NAME;
    if (paramNames_->find(name) >= 0) return NAME_DUPLICATED;
    DB::Table* t = tables_[TABLE_PARAM];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, NAMED_SHAPE, shapeRow);
    put<const char*>(t, row, NAMED_NAME, name);
    put<int32_t>(t, row, NAMED_ATTR, attr);
    // The row holds only a char pointer at this point. The commit flags ask for the text to be
    // copied and the name to be indexed, which the duplicate check of later calls depends on.
    t->commit(DB::CommitCopyText | DB::CommitIndex);
    if (rowOut != nullptr) *rowOut = r;
    return OKAY;
}

ApiErrorCode ModelStore::appendVar(int32_t shapeRow, const char* name, int32_t attr, int32_t* rowOut) {
    DB::Table* t = tables_[TABLE_VAR];
    // Declared outside the if because name points into its buffer until the commit below has
    // copied the text.
    std::string generated;
    if (name == nullptr) {
        char text[32];
        // The suffix is the number the new row will get: with three variables stored, the fourth
        // is named "$v3". The generated name still passes through the duplicate check.
        std::snprintf(text, sizeof text, "$v%zu", static_cast<size_t>(t->rowCount()));
        generated = text;
        name = generated.c_str();
    }
    if (name[0] == '\0') return INVALID_NAME;
    if (varNames_->find(name) >= 0) return NAME_DUPLICATED;
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, NAMED_SHAPE, shapeRow);
    put<const char*>(t, row, NAMED_NAME, name);
    put<int32_t>(t, row, NAMED_ATTR, attr);
    // VAR_START is not written here; it is left to the column's declared default of -1 until
    // setVarStart fills it in.
    t->commit(DB::CommitCopyText | DB::CommitIndex);
    if (rowOut != nullptr) *rowOut = r;
    return OKAY;
}

int32_t ModelStore::appendOperand(int32_t ref, int32_t kind) {
    DB::Table* t = tables_[TABLE_OPERAND];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, OPERAND_TYPE, kind);
    put<int32_t>(t, row, OPERAND_REF, ref);
    t->commit(0);
    return r;
}

int32_t ModelStore::appendExpr(int32_t shapeRow, int32_t feature, int32_t opr, int32_t nargs,
                               int32_t firstOperand) {
    DB::Table* t = tables_[TABLE_EXPR];
    uint8_t* row;
    const int32_t r = t->append(&row);
    put<int32_t>(t, row, EXPR_SHAPE, shapeRow);
    put<int32_t>(t, row, EXPR_FEATURE, feature);
    put<int32_t>(t, row, EXPR_OPR, opr);
    put<int32_t>(t, row, EXPR_NARGS, nargs);
    put<int32_t>(t, row, EXPR_ARGS, firstOperand);
    // No context is attached at creation; setExprUdfctx stores one later.
    put<void*>(t, row, EXPR_UDFCTX, nullptr);
    t->commit(0);
    return r;
}

// ------------------------------------------------------------------ readers --

const uint8_t* ModelStore::rowOf(ModelTable t, int32_t i, ApiErrorCode* code) const {
    // Shared range check of the readers. The code is written on failure only, so callers start it
    // at OKAY and return it when the row is null.
    const DB::Table* table = tables_[t];
    if (i < 0 || i >= table->rowCount()) {
        if (code != nullptr) *code = notFoundCode(t);
        return nullptr;
    }
    return table->row(i);
}

bool ModelStore::hasRun(ModelTable t, int32_t first, int64_t count) const {
    if (first < 0 || count < 0) return false;
    // The sum is taken in 64 bits, since a first row near the int32_t limit plus the count could
    // overflow. An empty run may start right at the end: with 5 rows, first 5 and count 0 is
    // accepted, while first 5 and count 1 is not.
    return static_cast<int64_t>(first) + count <= tables_[t]->rowCount();
}

ApiErrorCode ModelStore::readShape(int32_t shapeRow, TensorShape& out) const {
    const DB::Table* t = tables_[TABLE_SHAPE];
    if (shapeRow < 0 || shapeRow >= t->rowCount()) return INTERNAL_ERROR;
    const int32_t ndim = get<int32_t>(t, t->row(shapeRow), 0);
    // The header is not proof that the dimensions exist, so the run behind it is checked before
    // the vector is sized from ndim. A zero-dimensional shape in the last row passes, because its
    // run is empty.
    if (ndim < 0 || !hasRun(TABLE_SHAPE, shapeRow + 1, ndim) ) return INTERNAL_ERROR;
    std::vector<int32_t> dims(static_cast<size_t>(ndim));
    for (int32_t k = 0; k < ndim; ++k) dims[static_cast<size_t>(k)] = get<int32_t>(t, t->row(shapeRow + 1 + k), 0);
    out = TensorShape(ndim, dims.data());
    return OKAY;
}

// KIND_A refers to a shape row directly, while the table kinds take two steps: find the entity
// row, then follow its shape reference. KIND_R carries no shape here and is refused without the
// message that unknown kinds print. A bad entity row yields that table's own not-found code.
ApiErrorCode ModelStore::operandShape(int32_t ref, int32_t kind, TensorShape& out) const {
    ModelTable table;
    switch (kind) {
        case KIND_R: return BAD_ARG_TYPE;
        case KIND_A: return readShape(ref, out);
        case KIND_S: table = TABLE_SPARSE; break;
        case KIND_D: table = TABLE_DENSE; break;
        case KIND_P: table = TABLE_PARAM; break;
        case KIND_V: table = TABLE_VAR; break;
        case KIND_E: table = TABLE_EXPR; break;
        default:
            std::fprintf(stderr, "Unexpected arg type\n");
            return BAD_ARG_TYPE;
    }
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(table, ref, &code);
    if (row == nullptr) return code;
    // The shape reference is column 0 of every entity table.
    return readShape(get<int32_t>(tables_[table], row, 0), out);
}

ApiErrorCode ModelStore::readSlice(int32_t r, SliceRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_SLICE, r, &code);
    if (row == nullptr) return code;
    const DB::Table* t = tables_[TABLE_SLICE];
    out.start = get<int32_t>(t, row, SLICE_START);
    out.stop = get<int32_t>(t, row, SLICE_STOP);
    out.step = get<int32_t>(t, row, SLICE_STEP);
    out.hasNext = get<int32_t>(t, row, SLICE_HASNEXT);
    return OKAY;
}

ApiErrorCode ModelStore::readSliceChain(int32_t r, std::vector<SliceRow>& out) const {
    out.clear();
    if (r < 0 || r >= rowCount(TABLE_SLICE)) return RANGE_NOT_FOUND;
    // The walk ends at the first row whose hasNext is zero, or at the end of the table. Flags 1,
    // 1, 0 starting at r give three slices. The result of readSlice can be ignored because i stays
    // in range.
    for (int32_t i = r; i < rowCount(TABLE_SLICE); ++i) {
        SliceRow s;
        readSlice(i, s);
        out.push_back(s);
        if (s.hasNext == 0) break;
    }
    return OKAY;
}

ApiErrorCode ModelStore::readEntry(int32_t r, EntryRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_ENTRY, r, &code);
    if (row == nullptr) return code;
    out.index = get<int64_t>(tables_[TABLE_ENTRY], row, ENTRY_IND);
    out.value = get<double>(tables_[TABLE_ENTRY], row, ENTRY_VAL);
    return OKAY;
}

ApiErrorCode ModelStore::readSparse(int32_t r, SparseRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_SPARSE, r, &code);
    if (row == nullptr) return code;
    const DB::Table* t = tables_[TABLE_SPARSE];
    out.shape = get<int32_t>(t, row, SPARSE_SHAPE);
    out.nzs = get<int32_t>(t, row, SPARSE_NZS);
    out.entries = get<int32_t>(t, row, SPARSE_ENTRIES);
    return OKAY;
}

// No range check is made here, so the caller must already know that the row exists.
double ModelStore::readData(int32_t r) const {
    const DB::Table* t = tables_[TABLE_DATA];
    return get<double>(t, t->row(r), 0);
}

const double* ModelStore::dataAddress(int32_t r) const {
    const DB::Table* t = tables_[TABLE_DATA];
    // Works because the double is the only column of a data row. The pointer leads into the
    // table's storage and is not a copy.
    return reinterpret_cast<const double*>(t->row(r));
}

ApiErrorCode ModelStore::readDense(int32_t r, DenseRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_DENSE, r, &code);
    if (row == nullptr) return code;
    out.shape = get<int32_t>(tables_[TABLE_DENSE], row, DENSE_SHAPE);
    out.data = get<int32_t>(tables_[TABLE_DENSE], row, DENSE_DATA);
    return OKAY;
}

// Resolves a dense row into its shape, element count and value pointer in one go. On failure out
// may be partly filled, so it is usable only after OKAY.
ApiErrorCode ModelStore::readDenseConstant(int32_t r, DenseConstant& out) const {
    if (ApiErrorCode code = readDense(r, out.row); code != OKAY) return code;
    if (ApiErrorCode code = readShape(out.row.shape, out.shape); code != OKAY) return code;
    out.count = out.shape.numel();
    // The invalid count is ruled out before it is converted and used as a run length. A 2 x 3
    // constant starting at data row 10 needs rows 10 to 15, so the table must hold at least 16.
    if (out.count == TensorShape::kInvalidCount || !hasRun(TABLE_DATA, out.row.data, static_cast<int64_t>(out.count)))
        return INTERNAL_ERROR;
    // The values are read in place as an array, which relies on consecutive data rows being
    // consecutive doubles. An empty constant gets a null pointer, as its first row may lie just
    // past the end.
    out.values = out.count > 0 ? dataAddress(out.row.data) : nullptr;
    return OKAY;
}

ApiErrorCode ModelStore::readParam(int32_t r, ParamRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_PARAM, r, &code);
    if (row == nullptr) return code;
    const DB::Table* t = tables_[TABLE_PARAM];
    out.shape = get<int32_t>(t, row, NAMED_SHAPE);
    // This hands out the pointer stored in the row, not a copy, so it must not be used after the
    // store's text is gone.
    out.name = get<const char*>(t, row, NAMED_NAME);
    out.attr = get<int32_t>(t, row, NAMED_ATTR);
    return OKAY;
}

ApiErrorCode ModelStore::readVar(int32_t r, VarRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_VAR, r, &code);
    if (row == nullptr) return code;
    const DB::Table* t = tables_[TABLE_VAR];
    out.shape = get<int32_t>(t, row, NAMED_SHAPE);
    out.name = get<const char*>(t, row, NAMED_NAME);
    out.attr = get<int32_t>(t, row, NAMED_ATTR);
    out.start = get<int32_t>(t, row, VAR_START);
    return OKAY;
}

ApiErrorCode ModelStore::readOperand(int32_t r, OperandRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_OPERAND, r, &code);
    if (row == nullptr) return code;
    out.kind = get<int32_t>(tables_[TABLE_OPERAND], row, OPERAND_TYPE);
    out.ref = get<int32_t>(tables_[TABLE_OPERAND], row, OPERAND_REF);
    return OKAY;
}

ApiErrorCode ModelStore::readExpr(int32_t r, ExprRow& out) const {
    ApiErrorCode code = OKAY;
    const uint8_t* row = rowOf(TABLE_EXPR, r, &code);
    if (row == nullptr) return code;
    const DB::Table* t = tables_[TABLE_EXPR];
    out.shape = get<int32_t>(t, row, EXPR_SHAPE);
    out.feature = get<int32_t>(t, row, EXPR_FEATURE);
    out.opr = get<int32_t>(t, row, EXPR_OPR);
    out.nargs = get<int32_t>(t, row, EXPR_NARGS);
    out.args = get<int32_t>(t, row, EXPR_ARGS);
    out.udfctx = get<void*>(t, row, EXPR_UDFCTX);
    return OKAY;
}

ApiErrorCode ModelStore::readOperands(const ExprRow& expr, std::vector<OperandRow>& out) const {
    out.clear();
    // Checking the whole run once lets the loop ignore the results of readOperand. Even with no
    // arguments, args must lie between 0 and the row count. On failure out is left empty.
    if (expr.nargs < 0 || !hasRun(TABLE_OPERAND, expr.args, expr.nargs)) return INTERNAL_ERROR;
    out.resize(static_cast<size_t>(expr.nargs));
    for (int32_t k = 0; k < expr.nargs; ++k) readOperand(expr.args + k, out[static_cast<size_t>(k)]);
    return OKAY;
}

// -------------------------------------------------------------------- edits --

void ModelStore::setVarStart(int32_t varRow, int32_t dense) {
    // Like the other edits below, this writes straight into the row without a range check, so
    // varRow must be valid. No commit is needed to refresh the name index, because the edited
    // columns are not indexed.
    put<int32_t>(tables_[TABLE_VAR], tables_[TABLE_VAR]->row(varRow), VAR_START, dense);
}

void ModelStore::setOperand(int32_t r, int32_t ref, int32_t kind) {
    uint8_t* row = tables_[TABLE_OPERAND]->row(r);
    put<int32_t>(tables_[TABLE_OPERAND], row, OPERAND_TYPE, kind);
    put<int32_t>(tables_[TABLE_OPERAND], row, OPERAND_REF, ref);
}

void ModelStore::setExprShape(int32_t exprRow, int32_t shapeRow) {
    // Only the reference changes; the rows of the earlier shape stay in the table.
    put<int32_t>(tables_[TABLE_EXPR], tables_[TABLE_EXPR]->row(exprRow), EXPR_SHAPE, shapeRow);
}

void ModelStore::setExprFeature(int32_t exprRow, int32_t feature) {
    put<int32_t>(tables_[TABLE_EXPR], tables_[TABLE_EXPR]->row(exprRow), EXPR_FEATURE, feature);
}

void ModelStore::setExprUdfctx(int32_t exprRow, void* context) {
    put<void*>(tables_[TABLE_EXPR], tables_[TABLE_EXPR]->row(exprRow), EXPR_UDFCTX, context);
}

// Sorts a run by copying it out, ordering the copy and writing it back to the same rows, so
// references to the first entry stay valid. Entries (3, 2.0), (1, 5.0), (3, 1.0) become (1, 5.0),
// (3, 1.0), (3, 2.0); duplicate indices are kept, not merged. The caller must pass an existing run
// and a count that is not negative.
void ModelStore::sortEntries(int32_t first, int32_t count) {
    DB::Table* t = tables_[TABLE_ENTRY];
    std::vector<EntryRow> rows(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) readEntry(first + k, rows[static_cast<size_t>(k)]);
    // Total order: index, then value by the IEEE total order (a NaN still
    // sorts somewhere definite, so the comparator stays strict-weak).
    auto valueKey = [](double v) {
        int64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // Negative doubles have the sign bit set and grow in magnitude as their bits grow, so the
        // other bits are flipped to reverse their order. -0.0 maps to -1, just below 0.0 at 0, and
        // NaNs land beyond the infinity of their sign.
        return bits < 0 ? ~bits ^ INT64_MIN : bits;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const EntryRow& a, const EntryRow& b) {
        if (a.index != b.index) return a.index < b.index;
        if (a.value < b.value) return true;
        if (b.value < a.value) return false;
        // The bit key decides only when a NaN is involved, as both comparisons above are then
        // false. Equal numbers, including 0.0 against -0.0, count as ties and keep their stored
        // order through the stable sort.
        return std::isnan(a.value) || std::isnan(b.value) ? valueKey(a.value) < valueKey(b.value) : false;
    });
    for (int32_t k = 0; k < count; ++k) {
        uint8_t* row = t->row(first + k);
        put<int64_t>(t, row, ENTRY_IND, rows[static_cast<size_t>(k)].index);
        put<double>(t, row, ENTRY_VAL, rows[static_cast<size_t>(k)].value);
    }
}
