// The model file writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ModelFileStream.h"
#include "Sdk/ModelIO.h"
#include "tensor/FunctionRegistry.h"

using ZORV::OStream;

namespace {

// The file numbers of one operand kind: the reached entities, in increasing
// stored index, numbered 0, 1, 2, ...
struct EntityRenumbering {
    // Rows in the kind's table, reached or not; writeOperand() checks a stored reference against
    // it before it indexes fileNumber.
    int32_t storedCount = 0;
    int32_t reachedCount = 0;
    std::vector<int32_t> fileNumber;  // per stored index, -1 when not reached
    std::vector<int32_t> reached;     // stored indices in increasing order
};

// Indexed by operand kind, so the entries must stay in the order of the kind constants: R, A, S,
// D, P, V, E. A swapped pair would count and number one kind by another kind's table.
constexpr ModelTable kKindTable[kOperandKindCount] = {
    TABLE_SLICE, TABLE_SHAPE, TABLE_SPARSE, TABLE_DENSE, TABLE_PARAM, TABLE_VAR, TABLE_EXPR,
};

// Marks what the objective and the constraint sides reach, for all seven
// kinds in one walk.  Every expression is entered once (no recursion, so
// neither a deep nor a shared graph costs more than its size).
ApiErrorCode renumberReached(const ApiModel* model, EntityRenumbering (&numbers)[kOperandKindCount]) {
    const ModelStore& store = *model->store;
    std::vector<uint8_t> marks[kOperandKindCount];
    for (int k = 0; k < kOperandKindCount; ++k) marks[k].assign(static_cast<size_t>(store.rowCount(kKindTable[k])), 0);

    std::vector<int32_t> pending;
    // Marks one entity and queues it when it is an expression, the one kind with operands to
    // follow. Kinds and references outside their tables are skipped without an error here; they
    // get no file number, so writeOperand() later refuses them and the write ends with
    // INTERNAL_ERROR.
    auto visit = [&](int32_t ref, int32_t kind) {
        if (kind < 0 || kind >= kOperandKindCount) return;
        std::vector<uint8_t>& m = marks[kind];
        if (ref < 0 || static_cast<size_t>(ref) >= m.size() || m[static_cast<size_t>(ref)]) return;
        // The mark is set before the push, so an expression used by several others gets into the
        // queue a single time.
        m[static_cast<size_t>(ref)] = 1;
        if (kind == KIND_E) pending.push_back(ref);
    };
    if (model->objective >= 0) visit(model->objective, KIND_E);
    for (const ApiConstraint& c : model->constraints) {
        visit(c.lhsRef, c.lhsKind);
        visit(c.rhsRef, c.rhsKind);
    }
    ExprRow expr;
    std::vector<OperandRow> operands;
    while (!pending.empty()) {
        int32_t e = pending.back();
        pending.pop_back();
        if (store.readExpr(e, expr) != OKAY || store.readOperands(expr, operands) != OKAY) return INTERNAL_ERROR;
        for (const OperandRow& o : operands) visit(o.ref, o.kind);
    }

    // Numbers follow stored order, not the order of the walk. With rows 1, 3 and 4 of five marked,
    // fileNumber becomes -1, 0, -1, 1, 2 and reached becomes 1, 3, 4. As the numbering is
    // increasing, an expression whose operands are stored before it also has them before it in the
    // file, which the reader demands.
    for (int k = 0; k < kOperandKindCount; ++k) {
        EntityRenumbering& r = numbers[k];
        r.storedCount = static_cast<int32_t>(marks[k].size());
        r.fileNumber.assign(marks[k].size(), -1);
        r.reached.clear();
        for (int32_t i = 0; i < r.storedCount; ++i) {
            if (!marks[k][static_cast<size_t>(i)]) continue;
            r.fileNumber[static_cast<size_t>(i)] = static_cast<int32_t>(r.reached.size());
            r.reached.push_back(i);
        }
        r.reachedCount = static_cast<int32_t>(r.reached.size());
    }
    return OKAY;
}

// A half-open run [start, end) of rows in the data or entry table; three values from row 3 on are
// {3, 6}. The 64-bit ends keep start plus count from overflowing.
struct Interval {
    int64_t start;
    int64_t end;
};

// Sorts by (start, end) and joins intervals that overlap or touch.
std::vector<Interval> mergeIntervals(std::vector<Interval> intervals) {
    // The parameter is a copy, so sorting leaves the caller's list alone; the section writers
    // still index that list in parallel with their shapes or rows.
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<Interval> merged;
    for (const Interval& iv : intervals) {
        // The <= also joins runs that merely touch, and max() keeps the longer end when one run
        // lies inside another. [5, 8), [0, 3), [3, 4), [6, 10) become [0, 4), [5, 10).
        if (!merged.empty() && iv.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, iv.end);
        } else {
            merged.push_back(iv);
        }
    }
    return merged;
}

