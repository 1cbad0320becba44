// The model file reader.
//
// The reader never trusts the file.  It reads into a fresh model and, once
// the whole input is in, checks every reference before the model is handed
// over: slice and shape numbers (resolved once, over all RANGE and SHAPE
// sections), data and entry runs of the constants, sparse indices against
// their shape, operands against their tables (an expression may only use
// expressions stored before it), the constraint sides and the objective.  A
// failed read leaves the caller's model untouched.
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Expression.h"
#include "Sdk/ModelFileLineBuffer.h"
#include "Sdk/ModelFileStream.h"
#include "Sdk/ModelIO.h"
#include "tensor/FunctionRegistry.h"

using ZORV::IStream;
using ZORV::LineBuffer;

namespace {

bool equalsIgnoreCase(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// True when the model holds nothing a file could add to.
bool isEmptyModel(const ApiModel* model) {
    if (!model->constraints.empty() || model->objective >= 0) return false;
    for (int t = 0; t < kModelTableCount; ++t) {
        if (model->store->rowCount(static_cast<ModelTable>(t)) != 0) return false;
    }
    return true;
}

class Reader {
public:
    Reader(ApiModel* model, IStream& in) : model(model), store(*model->store), in(in) {}

    int32_t run();

private:
    // Reads the next line into `line`; false at the end of the input, and
    // when the input failed (a line cut short by the failure is not used).
    bool nextLine() { return in.readLine(line) && !in.failed(); }
    bool indented() const { return line.size() > 0 && LineBuffer::isBlank(line.data()[0]); }
    // The code of a section reader that met the end of the input (or a line
    // beyond the length limit, which ends the input too).
    int32_t endOfInput() const { return in.lineTooLong() ? IO_BAD_FIELD : in.failed() ? IO_ERROR : OKAY; }

    int32_t readModelHeader(bool& complete);
    int32_t readSection(int32_t (Reader::*perLine)());
    int32_t readConstrLine();
    int32_t readExprLine();
    int32_t readVarLine();
    int32_t readParamLine();
    int32_t readRangeLine();
    int32_t readShapeLine();
    int32_t readDenseLine();
    int32_t readSparseLine();

    bool readOperand(int32_t& ref, int32_t& kind);
    bool readOperator(int32_t& opr, int32_t& arity);
    int32_t readDims(std::vector<int32_t>& dims);
    int32_t readEntity(bool isVar);

    int32_t validate();
    int32_t resolveSliceAndShape(int32_t& ref, int32_t kind) const;

    ApiModel* model;
    ModelStore& store;
    IStream& in;
    LineBuffer line;
    bool pendingLine = false;

    // Per section: a DENSE or SPARSE data line was seen.
    bool seenData = false;
    // Per RANGE section: the row before has hasnext 0 (or there is none).
    bool chainStart = true;
    // First slice row of every slice, and the row of every SHAPE entry, in
    // file order over all sections.
    std::vector<int32_t> sliceFirstRow;
    std::vector<int32_t> shapeRow;
    std::vector<int32_t> dims;
    std::vector<int32_t> refs, kinds;
};

// ------------------------------------------------------------- tokens --

bool Reader::readOperand(int32_t& ref, int32_t& kind) {
    line.skipBlanks();
    char c = 0;
    if (!line.readChar(c)) return false;
    kind = -1;
    for (int k = 0; k < kOperandKindCount; ++k) {
        if (std::toupper(static_cast<unsigned char>(c)) == kOperandKindNames[k][0]) kind = k;
    }
    if (kind < 0 || !line.readInt(ref)) return false;
    line.skipBlanks();
    return true;
}

bool Reader::readOperator(int32_t& opr, int32_t& arity) {
    const char* word = nullptr;
    int32_t n = 0;
    if (!line.readWord(word, n)) return false;
    if (n >= 3) {
        for (int32_t k = 0; k < kOperatorCodeCount; ++k) {
            if (equalsIgnoreCase(word, kOperatorCodeNames[k], 3)) {
                opr = k;
                arity = k <= TRS ? 1 : 2;
                return true;
            }
        }
    }
    bool found = false;
    for (const auto& [id, info] : functionRegistry()) {
        int32_t len = static_cast<int32_t>(std::strlen(info.code));
        if (len > 0 && len <= n && std::memcmp(word, info.code, static_cast<size_t>(len)) == 0) {
            opr = id;
            arity = arityClass(id);
            found = true;
        }
    }
    return found;
}

// "(" extents separated by "," words ")"; an unsound shape counts as
// malformed too.
int32_t Reader::readDims(std::vector<int32_t>& out) {
    out.clear();
    line.skipBlanks();
    char c = 0;
    if (!line.readChar(c) || c != '(') return IO_BAD_SHAPE;
    for (;;) {
        int32_t extent = 0;
        if (!line.readIntLoose(extent)) {
            if (!line.readChar(c) || c != ')') return IO_BAD_SHAPE;
            break;
        }
        out.push_back(extent);
        const char* word = nullptr;
        int32_t n = 0;
        if (!line.readWord(word, n) || n != 1) return IO_BAD_SHAPE;
        if (word[0] == ')') break;
        if (word[0] != ',') return IO_BAD_SHAPE;
    }
    if (TensorShape::checkDims(static_cast<int>(out.size()), out.data()) != TensorShape::Check::Ok)
        return IO_BAD_SHAPE;
    return OKAY;
}

// ------------------------------------------------------------ sections --

int32_t Reader::readModelHeader(bool& complete) {
    complete = false;
    if (!nextLine()) return in.lineTooLong() ? IO_BAD_FIELD : in.failed() ? IO_ERROR : UNEXPECTED_EOF;
    const char* word = nullptr;
    int32_t n = 0;
    if (!line.readWord(word, n) || n != 5 || !equalsIgnoreCase(word, "MODEL", 5)) return IO_BAD_FIELD;
    if (line.readWord(word, n)) {
        std::string name(word, static_cast<size_t>(n));
        if (ApiErrorCode c = setNameFromFile(model, name.c_str()); c != OKAY) return c;
    }
    if (!nextLine()) {
        complete = true;
        return endOfInput();
    }
    if (!indented()) {
        pendingLine = true;
        return OKAY;
    }
    if (!line.readWord(word, n) || n < 3) return IO_BAD_FIELD;
    bool minimise = equalsIgnoreCase(word, "MIN", 3);
    if (!minimise && !equalsIgnoreCase(word, "MAX", 3)) return IO_BAD_FIELD;
    setSenseFromFile(model, minimise ? 1 : 0);
    int32_t ref = 0, kind = 0;
    if (!readOperand(ref, kind) || kind != KIND_E || ref < 0) return IO_BAD_FIELD;
    model->objective = ref;
    return OKAY;
}

int32_t Reader::readSection(int32_t (Reader::*perLine)()) {
    seenData = false;
    chainStart = true;
    for (;;) {
        if (!nextLine()) {
            if (!chainStart) return IO_BAD_FIELD;  // a slice chain left open
            return endOfInput();
        }
        if (!indented()) {
            pendingLine = true;
            return chainStart ? OKAY : IO_BAD_FIELD;
        }
        if (int32_t c = (this->*perLine)(); c != OKAY) return c;
    }
}

int32_t Reader::readConstrLine() {
    const char* word = nullptr;
    int32_t n = 0;
    if (!line.readWord(word, n) || n < 2) return IO_BAD_FIELD;
    int32_t sense = -1;
    for (int32_t s = 0; s < kConstrSenseCount; ++s) {
        if (equalsIgnoreCase(word, kConstrSenseNames[s], 2)) sense = s;
    }
    if (sense < 0) return IO_BAD_FIELD;
    ApiConstraint c;
    c.sense = sense;
    if (!readOperand(c.lhsRef, c.lhsKind) || !readOperand(c.rhsRef, c.rhsKind)) return IO_BAD_FIELD;
    model->constraints.push_back(c);
    return OKAY;
}

int32_t Reader::readExprLine() {
    int32_t opr = 0, arity = 0;
    if (!readOperator(opr, arity)) return IO_BAD_FIELD;
    refs.clear();
    kinds.clear();
    line.skipBlanks();
    while (!line.atEnd()) {
        int32_t ref = 0, kind = 0;
        if (!readOperand(ref, kind)) return IO_BAD_FIELD;
        refs.push_back(ref);
        kinds.push_back(kind);
    }
    int32_t count = static_cast<int32_t>(refs.size());
    // Any count for the variadic class, but no fewer than two.
    bool fits = arity == 9 ? count >= 2 : count == arity;
    if (!fits) return BAD_ARG_NUM;
    int32_t first = store.rowCount(TABLE_OPERAND);
    store.appendExpr(0, 0, opr, count, first);
    for (int32_t k = 0; k < count; ++k) store.appendOperand(refs[static_cast<size_t>(k)], kinds[static_cast<size_t>(k)]);
    return OKAY;
}

int32_t Reader::readEntity(bool isVar) {
    if (int32_t c = readDims(dims); c != OKAY) return c;
    int32_t attr = 0;
    if (!line.readInt(attr)) return IO_BAD_FIELD;
    const char* word = nullptr;
    int32_t n = 0;
    if (!line.readWord(word, n)) return IO_BAD_FIELD;
    std::string name(word, static_cast<size_t>(n));
    int32_t shape = store.appendShape(static_cast<int32_t>(dims.size()), dims.data());
    int32_t row = 0;
    return isVar ? store.appendVar(shape, name.c_str(), attr, &row)
                 : store.appendParam(shape, name.c_str(), attr, &row);
}

int32_t Reader::readVarLine() { return readEntity(true); }
int32_t Reader::readParamLine() { return readEntity(false); }

int32_t Reader::readRangeLine() {
    int32_t start = 0, stop = 0, step = 0, hasNext = 0;
    if (!line.readInt(start) || !line.readInt(stop) || !line.readInt(step) || !line.readInt(hasNext))
        return IO_BAD_FIELD;
    int32_t row = store.appendSlice(start, stop, step, hasNext);
    if (chainStart) sliceFirstRow.push_back(row);
    chainStart = hasNext == 0;
    return OKAY;
}

int32_t Reader::readShapeLine() {
    if (int32_t c = readDims(dims); c != OKAY) return c;
    shapeRow.push_back(store.appendShape(static_cast<int32_t>(dims.size()), dims.data()));
    return OKAY;
}

int32_t Reader::readDenseLine() {
    line.setPosition(line.indentEnd());
    if (!seenData && !line.atEnd() && line.data()[line.position()] == '(') {
        if (int32_t c = readDims(dims); c != OKAY) return c;
        int32_t start = 0;
        if (!line.readInt(start)) return IO_BAD_FIELD;
        int32_t shape = store.appendShape(static_cast<int32_t>(dims.size()), dims.data());
        store.appendDense(shape, start);
        return OKAY;
    }
    seenData = true;
    double values[8];
    for (;;) {
        const int32_t n = line.readDoubles(values, 8);
        if (n < 0) return IO_BAD_FIELD;
        for (int32_t k = 0; k < n; ++k) store.appendData(values[k]);
        if (n < 8) return OKAY;
    }
}

int32_t Reader::readSparseLine() {
    line.setPosition(line.indentEnd());
    if (!seenData && !line.atEnd() && line.data()[line.position()] == '(') {
        if (int32_t c = readDims(dims); c != OKAY) return c;
        int32_t nzs = 0, start = 0;
        if (!line.readInt(nzs) || !line.readInt(start)) return IO_BAD_FIELD;
        int32_t shape = store.appendShape(static_cast<int32_t>(dims.size()), dims.data());
        store.appendSparse(shape, nzs, start);
        return OKAY;
    }
    seenData = true;
    line.skipBlanks();
    while (!line.atEnd()) {
        int64_t index = 0;
        double v = 0;
        if (!line.readInt64(index) || !line.readDouble(v)) return IO_BAD_FIELD;
        if (ApiErrorCode c = store.appendEntry(index, v); c != OKAY) return c;
        line.skipBlanks();
    }
    return OKAY;
}

// ---------------------------------------------------------- validation --

// Turns the file number of a slice or a shape into its first row.
int32_t Reader::resolveSliceAndShape(int32_t& ref, int32_t kind) const {
    const std::vector<int32_t>& rows = kind == KIND_R ? sliceFirstRow : shapeRow;
    if (ref < 0 || static_cast<size_t>(ref) >= rows.size()) return IO_BAD_FIELD;
    ref = rows[static_cast<size_t>(ref)];
    return OKAY;
}

int32_t Reader::validate() {
    // Slice and shape numbers, in operands and constraint sides.
    int32_t operandRows = store.rowCount(TABLE_OPERAND);
    OperandRow o;
    for (int32_t r = 0; r < operandRows; ++r) {
        if (store.readOperand(r, o) != OKAY) return INTERNAL_ERROR;
        if (o.kind != KIND_R && o.kind != KIND_A) continue;
        if (int32_t c = resolveSliceAndShape(o.ref, o.kind); c != OKAY) return c;
        store.setOperand(r, o.ref, o.kind);
    }
    for (ApiConstraint& c : model->constraints) {
        for (auto [ref, kind] : {std::pair<int32_t*, int32_t>{&c.lhsRef, c.lhsKind}, {&c.rhsRef, c.rhsKind}}) {
            if (kind == KIND_R) return IO_BAD_FIELD;
            if (kind == KIND_A) {
                if (int32_t code = resolveSliceAndShape(*ref, kind); code != OKAY) return code;
            }
        }
    }

    // Dense constants: the data run inside the data table.
    TensorShape shape;
    int32_t dataRows = store.rowCount(TABLE_DATA);
    int32_t denseRows = store.rowCount(TABLE_DENSE);
    for (int32_t d = 0; d < denseRows; ++d) {
        DenseRow row;
        if (store.readDense(d, row) != OKAY || store.readShape(row.shape, shape) != OKAY) return INTERNAL_ERROR;
        uint64_t n = shape.numel();
        if (row.data < 0 || row.data > dataRows || n > static_cast<uint64_t>(dataRows - row.data))
            return IO_BAD_FIELD;
    }

    // Sparse constants: the entry run inside the entry table, indices below
    // numel, sorted by (index, value) as stored constants are.
    int32_t entryRows = store.rowCount(TABLE_ENTRY);
    int32_t sparseRows = store.rowCount(TABLE_SPARSE);
    for (int32_t s = 0; s < sparseRows; ++s) {
        SparseRow row;
        if (store.readSparse(s, row) != OKAY || store.readShape(row.shape, shape) != OKAY) return INTERNAL_ERROR;
        if (row.nzs < 0 || row.entries < 0 || row.entries > entryRows || row.nzs > entryRows - row.entries)
            return IO_BAD_FIELD;
        uint64_t numel = shape.numel();
        EntryRow prev, e;
        for (int32_t i = 0; i < row.nzs; ++i) {
            if (store.readEntry(row.entries + i, e) != OKAY) return INTERNAL_ERROR;
            if (e.index < 0 || static_cast<uint64_t>(e.index) >= numel) return IO_BAD_FIELD;
            if (i > 0 && e.index <= prev.index)  // sorted, and no index twice
                return IO_BAD_FIELD;
            prev = e;
        }
    }

    // Operands: inside their tables; an expression only uses earlier ones;
    // a slice cuts with a slice and a reshape targets a shape.
    const int32_t kindRows[kOperandKindCount] = {
        store.rowCount(TABLE_SLICE), store.rowCount(TABLE_SHAPE), sparseRows, denseRows,
        store.rowCount(TABLE_PARAM), store.rowCount(TABLE_VAR), store.rowCount(TABLE_EXPR),
    };
    int32_t exprRows = kindRows[KIND_E];
    ExprRow expr;
    std::vector<OperandRow> operands;
    for (int32_t e = 0; e < exprRows; ++e) {
        if (store.readExpr(e, expr) != OKAY || store.readOperands(expr, operands) != OKAY) return INTERNAL_ERROR;
        for (size_t k = 0; k < operands.size(); ++k) {
            const OperandRow& op = operands[k];
            if (op.kind < 0 || op.kind >= kOperandKindCount) return IO_BAD_FIELD;
            int32_t limit = op.kind == KIND_E ? e : kindRows[op.kind];
            if (op.ref < 0 || op.ref >= limit) return IO_BAD_FIELD;
        }
        if (expr.opr == SLC && operands[1].kind != KIND_R) return IO_BAD_FIELD;
        if (expr.opr == RSP && operands[1].kind != KIND_A) return IO_BAD_FIELD;
    }

    // Shapes and features, recomputed in row order.
    for (int32_t e = 0; e < exprRows; ++e) {
        if (ApiErrorCode c = revalidateExpression(model, e); c != OKAY) return c;
    }

    // Constraint sides as a constraint export checks them.
    TensorShape left, right;
    for (const ApiConstraint& c : model->constraints) {
        if (store.operandShape(c.lhsRef, c.lhsKind, left) != OKAY) return IO_BAD_FIELD;
        if (store.operandShape(c.rhsRef, c.rhsKind, right) != OKAY) return IO_BAD_FIELD;
        if (left.ndim() > 0 && right.ndim() > 0 && left != right) return IO_BAD_FIELD;
    }

    // The objective: an expression holding a single element.
    if (model->objective >= 0) {
        if (model->objective >= exprRows) return IO_BAD_FIELD;
        if (store.operandShape(model->objective, KIND_E, shape) != OKAY) return IO_BAD_FIELD;
        for (int i = 0; i < shape.ndim(); ++i) {
            if (shape.dim(i) != 1) return IO_BAD_FIELD;
        }
    }
    return OKAY;
}

int32_t Reader::run() {
    bool complete = false;
    if (int32_t c = readModelHeader(complete); c != OKAY) return c;
    while (!complete) {
        if (!pendingLine && !nextLine()) break;
        pendingLine = false;
        if (indented()) return IO_BAD_FIELD;
        line.setPosition(0);
        int32_t (Reader::*perLine)() = nullptr;
        if (line.startsWith("CONSTR", true)) perLine = &Reader::readConstrLine;
        else if (line.startsWith("EXPR", true)) perLine = &Reader::readExprLine;
        else if (line.startsWith("VAR", true)) perLine = &Reader::readVarLine;
        else if (line.startsWith("PARAM", true)) perLine = &Reader::readParamLine;
        else if (line.startsWith("RANGE", true)) perLine = &Reader::readRangeLine;
        else if (line.startsWith("SHAPE", true)) perLine = &Reader::readShapeLine;
        else if (line.startsWith("DENSE", true)) perLine = &Reader::readDenseLine;
        else if (line.startsWith("SPARSE", true)) perLine = &Reader::readSparseLine;
        else return IO_BAD_FIELD;
        if (int32_t c = readSection(perLine); c != OKAY) return c;
    }
    if (int32_t c = endOfInput(); c != OKAY) return c;
    return validate();
}

}  // namespace

int32_t readModelFile(ApiModel* model, IStream& in) {
    if (model == nullptr || !model->store || !isEmptyModel(model)) return INTERNAL_ERROR;
    clearSolution(model);
    // Read into a fresh model; hand its contents over only when all is well.
    ApiModel scratch;
    createModelStore(&scratch);
    scratch.sense = model->sense;
    Reader reader(&scratch, in);
    int32_t code = reader.run();
    if (code != OKAY) return code;
    setSenseFromFile(model, scratch.sense == 1 ? 1 : 0);
    model->store = std::move(scratch.store);
    model->pool = std::move(scratch.pool);
    model->constraints = std::move(scratch.constraints);
    model->objective = scratch.objective;
    if (scratch.name) model->name = std::move(scratch.name);
    return OKAY;
}
