// ModelStore: the ten tables that hold every entity of one model.
//
// Entities are rows, named by their row number (from 0, in creation order,
// never removed or renumbered).  Table positions in the store are fixed:
//
//   pos table     columns (reference columns hold row numbers of the table named)
//   0   "shape"   dim                                   (Int32)
//   1   "slice"   start, stop, step, hasnext            (Int32 x4)
//   2   "entry"   ind (Int64), val (Double)
//   3   "sparse"  shape -> shape, nzs, entries -> entry
//   4   "data"    element (Double)
//   5   "dense"   shape -> shape, data -> data
//   6   "param"   shape -> shape, name (Text, indexed), attr (default 0)
//   7   "var"     shape -> shape, name (Text, indexed), attr (default 0), start (default -1)
//   8   "operand" type (OperandKind), ref
//   9   "expr"    shape -> shape, feature, opr, nargs, args -> operand, udfctx (Blob, not owned)
//
// How entities live in the rows:
// - a shape is a run of rows: one holding ndim, then ndim rows of extents;
//   it is named by its first row (operand kind A);
// - a slice is a chain of slice rows, one per sliced axis, hasnext 1 on all
//   but the last (0); it is named by its first row (operand kind R);
// - a sparse constant names its shape, its entry count and the first of
//   nzs consecutive entry rows sorted by (index, value);
// - a dense constant names its shape and the first of numel data rows;
// - an expression names its result shape and the first of nargs operand rows.
//
// The append operations write every column and commit with flags 0, except
// param and var rows (copied name, indexed).  They do not validate
// references: callers store only rows they have checked.  The readers check
// every row number against the table's row count and answer the table's
// error code; a run of rows (extents, data, entries, operands) must lie
// wholly inside its table.
#pragma once

#include <cstdint>
#include <vector>

#include "Sdk/ApiTypes.h"
#include "Sdk/TableStore.h"
#include "tensor/TensorShape.h"

// Table positions inside the store.
enum ModelTable : int32_t {
    TABLE_SHAPE = 0, TABLE_SLICE = 1, TABLE_ENTRY = 2, TABLE_SPARSE = 3, TABLE_DATA = 4,
    TABLE_DENSE = 5, TABLE_PARAM = 6, TABLE_VAR = 7, TABLE_OPERAND = 8, TABLE_EXPR = 9,
};
constexpr int kModelTableCount = 10;

// Typed copies of single rows.
struct SliceRow { int32_t start = 0, stop = 0, step = 0, hasNext = 0; };
struct EntryRow { int64_t index = 0; double value = 0.0; };
struct SparseRow { int32_t shape = 0, nzs = 0, entries = 0; };
struct DenseRow { int32_t shape = 0, data = 0; };
// A dense constant read whole: its row, its shape, its element count and the
// address of its values (contiguous data rows; null when it has none).  The
// address is valid until the data table grows.
struct DenseConstant {
    DenseRow row;
    TensorShape shape;
    uint64_t count = 0;
    const double* values = nullptr;
};
struct ParamRow { int32_t shape = 0; const char* name = nullptr; int32_t attr = 0; };
struct VarRow { int32_t shape = 0; const char* name = nullptr; int32_t attr = 0, start = -1; };
struct OperandRow { int32_t kind = 0, ref = 0; };
struct ExprRow { int32_t shape = 0, feature = 0, opr = 0, nargs = 0, args = 0; void* udfctx = nullptr; };

class ModelStore {
public:
    using DB = Vaskel::DB;

    // The ten tables in their fixed order, with name indexes on the param
    // and var name columns.
    ModelStore();
    // Deep copy (references re-pointed, names re-indexed in the copy).
    ModelStore(const ModelStore& other);
    ModelStore& operator=(const ModelStore&) = delete;

    DB& db() { return db_; }
    const DB& db() const { return db_; }
    DB::Table* table(ModelTable t) const { return tables_[t]; }
    int32_t rowCount(ModelTable t) const { return static_cast<int32_t>(tables_[t]->rowCount()); }
    // The code an out-of-range row of the table gives: shape 1, slice 4,
    // entry 1, sparse 9, data 1, dense 10, param 11, var 13, operand 1, expr 14.
    static ApiErrorCode notFoundCode(ModelTable t);

