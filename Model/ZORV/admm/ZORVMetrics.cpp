// Metrics and hyper-parameters of kp::ZORV by name, and the optimize
// callback that sees them once per iteration.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/admm/PenaltyValues.h"
#include "Model/ZORV/admm/SolverMetrics.h"
#include "Model/ZORV/admm/ZORV.h"
#include "runtime/HyperParams.h"

namespace kp {

namespace {

// Case-insensitive match against an upper-case name, without building a
// copy: the log asks for every column in every pass.
bool is(const std::string& name, const char* upper) {
    std::size_t i = 0;
    for (; upper[i] != '\0'; ++i)
        if (i >= name.size() || std::toupper(static_cast<unsigned char>(name[i])) != upper[i]) return false;
    return i == name.size();
}

bool isRhoName(const std::string& n) { return is(n, kMetricRho) || is(n, "CONSTR_PENALTY"); }
bool isAlphaName(const std::string& n) { return is(n, kMetricAlpha) || is(n, "OVER_RELAXATION_ALPHA"); }

bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }


// The callback's arrays: tunable entries first (flag 1), then the metrics
// (flag 0); a name the solver does not know contributes nothing.
struct CallbackArrays {
    std::vector<std::int32_t> intFlags, doubleFlags, intValues;
    std::vector<double> doubleValues;
    std::vector<std::string> intNames, doubleNames;
};

void collect(const ZORV& solver, const HyperParamRegistry& registry, std::int32_t flag, CallbackArrays& out) {
    double v = 0.0;
    for (const HyperParamDesc& d : registry.intList)
        if (solver.getReportedValue(d.name, v)) {
            out.intFlags.push_back(flag);
            out.intValues.push_back(static_cast<std::int32_t>(v));
            out.intNames.push_back(d.name);
        }
    for (const HyperParamDesc& d : registry.doubleList)
        if (solver.getReportedValue(d.name, v)) {
            out.doubleFlags.push_back(flag);
            out.doubleValues.push_back(v);
            out.doubleNames.push_back(d.name);
        }
}

}  // namespace

namespace {

// The metrics in the order getValue tries their names.
enum MetricIndex { kTime, kIterNum, kPrimalObj, kAlmObj, kPrimalInf, kDualInf, kRho, kAlpha, kMetric1 };

}  // namespace

int ZORV::metricIndex(const std::string& key) {
    if (is(key, kMetricTime)) return kTime;
    if (is(key, kMetricIterNum)) return kIterNum;
    if (is(key, kMetricPrimalObj)) return kPrimalObj;
    if (is(key, kMetricAlmObj)) return kAlmObj;
    if (is(key, kMetricPrimalInf)) return kPrimalInf;
    if (is(key, kMetricDualInf)) return kDualInf;
    if (isRhoName(key)) return kRho;
    if (isAlphaName(key)) return kAlpha;
    if (is(key, kMetricMetric1)) return kMetric1;
    return -1;
}

namespace {

bool metricValue(const ZORV& s, double primalObjective, double almObjective, double offset, int index,
                 double& value) {
    switch (index) {
    case kTime: value = s.stepSeconds; return true;
    case kIterNum: value = s.iter; return true;
    case kPrimalObj: value = primalObjective + offset; return true;
    case kAlmObj: value = almObjective + offset; return true;
    case kPrimalInf: value = s.primalResidual; return true;
    case kDualInf: value = s.dualResidual; return true;
    case kRho: value = s.rho; return true;
    case kAlpha: value = s.alpha; return true;
    case kMetric1: value = s.dualMetricValue; return true;
    default: return false;
    }
}

}  // namespace

bool ZORV::getValue(const std::string& name, double& value) const {
    const int index = metricIndex(name);
    const bool objective = index == kPrimalObj || index == kAlmObj;
    return metricValue(*this, primalObjective, almObjective, objective ? modelObjectiveOffset(model) : 0.0, index,
                       value);
}

// The objectives are solved on a model whose costs may have been brought to
// unit size, and a maximisation is solved negated; the model's objective
// scale takes both back to what the caller wrote.
bool ZORV::getReportedValue(const std::string& name, double& value) const {
    return reportedMetric(metricIndex(name), value);
}

bool ZORV::reportedMetric(int index, double& value) const {
    const bool objective = index == kPrimalObj || index == kAlmObj;
    if (!metricValue(*this, primalObjective, almObjective, objective ? modelObjectiveOffset(model) : 0.0, index, value))
        return false;
    if (objective) value *= modelObjectiveScale(model);
    return true;
}

// The penalty is kept usable (takeCallbackPenalty); the over-relaxation is taken
// as it is.
bool ZORV::setValue(const std::string& name, double value) {
    const std::string& key = name;
    if (isRhoName(key)) {
        takeCallbackPenalty(*this, value);
        return true;
    }
    if (isAlphaName(key)) {
        setAlpha(value);
        return true;
    }
    return false;
}

void ZORV::runHyperCallback() {
    // Both registrations happen once per process; a solve must not depend
    // on the interface having listed the metrics before.
    defineHyperParams();
    registerSolverMetrics();
    CallbackArrays a;
    const HyperParamRegistry& tunable = hyperParamRegistry();
    collect(*this, tunable, 1, a);
    const std::size_t tunableInts = a.intValues.size();
    const std::size_t tunableDoubles = a.doubleValues.size();
    collect(*this, metricRegistry(), 0, a);
    const std::vector<std::int32_t> intBefore = a.intValues;
    const std::vector<double> doubleBefore = a.doubleValues;

    params.callback(params.callback_data, a.intFlags.data(), a.doubleFlags.data(), a.intValues.data(),
                    a.doubleValues.data());

    // Only the tunable entries are read back; a cleared flag refuses the
    // change, and writes into metric entries are ignored.
    for (std::size_t i = 0; i < tunableInts; ++i)
        if (a.intFlags[i] != 0 && a.intValues[i] != intBefore[i]) setValue(a.intNames[i], a.intValues[i]);
    for (std::size_t i = 0; i < tunableDoubles; ++i)
        if (a.doubleFlags[i] != 0 && differs(a.doubleValues[i], doubleBefore[i]))
            setValue(a.doubleNames[i], a.doubleValues[i]);
}

}  // namespace kp
