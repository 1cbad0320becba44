// pogs::Pogs: the graph-form alternating-direction solver of
//
//     minimize f(y) + g(x)  subject to  y = A x
//
// over a DenseModel (pogs_model.h): per iteration one proximal step on
// every scalar function at the step 1/rho, over-relaxation with the factor
// 1.7, the projection onto the graph of A and the exact primal and dual
// residuals.  It works on the equilibrated matrix D A E with the functions'
// argument scales adjusted, so the iterates are scaled coordinates until
// writeBackSolution undoes the scaling.
//
// In a normal solve it runs no loop of its own: setup registers one
// iteration as the single function sub-problem of block 0, and the base's
// statistics step (computeResidual) does the dual update and the penalty
// rule.  solveAll is a reduced loop of its own for direct use.
//
// Vectors of m + n entries hold the x part (n) first, then the y part (m);
// `scaling` holds d (m) first, then e (n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/ZORV/POGS/cpu/pogs_model.h"
#include "Model/ZORV/admm/ZORV.h"

namespace kp {
class BasicPFun;
}

namespace pogs {

template <class T>
class Pogs : public kp::ZORV {
public:
    using ValueFn = std::function<T(T)>;
    using ProxFn = std::function<T(T, T)>;

    Pogs();
    ~Pogs() override;

    // Binds the model, prepares the data and registers the iteration.
    std::int32_t setup() override;
    // The objective at the proximal point, the dual update, the penalty rule.
    void computeResidual() override;
    // The primal residual below its tolerance, and the dual residual and
    // the gap below theirs on the caller's model (the equilibration
    // undone), so that a success does not depend on the scaling.
    bool checkTerminal() override;
    // The summary block, the unscaled point and duals into the results.
    void writeBackSolution() override;
    // Steps until the iteration limit, a failing step or the stop test;
    // then finalize.  Returns the status.
    std::int32_t solveAll() override;
    void exportX(double* buffer) override;
    // x of the current proximal point with the equilibration undone (E x'),
    // without touching the iterate; empty before the first iteration.
    std::vector<double> getX() const override;
    // y of the current proximal point with the equilibration undone (D⁻¹ y').
    std::vector<double> getZ() const override;
    void exportZ(double* buffer) override;
    // ||y 1/2|| and ||x part of the iterate||.
    double primalScale() const override;
    double dualScale() const override;
    // Keeps rho * zt fixed.
    void onPenaltyChanged(double oldRho, double newRho) override;

    // Allocation, matrix copy, equilibration and Gram matrix, once; 1 when
    // already done.
    int _Init();
    void prepareData();
    // One iteration of the graph-form method.
    void iterate();

    std::size_t rows = 0;
    std::size_t cols = 0;
    DenseModel<T>* pogsModel = nullptr;  // not owned

    std::vector<T> iterateVec;  // z = (x, y) on the graph
    std::vector<T> scaledDual;  // zt
    std::vector<T> previous;    // zp
    std::vector<T> proxPoint;   // z 1/2
    std::vector<T> scratch;     // w
    std::vector<T> scaling;     // (d, e)

    // The functions of the scaled problem; the operators below may refer
    // to them, so they live as long as the operators.
    std::vector<std::shared_ptr<kp::BasicPFun>> rowScaled, colScaled;
    std::vector<ValueFn> rowValueFns, colValueFns;
    std::vector<ProxFn> rowProxFns, colProxFns;

    std::vector<T> xOut, yOut, muOut, lambdaOut;

    T one = T(1);
    T zero = T(0);
    bool initialized = false;
    std::uint32_t lastDecreaseIter = 0;
    std::uint32_t lastIncreaseIter = 0;
    double startTime = 0.0;
    double initTime = 0.0;
    double gap = 0.0;
    double gapTol = 0.0;
    double primalTol = 0.0;
    double dualTol = 0.0;
    // The dual residual and the dual and gap tolerances with the
    // equilibration undone (the gap itself does not depend on it); the dual
    // figures are largest entries, the gap's a norm product.
    double unscaledDualResidual = 0.0;
    double unscaledDualTol = 0.0;
    double unscaledGapTol = 0.0;
    double rhoFactor = 1.05;
    double balanceFactor = 1.0;

private:
    void buildOperators(const std::vector<std::shared_ptr<kp::BasicPFun>>& fns, std::vector<ProxFn>& prox,
                        std::vector<ValueFn>& value);
    double objectiveAtProxPoint() const;
    void measureUnscaledTolerances();
    static double unscaledNorm(const T* v, std::size_t count, const T* s, int power);
    static double unscaledLargest(const T* v, std::size_t count, const T* s, int power);
    void updateDual();
    // Moves rho by the residual balance; true when rho changed.
    bool penaltyRule();
    void printHeader() const;
    void printSummaryBlock() const;
};

// The function sub-solver of the iteration: one Pogs::iterate, success.
template <class T>
std::int32_t pogsIterationCallback(kp::DecomposeSolver* owner, std::int32_t id);

// out[i] := fns[i](step, v[i]) for every function.
template <class T>
void applyScalarProx(const std::vector<std::function<T(T, T)>>& fns, T step, const T* v, T* out);
// sum_i fns[i](v[i]), accumulated in T.
template <class T>
T sumScalarValues(const std::vector<std::function<T(T)>>& fns, const T* v);
// a_i := a_i / d_i (divide) or a_i * e_i (multiply), formed in T.
template <class T>
void divideArgumentScales(std::vector<std::shared_ptr<kp::BasicPFun>>& fns, const T* d);
template <class T>
void multiplyArgumentScales(std::vector<std::shared_ptr<kp::BasicPFun>>& fns, const T* e);
// A copy of f on a one-element variable of its own, so that its operators
// act on exactly one value.
std::shared_ptr<kp::BasicPFun> asScalarFunction(const kp::BasicPFun& f);

extern template class Pogs<float>;
extern template class Pogs<double>;

}  // namespace pogs