// The packed start of each given interval: its offset inside the sequence
// of the merged intervals' elements.
std::vector<int64_t> rebaseIntervals(const std::vector<Interval>& given, const std::vector<Interval>& merged) {
    // offset[m] is the number of elements in the merged runs before m. For [0, 4), [5, 10) the
    // offsets are 0 and 4, so a constant starting at stored row 6 gets the packed start 6 - 5 + 4
    // = 5.
    std::vector<int64_t> offset(merged.size());
    int64_t sum = 0;
    for (size_t m = 0; m < merged.size(); ++m) {
        offset[m] = sum;
        sum += merged[m].end - merged[m].start;
    }
    std::vector<int64_t> packed(given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        // The merged interval with the greatest start not above this start.
        auto it = std::upper_bound(merged.begin(), merged.end(), given[i].start,
                                   [](int64_t s, const Interval& m) { return s < m.start; });
        // upper_bound gives the first merged run that starts after this one, so the run before it
        // is the one containing it. Stepping back is valid only because `merged` was built from
        // `given`: no given start lies below the first merged start.
        size_t m = static_cast<size_t>(it - merged.begin()) - 1;
        packed[i] = given[i].start - merged[m].start + offset[m];
    }
    return packed;
}

// Writes one model to one stream. check() must come first, as it fills the numbers that the
// section writers and writeOperand() look up; run() calls it itself. The section writers return
// OKAY without a title when nothing of their kind was reached.
class Writer {
public:
    Writer(const ApiModel* model, OStream& out) : model(model), store(*model->store), out(out) {}

    int32_t run();
    // Renumbers and checks what the format cannot carry; nothing is written.
    int32_t check() {
        if (ApiErrorCode c = renumberReached(model, numbers); c != OKAY) return c;
        return checkWritable();
    }

private:
    // Starts an entry line: "\n" and two blanks.
    void entry() { out.writeText("\n  ", 3); }
    // The title goes out without indentation, because the reader takes a line without a leading
    // blank as the end of the running section.
    void header(const char* name) {
        out.writeText("\n", 1);
        out.writeText(name);
    }
    bool writeOperand(int32_t ref, int32_t kind);
    bool writeDims(int32_t shapeRow);
    int32_t checkWritable();
    int32_t writeEntities(int32_t kind, const char* title);
    int32_t writeRanges();
    int32_t writeShapes();
    int32_t writeDenseSection();
    int32_t writeSparseSection();
    // The stream's failed flag is sticky, so the results of single writes can be ignored and the
    // flag looked at now and then; a failure in between still shows up here.
    int32_t status() const { return out.failed() ? IO_ERROR : OKAY; }

    const ApiModel* model;
    const ModelStore& store;
    OStream& out;
    EntityRenumbering numbers[kOperandKindCount];
    // Scratch for readShape(), overwritten by each writeDims() call and by checkWritable();
    // nothing may rely on its contents across those calls.
    TensorShape shape;
};

