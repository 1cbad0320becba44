// kp::Linf: the largest absolute row sum of the matrix variable X,
// w * max_r sum_c |x(r, c)| (axis -1, and every axis other than 0 and 1 in
// the value), or w * the sum of the largest absolute entries of the columns
// (axis 0) or rows (axis 1).  The constructor sets axis -1.
//
// A single row or a single column under axis -1 is a vector, and its value
// and proximal point are those of the vector's infinity norm,
// w * max |x_i|: for one row that is its largest absolute entry, not its
// absolute sum, so the value and the proximal operator describe the same
// function for every shape.
//
// Proximal operator, s = t * w: for axis -1 with rows > 1 and cols > 1 the
// row-sum step (rowSumProx); otherwise the clipping step of kp::Max on |X|
// with the signs put back.  An axis other than -1, 0 and 1 makes every call
// of the proximal operator throw the invalid-axis exception of kp::Max.
#pragma once

#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Linf : public ProximalFunction, public ProximalFunctionHelperMixin<Linf> {
public:
    Linf(double w, Var x);
    Linf(const Linf& other) = default;
    ~Linf() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Linf(<variable>, <axis>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    std::int32_t axis = -1;
};

// The proximal point of s * max_i |v_i|: every value becomes
// sign(v_i) * max(0, min(|v_i|, tau)), tau the level at which the |v_i|
// above it lose s in total; the zero vector when s >= sum |v_i|.
std::vector<double> linfProxOfVector(const std::vector<double>& v, double s);

// What the row-sum step knows of the rows, T the precision in which the
// sorted absolute values and running means are held.
template <class T>
struct RowSumTable {
    std::vector<std::pair<double, int>> order;  // (absolute row sum, row), descending
    std::vector<T> sortedAbs;  // row order[i]'s |x| descending, at i * cols
    std::vector<T> means;      // their running means, same layout
};

// Fills the table from a row-major rows x cols array.  Returns true (and
// leaves the values and means unfilled) when s is at least
// sum_r max_c |x(r, c)|, the dual norm, in which case the proximal point is
// zero; a smaller s with s >= the largest row sum still leaves a non-zero
// point, which the bisection over [0, largest row sum] finds.
template <class T>
bool sortRowsByAbsSum(double s, int rows, int cols, const double* rowMajor, RowSumTable<T>& table);

// The proximal point of s * max_r sum_c |x(r, c)| on a column-major array,
// in place, by bisection on the level of the largest row sums (tolerance
// 1e-6, at most 200 passes, and no further once the midpoint of the bounds
// equals one of them).
// s = 0 leaves x as it is; so does a non-finite row sum, for which no level
// exists.
template <class T>
void rowSumProx(double* x, int rows, int cols, double s);

}  // namespace kp
