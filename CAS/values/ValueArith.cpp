/*
 * Builds sums, products, transposes and tilings of values. An operation looks at shapes and
 * constant scalars first, because these decide whether a result can be computed or scaled directly
 * or needs an operator node. Most paths that build a node pass it to simplifyValue, so folding
 * rules live there and not here. Operands arrive by value and are moved into the nodes, so
 * whatever is needed from one, such as its shape, must be read before its move.
 */
#include "CAS/values/ValueArith.h"

#include <vector>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/Simplify.h"
#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

bool isOneByOne(const Value& v) { return v.rows == 1 && v.cols == 1; }

// a * b computed element by element into a matrix of the kept nonzeros.
ValuePtr eagerProduct(const Value& a, const Value& b) {
    std::vector<int> ri, ci;
    std::vector<double> vals;
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < b.cols; ++j) {
            // Row i of a against column j of b: [1 2] times the column (3, 4) gives 3 + 8 = 11,
            // stored as the triplet (0, 0, 11). A sum of exactly zero adds no triplet.
            double s = 0.0;
            for (int k = 0; k < a.cols; ++k) s += readOperand(a, i, k) * readOperand(b, k, j);
            if (s != 0.0) {  // a NaN is kept
                ri.push_back(i);
                ci.push_back(j);
                vals.push_back(s);
            }
        }
    return trelm::buildMatrixFromTriplets(ri, ci, vals, a.rows, b.cols);
}

}  // namespace

ValuePtr constantTimesValue(double c, ValuePtr v) {
    if (c == 1.0) return v;
    return makeConstantTimes(c, simplifyValue(std::move(v)));
}

ValuePtr valueTimesConstant(ValuePtr v, double c) { return constantTimesValue(c, std::move(v)); }

ValuePtr valueTimes(ValuePtr a, ValuePtr b) {
    // Both flags are taken before any move, as the branches below depend on them. Two 1 x 1
    // operands match neither scaling branch and reach the eager product, since 1 + 1 < 10.
    const bool a1 = isOneByOne(*a), b1 = isOneByOne(*b);
    if (!a1 && !b1 && a->cols != b->rows) ZORV_RAISE(kp::DimConsistentException, "CAS/Value", 1377);
    ValuePtr node;
    if (a1 && !b1) {
        if (a->isConstantScalar()) return makeConstantTimes(a->at(0, 0), std::move(b));
        node = makeScalarParamTimes(std::move(a), std::move(b));
    } else if (b1 && !a1) {
        if (b->isConstantScalar()) return makeConstantTimes(b->at(0, 0), std::move(a));
        node = makeScalarParamTimes(std::move(b), std::move(a));
    } else if (a->rows + b->cols < 10) {
        return eagerProduct(*a, *b);
    } else {
        // The casts give null for operands that are not stored matrices, which then go to the lazy
        // node. With stored counts, 19 entries together are multiplied now and 20 are not.
        const auto* ma = dynamic_cast<const trelm::Matrix*>(a.get());
        const auto* mb = dynamic_cast<const trelm::Matrix*>(b.get());
        if (ma && mb && ma->nnz() + mb->nnz() < 20)
            return trelm::sparse::cscTimesCsc(ma->toTriplets(), mb->toTriplets(), a->rows, b->cols);
        node = makeTimes(std::move(a), std::move(b));
    }
    return simplifyValue(std::move(node));
}