// Writes the kind letter and the file number, such as "V0". False, with nothing written, for an
// unknown kind, a reference outside the table or an entity the walk did not mark.
bool Writer::writeOperand(int32_t ref, int32_t kind) {
    if (kind < 0 || kind >= kOperandKindCount) return false;
    const EntityRenumbering& r = numbers[kind];
    if (ref < 0 || ref >= r.storedCount || r.fileNumber[static_cast<size_t>(ref)] < 0) return false;
    out.writeText(kOperandKindNames[kind]);
    out.writeInt(r.fileNumber[static_cast<size_t>(ref)]);
    return true;
}

bool Writer::writeDims(int32_t shapeRow) {
    if (store.readShape(shapeRow, shape) != OKAY) return false;
    out.writeText("(", 1);
    for (int i = 0; i < shape.ndim(); ++i) {
        if (i > 0) out.writeText(", ", 2);
        out.writeInt(shape.dim(i));
    }
    out.writeText(")", 1);
    return true;
}

// Bytes an entry line takes at most besides its name: indentation, dims
// of up to kMaxDims extents of 11 characters and ", ", attribute.
int64_t entityLineBound(int32_t ndim) { return 2 + 2 + int64_t(ndim) * 13 + 12 + 1; }

// What the format cannot carry, found before anything is written: also any
// line the reader would refuse as too long (a huge name, an expression with
// a huge operand list).
int32_t Writer::checkWritable() {
    for (const ApiConstraint& c : model->constraints) {
        // run() uses the sense as an index into kConstrSenseNames without another test, so this
        // range check also protects that lookup.
        if (c.sense < 0 || c.sense >= kConstrSenseCount) return IO_BAD_FIELD;
    }
    // The 6 is the length of "MODEL " before the name.
    if (model->name && 6 + int64_t(model->name->size()) > ZORV::kMaxModelLineLength) return IO_BAD_FIELD;
    ExprRow expr;
    // Only reached entities are checked: a user-defined function or a NaN that neither the
    // objective nor a constraint leads to does not stop the write, as it would not be written. By
    // the bound below, 80658 operands pass (10 + 1048554 = 1048564 bytes) and 80659 are refused
    // (1048577 against the limit of 1048576).
    for (int32_t e : numbers[KIND_E].reached) {
        if (store.readExpr(e, expr) != OKAY) return INTERNAL_ERROR;
        if (expr.opr >= kFirstUdfId) return IO_BAD_FIELD;
        // Code and operands of up to 12 characters each with their blank.
        if (2 + 8 + int64_t(expr.nargs) * 13 > ZORV::kMaxModelLineLength) return IO_BAD_FIELD;
    }
    for (int kind : {KIND_V, KIND_P}) {
        for (int32_t i : numbers[kind].reached) {
            int32_t shapeRow = 0;
            const char* name = nullptr;
            if (kind == KIND_V) {
                VarRow v;
                if (store.readVar(i, v) != OKAY) return INTERNAL_ERROR;
                shapeRow = v.shape, name = v.name;
            } else {
                ParamRow p;
                if (store.readParam(i, p) != OKAY) return INTERNAL_ERROR;
                shapeRow = p.shape, name = p.name;
            }
            if (store.readShape(shapeRow, shape) != OKAY) return INTERNAL_ERROR;
            const int64_t nameLength = name != nullptr ? int64_t(std::strlen(name)) : 0;
            // The shape is read above just for its number of axes, as the bound assumes the widest
            // possible extents. Two axes count for 2 + 2 + 26 + 12 + 1 = 43 bytes plus the name,
            // however short the numbers really are.
            if (entityLineBound(shape.ndim()) + nameLength > ZORV::kMaxModelLineLength) return IO_BAD_FIELD;
        }
    }
    DenseConstant dense;
    for (int32_t d : numbers[KIND_D].reached) {
        if (store.readDenseConstant(d, dense) != OKAY) return INTERNAL_ERROR;
        for (uint64_t i = 0; i < dense.count; ++i) {
            // Infinities pass, since writeDouble() has a text for them. Data shared by several
            // constants is scanned once for each of them.
            if (std::isnan(dense.values[i])) return IO_BAD_FIELD;
        }
    }
    SparseRow sparse;
    EntryRow e;
    for (int32_t s : numbers[KIND_S].reached) {
        // The run is checked against the entry table before the loop, so a bad start or count is
        // reported as an inconsistent store and not as a bad field.
        if (store.readSparse(s, sparse) != OKAY || !store.hasRun(TABLE_ENTRY, sparse.entries, sparse.nzs))
            return INTERNAL_ERROR;
        for (int32_t i = 0; i < sparse.nzs; ++i) {
            if (store.readEntry(sparse.entries + i, e) != OKAY) return INTERNAL_ERROR;
            if (std::isnan(e.value)) return IO_BAD_FIELD;
        }
    }
    return OKAY;
}

