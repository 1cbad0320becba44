// kp::ProximalFunction: the interface through which the solvers see every
// objective term, and kp::BatchScalarProxFun, its refinement for separable
// element-wise functions.
//
// A function is defined on an ordered list of variables.  The point handed
// to its operators is the concatenation of the variables' elements in list
// order, each variable's elements in the column-major order of its view.
// `weight` multiplies the whole function: f(x) = weight * g(x), g being what
// the concrete class defines.
//
// Operators are callables built on request (step first, point changed in
// place).  Whether an operator sees later changes to its function is the
// concrete class's choice; callers build operators after the last change.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/Memory.h"
#include "CAS/Value.h"
#include "CAS/storage/Var.h"

namespace kp {

// Operator types.  proximal: (t, x) -> x := argmin f(u) + |u - x|^2 / (2t);
// value: x -> f(x); batch proximal: one step per element.
using ProxOp = std::function<void(double t, double* x)>;
using ValueOp = std::function<double(const double* x)>;
using ProxOpF = std::function<void(float t, float* x)>;
using ValueOpF = std::function<float(const float* x)>;
using BatchProxOp = std::function<void(const double* t, double* x)>;
using BatchProxOpF = std::function<void(const float* t, float* x)>;

// Descriptive data carried with a function; nothing in the library reads it.
struct MetaEntry {
    double value = 0.0;
    std::vector<std::int32_t> ints1;
    std::vector<std::int32_t> ints2;
    std::vector<double> values;
};

struct FunctionMeta {
    std::string label;
    std::int32_t tag1 = 0;
    std::int32_t tag2 = 0;
    double param1 = -1.0;
    double param2 = -1.0;
    std::vector<MetaEntry> entries;
};

// Marker base that concrete classes list with themselves as T.
template <class T>
class ProximalFunctionHelperMixin {};

class ProximalFunction : public DumpAble {
public:
    ~ProximalFunction() override;

    // The weight (when it is not exactly 1.0; a NaN is written too) in the
    // stream's number format followed by "*", then print().  Not overridden.
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const final;
    virtual std::shared_ptr<ProximalFunction> clone() const = 0;
    virtual std::string name() const = 0;
    // Inserts the parameter values the function holds (pointer order).
    virtual void collectParams(std::set<ValuePtr>& params) const = 0;
    // weight >= 0 (false for NaN).
    virtual bool isConvex() const;
    // Replaces the descriptive record (a record moved onto itself keeps its
    // entries).
    virtual void setMeta(FunctionMeta&& m);
    virtual ProxOp proxOp() = 0;
    virtual ValueOp valueOp() = 0;
    virtual ProxOpF proxOpF() = 0;
    virtual ValueOpF valueOpF() = 0;
    // Brings the variables into the class's canonical form; nothing here.
    virtual void normalizeVar();
    // The text form without the weight.
    virtual std::ostream& print(std::ostream& os, const DumpOptions* mode) const = 0;

    // Copy of the first variable; an empty list first gets an empty variable
    // (so this call may change the function).
    Var getVar();
    // Copy of the first variable, or an empty variable; never changes the
    // function.
    Var firstVar() const;
    // Sum of rows * cols over the variables (0 for a variable without view).
    int varSize() const;
    // Position of the first element of the first variable whose storage id
    // part (low 32 bits) equals memoryId: the sizes of the variables before
    // it; -1 when none has it (a variable without a view has id -1).
    int varOffset(int memoryId) const;
    // The variables lie on one storage, in order, without gaps or overlaps,
    // and together cover all of it.  An empty list gives false.
    bool coversWholeMemory() const;
    // No two variables are equal.
    bool hasDistinctVars() const;
    // Replaces the variable list (normalizeVar is not called).
    void setVars(const std::vector<Var>& list);
    // Every variable equal to `from` becomes `to`.
    void replaceVar(const Var& from, const Var& to);
    // Every variable on storage `from` is bound to storage `to`.
    void rebindMemory(const Memory& from, const Memory& to);
    // For each variable whose storage is a key: every variable on that
    // storage is bound to the mapped storage.
    void remapMemories(const std::unordered_map<Memory, Memory>& map);
    // Looks only at the first variable: true when one of its storage indices
    // is in the set recorded for its storage.
    bool usesAnyElementOf(const std::map<Memory, std::set<int>>& used) const;

    FunctionMeta meta;
    std::int32_t reserved1 = 0;  // mark of the raw-model normalisation passes
    std::int32_t reserved2 = 0;  // carried only
    std::vector<Var> vars;
    double weight = 1.0;
    // Element offset of this function's segment in the solver's point
    // vector; written by the bipartite-block solver, 0 until then.
    std::int32_t segmentOffset = 0;

protected:
    ProximalFunction() = default;
    ProximalFunction(const ProximalFunction&) = default;
    ProximalFunction(ProximalFunction&&) = default;
    ProximalFunction& operator=(const ProximalFunction&) = default;
    ProximalFunction& operator=(ProximalFunction&&) = default;
};

using ProximalFunctionPtr = std::shared_ptr<ProximalFunction>;

// A separable function that also takes one step per element.
class BatchScalarProxFun : public ProximalFunction {
public:
    ~BatchScalarProxFun() override;

    virtual BatchProxOp batchProxOp() = 0;
    virtual BatchProxOpF batchProxOpF() = 0;
    // Scales the function element by element by the factors of s (what is
    // scaled is the class's; a class may ignore the call).
    virtual void scaleWeight(ValuePtr s) = 0;

protected:
    BatchScalarProxFun() = default;
    BatchScalarProxFun(const BatchScalarProxFun&) = default;
    BatchScalarProxFun(BatchScalarProxFun&&) = default;
    BatchScalarProxFun& operator=(const BatchScalarProxFun&) = default;
    BatchScalarProxFun& operator=(BatchScalarProxFun&&) = default;
};

// Sum of rows * cols over the function's variables.
int varElementCount(const ProximalFunction& f);
// Largest row count over the variables; 0 for none or no views.
int maxVarRows(const std::vector<Var>& list);
// The function's variables merged per storage: one column variable per
// distinct storage (in storage order) over the sorted, joined ranges.
std::vector<Var> collectMemoryVars(const ProximalFunction& f);

}  // namespace kp