ValuePtr valueDotTimes(double c, int transposeA, ValuePtr a, int transposeB, ValuePtr b) {
    // Returns before either operand is looked at.
    if (c == 0.0) return makeCheckedScalarValueInt(0);
    if (a->isConstantScalar()) {
        // A constant scalar a is its own transpose, so transposeA plays no part; c = 2 and a = 3
        // leave 6 times b.
        const double s = c * a->at(0, 0);
        return constantTimesValue(s, transposeB == 1 ? valueTranspose(std::move(b)) : std::move(b));
    }
    if (b->isConstantScalar()) {
        const double s = c * b->at(0, 0);
        return constantTimesValue(s, transposeA == 1 ? valueTranspose(std::move(a)) : std::move(a));
    }
    ValuePtr ta = transposeA != 0 ? makeTranspose(std::move(a)) : std::move(a);
    ValuePtr tb = transposeB != 0 ? makeTranspose(std::move(b)) : std::move(b);
    ValuePtr node = makeDotTimes(std::move(ta), std::move(tb));
    if (c == 1.0) return simplifyValue(std::move(node));
    // constantTimesValue simplifies the product but not the scaling node around it. The outer call
    // lets c fold with what the product became, for example a constant scalar.
    return simplifyValue(constantTimesValue(c, std::move(node)));
}

ValuePtr dotTimes(ValuePtr a, ValuePtr b) { return valueDotTimes(1.0, 0, std::move(a), 0, std::move(b)); }

ValuePtr valueProduct(ValuePtr a, int kind, ValuePtr b) {
    if (kind == 0) return valueTimes(std::move(a), std::move(b));
    if (kind == 1) return valueDotTimes(1.0, 0, std::move(a), 0, std::move(b));
    return nullptr;
}

ValuePtr valuePlus(ValuePtr a, ValuePtr b) {
    const bool a1 = isOneByOne(*a), b1 = isOneByOne(*b);
    ValuePtr node;
    if (a1 && !b1) {
        // The tile is built in its own statement because it reads b's shape, and b is moved in the
        // next one. Within a single call the order of the two would not be fixed.
        ValuePtr tile = makeTile(b->shape(), std::move(a));
        node = makePlus(std::move(tile), std::move(b));
    } else if (!a1 && b1) {
        ValuePtr tile = makeTile(a->shape(), std::move(b));
        node = checkedValue(std::make_shared<PlusOp>(std::move(a), std::move(tile)));
    } else {
        node = checkedValue(std::make_shared<PlusOp>(std::move(a), std::move(b)));
    }
    return simplifyValue(std::move(node));
}

// For the scalars 5 and 3 the sum holds 5 and -1 * 3; simplification turns the second into -3 and
// then folds the sum to 2.
ValuePtr valueMinus(ValuePtr a, ValuePtr b) { return valuePlus(std::move(a), makeConstantTimes(-1, std::move(b))); }

ValuePtr constantPlusValue(double c, ValuePtr v) {
    if (c == 0.0) return v;
    // A 1 x 1 v gets a 1 x 1 tile, which simplifyTile removes again, so 2 plus the scalar 3 still
    // folds to 5.
    ValuePtr tile = makeTile(v->rows, v->cols, makeCheckedScalarValue(c));
    return simplifyValue(makePlus(std::move(tile), std::move(v)));
}

ValuePtr valuePlusConstant(ValuePtr v, double c) {
    if (c == 0.0) return v;
    return constantPlusValue(c, std::move(v));
}

ValuePtr constantMinusValue(double c, ValuePtr v) {
    if (v->isConstantScalar() && v->at(0, 0) == 0.0) return makeCheckedScalarValue(c);
    // Read here because v is moved into the negation on the next line, while the tile of c still
    // needs the shape.
    const MatrixShape shape = v->shape();
    ValuePtr n = makeConstantTimes(-1, std::move(v));
    ValuePtr s = makeCheckedScalarValue(c);
    ValuePtr t = checkedValue(std::make_shared<TitleOp>(shape, std::move(s)));
    return simplifyValue(makePlus(std::move(t), std::move(n)));
}

ValuePtr valueTranspose(ValuePtr v) { return simplifyValue(makeTranspose(std::move(v))); }

ValuePtr tileValue(int rows, int cols, ValuePtr v) {
    // Simplified before the comparison, so the shape tested is that of the value that is returned
    // or tiled.
    ValuePtr s = simplifyValue(std::move(v));
    if (s->rows == rows && s->cols == cols) return s;
    return checkedValue(std::make_shared<TitleOp>(rows, cols, std::move(s)));
}

}  // namespace kp