int32_t Writer::writeEntities(int32_t kind, const char* title) {
    const std::vector<int32_t>& reached = numbers[kind].reached;
    if (reached.empty()) return OKAY;
    header(title);
    for (int32_t i : reached) {
        int32_t shapeRow = 0, attr = 0;
        const char* name = nullptr;
        if (kind == KIND_V) {
            VarRow v;
            if (store.readVar(i, v) != OKAY) return INTERNAL_ERROR;
            shapeRow = v.shape, attr = v.attr, name = v.name;
        } else {
            ParamRow p;
            if (store.readParam(i, p) != OKAY) return INTERNAL_ERROR;
            shapeRow = p.shape, attr = p.attr, name = p.name;
        }
        entry();
        if (!writeDims(shapeRow)) return INTERNAL_ERROR;
        out.writeText(" ", 1);
        out.writeInt(attr);
        out.writeText(" ", 1);
        out.writeText(name != nullptr ? name : "");
        if (out.failed()) return IO_ERROR;
    }
    return status();
}

int32_t Writer::writeRanges() {
    // `reached` holds the first row of each chain, as that is what an operand refers to, so R
    // numbers count chains and not rows. Chains at rows 0-1 and at row 2 become R0 and R1 over
    // three lines; the reader maps R1 back to the third line by counting chain starts.
    const std::vector<int32_t>& reached = numbers[KIND_R].reached;
    if (reached.empty()) return OKAY;
    header("RANGE");
    int32_t rows = store.rowCount(TABLE_SLICE);
    SliceRow s;
    for (int32_t first : reached) {
        // Follows the chain through consecutive rows. A chain that starts in the middle of another
        // one is written out again in full, since each number needs its own lines.
        for (int32_t r = first;; ++r) {
            if (store.readSlice(r, s) != OKAY) return INTERNAL_ERROR;
            // A chain also ends at the last row of the table; the file marks
            // that end explicitly.
            bool last = s.hasNext == 0 || r + 1 >= rows;
            entry();
            out.writeInt(s.start);
            out.writeText(" ", 1);
            out.writeInt(s.stop);
            out.writeText(" ", 1);
            out.writeInt(s.step);
            out.writeText(" ", 1);
            // Without the forced 0, a chain cut off by the end of the table would run on into the
            // next chain in the file, or leave the section open, which the reader refuses.
            out.writeInt(last ? 0 : s.hasNext);
            if (last) break;
        }
        if (out.failed()) return IO_ERROR;
    }
    return status();
}

int32_t Writer::writeShapes() {
    const std::vector<int32_t>& reached = numbers[KIND_A].reached;
    if (reached.empty()) return OKAY;
    header("SHAPE");
    for (int32_t row : reached) {
        entry();
        if (!writeDims(row)) return INTERNAL_ERROR;
    }
    return status();
}