    // ---- appends (each returns the new row number) ----
    // The ndim row, then one row per extent; returns the ndim row.
    int32_t appendShape(int32_t ndim, const int32_t* dims);
    int32_t appendShape(const TensorShape& shape) { return appendShape(shape.ndim(), shape.data()); }
    int32_t appendSlice(int32_t start, int32_t stop, int32_t step, int32_t hasNext);
    // INVALID_IDX without appending when index < 0.
    ApiErrorCode appendEntry(int64_t index, double value, int32_t* row = nullptr);
    int32_t appendSparse(int32_t shapeRow, int32_t nzs, int32_t firstEntry);
    int32_t appendData(double value);
    int32_t appendDense(int32_t shapeRow, int32_t firstData);
    // INVALID_NAME for a null or empty name or one holding a control or
    // white-space character; NAME_DUPLICATED for a name in use; else the row
    // (name copied and indexed) goes to *row.
    ApiErrorCode appendParam(int32_t shapeRow, const char* name, int32_t attr, int32_t* row);
    // A null name becomes "$v<count of variables>"; INVALID_NAME for an
    // empty name (it could not be written to a model file and read back);
    // NAME_DUPLICATED for a name in use.  No character check (the export
    // adds it).  Start -1.
    ApiErrorCode appendVar(int32_t shapeRow, const char* name, int32_t attr, int32_t* row);
    int32_t appendOperand(int32_t ref, int32_t kind);
    // udfctx starts null.
    int32_t appendExpr(int32_t shapeRow, int32_t feature, int32_t opr, int32_t nargs, int32_t firstOperand);

    // ---- checked readers ----
    // Address of row i of table t after 0 <= i < rowCount (else null and
    // the table's code in *code when given).  For reading: the rows of a
    // copied store may be shared with the store it was copied from.
    const uint8_t* rowOf(ModelTable t, int32_t i, ApiErrorCode* code = nullptr) const;
    // True when rows first .. first+count-1 all exist (count 0: first may be
    // anything from 0 to rowCount).
    bool hasRun(ModelTable t, int32_t first, int64_t count) const;

    // The shape stored at a shape row; INTERNAL_ERROR when the row or one of
    // its extent rows is missing.
    ApiErrorCode readShape(int32_t shapeRow, TensorShape& out) const;
    // The shape an operand stands for: R gives BAD_ARG_TYPE, A the stored
    // shape at ref, S D P V E the shape of that entity (its not-found code
    // when ref is out of range); another kind prints "Unexpected arg type\n"
    // to stderr and gives BAD_ARG_TYPE.
    ApiErrorCode operandShape(int32_t ref, int32_t kind, TensorShape& out) const;

    ApiErrorCode readSlice(int32_t row, SliceRow& out) const;
    // The chain from `row`: rows up to the one with hasnext 0 or the last
    // slice row.  RANGE_NOT_FOUND when `row` is outside the table.
    ApiErrorCode readSliceChain(int32_t row, std::vector<SliceRow>& out) const;
    ApiErrorCode readEntry(int32_t row, EntryRow& out) const;
    ApiErrorCode readSparse(int32_t row, SparseRow& out) const;
    double readData(int32_t row) const;  // unchecked: use hasRun first
    // Address of the first of a run of data rows (doubles are contiguous,
    // one per row).  Valid until the data table grows.
    const double* dataAddress(int32_t row) const;
    ApiErrorCode readDense(int32_t row, DenseRow& out) const;
    // The dense row, its shape and its run of data rows: the dense table's
    // code for a missing row; INTERNAL_ERROR when the shape or one of the
    // count data rows is missing (or the count cannot be held).
    ApiErrorCode readDenseConstant(int32_t row, DenseConstant& out) const;
    ApiErrorCode readParam(int32_t row, ParamRow& out) const;
    ApiErrorCode readVar(int32_t row, VarRow& out) const;
    ApiErrorCode readOperand(int32_t row, OperandRow& out) const;
    ApiErrorCode readExpr(int32_t row, ExprRow& out) const;
    // The nargs operand rows of an expression: INTERNAL_ERROR when not all
    // present.
    ApiErrorCode readOperands(const ExprRow& expr, std::vector<OperandRow>& out) const;

    // ---- in-place edits of single columns (row numbers unchecked) ----
    void setVarStart(int32_t varRow, int32_t dense);
    void setOperand(int32_t row, int32_t ref, int32_t kind);
    void setExprShape(int32_t exprRow, int32_t shapeRow);
    void setExprFeature(int32_t exprRow, int32_t feature);
    void setExprUdfctx(int32_t exprRow, void* context);
    // Sorts entry rows first .. first+count-1 by (index, value).
    void sortEntries(int32_t first, int32_t count);

    // Name lookups: the row, or -1 (also for a null name).
    int32_t findParam(const char* name) const { return paramNames_->find(name); }
    int32_t findVar(const char* name) const { return varNames_->find(name); }

    // True when the name holds a control or white-space character (the
    // runtime's classification, per byte).
    static bool hasBadCharacter(const char* name);

private:
    void bindTables();

    DB db_;
    DB::HashSD* paramNames_ = nullptr;
    DB::HashSD* varNames_ = nullptr;
    DB::Table* tables_[kModelTableCount] = {};
};
