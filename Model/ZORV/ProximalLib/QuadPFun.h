// kp::QuadPFun: f(x) = w * (0.5 * x'Qx + q'x) over the stacked elements x of
// a list of variables (list order, each variable's elements column-major).
//
// Q (n x n) and q (a 1 x n row, or a 1 x 1 constant standing for every
// element) are optional and shared between copies; the function never
// changes them.  It has no proximal map of its own: both proximal operators
// are empty, and the block solvers work on its quadratic model instead.
//
// The value operators copy what they need (Q shared, q read out into a
// vector) and keep their own scratch vector for Qx: two operators may run
// on two threads at once, one operator object must not.
//
// buildQuadPFun merges the quadratic models (QuadParts) of several pieces
// over one storage into one function of weight 1.
#pragma once

#include <memory>
#include <vector>

#include "CAS/linear/QuadTerm.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "matrices/Matrix.h"

namespace kp {

class QuadPFun : public ProximalFunction, public ProximalFunctionHelperMixin<QuadPFun> {
public:
    // Q and q are taken as matrices (evalAsMatrix: a matrix is shared, any
    // other value converted); null stays null.
    QuadPFun(double w, ValuePtr Q, ValuePtr q, std::vector<Var> vars);
    QuadPFun(double w, ValuePtr Q, std::vector<Var> vars);
    QuadPFun(const QuadPFun& other) = default;
    ~QuadPFun() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // "QuadPFun"
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;  // empty
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;  // empty
    ValueOpF valueOpF() override;
    // "0.5*x^T*Q*x + q*x" (either part left out when absent); several
    // variables are written as a list "[x,y]".  The weight is not written.
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    trelm::MatrixPtr Q;
    trelm::MatrixPtr q;
    int n = 0;
};

// kp::QuadParts, the quadratic model 0.5 * x'Px + q'x + constant of one
// function over its own elements, is the record of CAS/linear/QuadTerm.h (one
// definition, so both headers can meet in one file).

// A quadratic model and the variable whose elements (in the order of its
// index ranges) P and q index.
struct QuadPiece {
    QuadParts parts;
    Var var;
};

// Q itself, or where Q is dense but mostly zeros (at most one element in
// twenty) its nonzeros as compressed columns, for products with it.  A
// quadratic over a few elements of a long variable arrives as the whole
// square (the model's assembly sizes dense from the entries' extent, the
// buffer from the variable): QSHIP04L's Q is 2118 x 2118 with 98 nonzeros,
// and its dense product was most of each iteration's cost.  The sparse
// product forms the same sums over the same nonzeros; only their grouping
// (and so the last bits of a value) can differ.  The objective's value and
// the pieces' quadratic models multiply through this form.
trelm::MatrixPtr quadraticProductForm(trelm::MatrixPtr Q);

// One function of weight 1 over the union of the pieces' elements (all on
// the storage of the first piece): the P are summed into Q, the q into q.
// Linear coefficients that are 0 are dropped before summing (a sum that
// cancels to 0 stays); without any left the function has no q.  The
// constants are not read.  The list must not be empty.
std::shared_ptr<QuadPFun> buildQuadPFun(const std::vector<QuadPiece>& pieces);

}  // namespace kp