// Writes the constants' lines first and the values after them; the reader stops accepting
// constants in a section once it has seen a line of values. Constants that overlap in the data
// table share their values in the file, each with its own start into the packed sequence.
int32_t Writer::writeDenseSection() {
    const std::vector<int32_t>& reached = numbers[KIND_D].reached;
    if (reached.empty()) return OKAY;
    std::vector<Interval> given;
    std::vector<int32_t> shapes;
    DenseConstant d;
    for (int32_t i : reached) {
        if (store.readDenseConstant(i, d) != OKAY) return INTERNAL_ERROR;
        given.push_back({d.row.data, d.row.data + static_cast<int64_t>(d.count)});
        shapes.push_back(d.row.shape);
    }
    std::vector<Interval> merged = mergeIntervals(given);
    std::vector<int64_t> packed = rebaseIntervals(given, merged);
    header("DENSE");
    for (size_t i = 0; i < given.size(); ++i) {
        entry();
        if (!writeDims(shapes[i])) return INTERNAL_ERROR;
        out.writeText(" ", 1);
        out.writeInt64(packed[i]);
    }
    if (out.failed()) return IO_ERROR;
    // k counts across the merged runs, so lines hold five values without regard to where a run
    // ends; the reader joins the lines into one sequence. Two runs of three values give a line of
    // five and a line of one.
    int64_t k = 0;
    for (const Interval& m : merged) {
        // Constants without elements can leave an empty run behind. It has no values to write, so
        // no address is asked for.
        if (m.end == m.start) continue;
        // values[j] below walks the whole merged run from this address, so the data table has to
        // hold the run contiguously.
        const double* values = store.dataAddress(static_cast<int32_t>(m.start));
        for (int64_t j = 0; j < m.end - m.start; ++j, ++k) {
            if (k % 5 == 0) {
                entry();
                // Checking at each new line ends a large constant soon after the sink fails,
                // without formatting the rest.
                if (out.failed()) return IO_ERROR;
            } else {
                out.writeText(" ", 1);
            }
            out.writeDouble(values[j]);
        }
    }
    return status();
}

// Same scheme as the dense section, with (index, value) entries in place of values. Entry order
// within a run is kept, as the reader requires strictly increasing indices inside each constant.
int32_t Writer::writeSparseSection() {
    const std::vector<int32_t>& reached = numbers[KIND_S].reached;
    if (reached.empty()) return OKAY;
    std::vector<Interval> given;
    std::vector<SparseRow> rows;
    SparseRow s;
    for (int32_t i : reached) {
        // Merged runs are unions of runs checked here, so the entry loop below stays inside the
        // table.
        if (store.readSparse(i, s) != OKAY || s.nzs < 0 || !store.hasRun(TABLE_ENTRY, s.entries, s.nzs))
            return INTERNAL_ERROR;
        given.push_back({s.entries, static_cast<int64_t>(s.entries) + s.nzs});
        rows.push_back(s);
    }
    std::vector<Interval> merged = mergeIntervals(given);
    std::vector<int64_t> packed = rebaseIntervals(given, merged);
    header("SPARSE");
    for (size_t i = 0; i < given.size(); ++i) {
        entry();
        if (!writeDims(rows[i].shape)) return INTERNAL_ERROR;
        out.writeText(" ", 1);
        out.writeInt(rows[i].nzs);
        out.writeText(" ", 1);
        // This is the start in the packed sequence, not the stored one: entries of unreached
        // constants are left out, so stored starts would point at the wrong pairs.
        out.writeInt64(packed[i]);
    }
    if (out.failed()) return IO_ERROR;
    int64_t k = 0;
    EntryRow e;
    for (const Interval& m : merged) {
        for (int64_t r = m.start; r < m.end; ++r, ++k) {
            if (store.readEntry(static_cast<int32_t>(r), e) != OKAY) return INTERNAL_ERROR;
            if (k % 2 == 0) {
                entry();
                if (out.failed()) return IO_ERROR;
            } else {
                out.writeText(" ", 1);
            }
            out.writeInt64(e.index);
            out.writeText(" ", 1);
            out.writeDouble(e.value);
        }
    }
    return status();
}

int32_t Writer::run() {
    // Needed even if checkModelWritable() has just passed the same model: that call used a Writer
    // of its own, and this one has no file numbers until check() has run.
    if (int32_t c = check(); c != OKAY) return c;

    // The one line without a leading "\n". Later lines each begin with theirs, which is why the
    // file ends without a newline.
    out.writeText("MODEL", 5);
    // An empty name is no name: "MODEL " would read back without one.
    if (model->name && !model->name->empty()) {
        out.writeText(" ", 1);
        out.writeText(model->name->c_str());
    }
    if (model->objective >= 0) {
        entry();
        // Both words are four characters with their blank, matching the length given.
        out.writeText(isMinimise(model) ? "MIN " : "MAX ", 4);
        if (!writeOperand(model->objective, KIND_E)) return INTERNAL_ERROR;
    }
    if (out.failed()) return IO_ERROR;

    // Constraints are written in stored order and without numbers, since no operand refers to a
    // constraint.
    if (!model->constraints.empty()) {
        header("CONSTR");
        for (const ApiConstraint& c : model->constraints) {
            entry();
            out.writeText(kConstrSenseNames[c.sense]);
            out.writeText(" ", 1);
            if (!writeOperand(c.lhsRef, c.lhsKind)) return INTERNAL_ERROR;
            out.writeText(" ", 1);
            if (!writeOperand(c.rhsRef, c.rhsKind)) return INTERNAL_ERROR;
            if (out.failed()) return IO_ERROR;
        }
    }

    if (!numbers[KIND_E].reached.empty()) {
        header("EXPR");
        ExprRow expr;
        std::vector<OperandRow> operands;
        for (int32_t e : numbers[KIND_E].reached) {
            if (store.readExpr(e, expr) != OKAY || store.readOperands(expr, operands) != OKAY) return INTERNAL_ERROR;
            entry();
            // Codes below kOperatorCodeCount have their name in the table; other ids are looked up
            // in the function registry, and an id unknown there means an inconsistent store.
            if (expr.opr >= 0 && expr.opr < kOperatorCodeCount) {
                out.writeText(kOperatorCodeNames[expr.opr]);
            } else {
                const FunctionInfo* f = findFunction(expr.opr);
                if (f == nullptr) return INTERNAL_ERROR;
                out.writeText(f->code);
            }
            for (const OperandRow& o : operands) {
                out.writeText(" ", 1);
                if (!writeOperand(o.ref, o.kind)) return INTERNAL_ERROR;
            }
            if (out.failed()) return IO_ERROR;
        }
    }

    // Expressions may name variables and constants that come further down, because the reader
    // resolves references only after the last section. What must hold is that each section lists
    // its entities in the order of their file numbers.
    if (int32_t c = writeEntities(KIND_V, "VAR"); c != OKAY) return c;
    if (int32_t c = writeEntities(KIND_P, "PARAM"); c != OKAY) return c;
    if (int32_t c = writeRanges(); c != OKAY) return c;
    if (int32_t c = writeShapes(); c != OKAY) return c;
    if (int32_t c = writeDenseSection(); c != OKAY) return c;
    if (int32_t c = writeSparseSection(); c != OKAY) return c;
    return status();
}

}  // namespace

int32_t checkModelWritable(const ApiModel* model) {
    if (model == nullptr || !model->store) return INTERNAL_ERROR;
    // Nothing is written; the writer needs a stream all the same.
    struct Discard final : OStream {
        // Claims that the full length was taken, so the stream never counts as failed.
        int32_t write(const char*, int32_t length) override { return length; }
    } discard;
    Writer writer(model, discard);
    return writer.check();
}

int32_t writeModelFile(const ApiModel* model, OStream& out) {
    if (model == nullptr || !model->store) return INTERNAL_ERROR;
    Writer writer(model, out);
    const int32_t code = writer.run();
    // What is still buffered goes out even after a failure, as the text
    // before it did.
    const bool flushed = out.flush();
    // An error from run() is returned even when the flush fails too, so the first cause is not
    // replaced by IO_ERROR.
    return code == OKAY && !flushed ? IO_ERROR : code;
}
