/*
 * Answers how many options, hyper-parameters and metrics exist and what each one looks like, so
 * that a caller can build a table by asking for a count and then for every index below it. Both
 * entry points first make sure the definitions exist, then choose by group and type, and raise an
 * exception for a combination they don't know. The values are read from the shared default
 * parameters and the two registries and go out through optional pointers. Within a type, two lists
 * are joined end to end, so counting and lookup must keep the same order.
 */
#include "Interface/OptionInfo.h"

#include <string>

#include "Model/ZORV/admm/SolverMetrics.h"
#include "runtime/Exception.h"
#include "runtime/HyperParams.h"
#include "runtime/OptionTable.h"
#include "runtime/SolverParams.h"

namespace {

const char* const kSource = "Interface/PyInterface";

// Both entry points run this before they read a table, so an index means the same entry whichever
// of them is called first.
void defineAll() {
    op::defineOptions();
    defineHyperParams();
    registerSolverMetrics();
}

// The pointer carries no type, so T must match exactly what the caller's storage holds; a null
// pointer means the field isn't wanted.
template <class T>
void put(void* out, T value) {
    if (out != nullptr) *static_cast<T*>(out) = value;
}

void putText(const char** out, const char* text) {
    if (out != nullptr) *out = text;
}

// Type 0 writes int32_t and anything else writes double. The integer cast drops the fraction, so
// 2.7 arrives as 2. Casting a double beyond the int32_t range is undefined behaviour, which is why
// hyper-parameter and metric numbers pass through clampToInt32 first.
void putNumbers(int type, void* lo, void* hi, void* def, double l, double h, double d) {
    if (type == 0) {
        put<int32_t>(lo, static_cast<int32_t>(l));
        put<int32_t>(hi, static_cast<int32_t>(h));
        put<int32_t>(def, static_cast<int32_t>(d));
    } else {
        put<double>(lo, l);
        put<double>(hi, h);
        put<double>(def, d);
    }
}

// Integer conversion of a registry number that an int32 may not hold.
double clampToInt32(double v) {
    // NaN is the one value unequal to itself and becomes 0. Infinity or 3e9 gives 2147483647, and
    // -3e9 gives -2147483648; 2.5 passes unchanged and loses its fraction later in putNumbers.
    if (!(v == v)) return 0.0;
    if (v >= 2147483647.0) return 2147483647.0;
    if (v <= -2147483648.0) return -2147483648.0;
    return v;
}

std::string unknownGroupText(int group) {
    return "the option group " + std::to_string(group) + " is neither 0 (options) nor 1 (hyper-parameters and metrics)";
}

std::string noEntryText(int index) { return "there is no option entry " + std::to_string(index) + " of that type"; }

}  // namespace

int getOptionCount(int group, int type) {
    defineAll();
    if (group == 0) {
        const op::OptionSet& set = defaultSolverParams().options;
        // Bools count as integers here because applyOptionArrays reads both from one array, bool j
        // at position ints + j.
        if (type == 0) return static_cast<int>(set.ints.size() + set.bools.size());
        if (type == 1) return static_cast<int>(set.doubles.size());
        ZORV_RAISE(kp::CPythonGetError, kSource, 815,
                   "the option type " + std::to_string(type) + " is neither 0 (int) nor 1 (double)");
    }
    if (group == 1) {
        const HyperParamRegistry& hyper = hyperParamRegistry();
        const HyperParamRegistry& metric = metricRegistry();
        if (type == 0) return static_cast<int>(hyper.intCount() + metric.intCount());
        if (type == 1) return static_cast<int>(hyper.doubleCount() + metric.doubleCount());
        ZORV_RAISE(kp::CPythonGetError, kSource, 828,
                   "the option type " + std::to_string(type) + " is neither 0 (int) nor 1 (double)");
    }
    ZORV_RAISE(kp::CPythonGetError, kSource, 831, unknownGroupText(group));
}

void getOptionInfo(int group, int type, int index, void* lo, void* hi, void* def, const char** name,
                   const char** zhText, const char** enText, int32_t* settable) {
    // Tested before group and type, so a negative index is reported as a missing entry even when
    // the group is wrong too.
    if (index < 0) ZORV_RAISE(kp::CPythonGetError, kSource, 859, noEntryText(index));
    // The metrics too: a caller may ask for an entry before any count.
    defineAll();
    const size_t i = static_cast<size_t>(index);
    if (group == 0) {
        const op::OptionSet& set = defaultSolverParams().options;
        const op::Option* option = nullptr;
        if (type == 0) {
            // With 3 ints and 2 bools, index 4 is bool 1, while index 5 leaves 2, which is not
            // below 2, so option stays null. The unsigned subtraction can't wrap, because it is
            // reached only when i is at least the int count.
            if (i < set.ints.size()) {
                const op::IntOption& o = set.ints[i];
                putNumbers(0, lo, hi, def, o.range.lower, o.range.upper, o.value);
                option = &o;
            } else if (i - set.ints.size() < set.bools.size()) {
                const op::BoolOption& o = set.bools[i - set.ints.size()];
                putNumbers(0, lo, hi, def, 0, 1, o.value ? 1 : 0);
                option = &o;
            }
        } else if (type == 1) {
            if (i < set.doubles.size()) {
                const op::DoubleOption& o = set.doubles[i];
                putNumbers(1, lo, hi, def, o.range.lower, o.range.upper, o.value);
                option = &o;
            }
        } else {
            ZORV_RAISE(kp::CPythonGetError, kSource, 894,
                       "the option type " + std::to_string(type) + " is neither 0 (int) nor 1 (double)");
        }
        // Past the last entry: refused like a negative index.
        if (option == nullptr) ZORV_RAISE(kp::CPythonGetError, kSource, 859, noEntryText(index));
        putText(name, option->name());
        putText(zhText, option->secondaryHelp().text.c_str());
        putText(enText, option->primaryHelp().text.c_str());
        if (settable != nullptr) *settable = 1;
        return;
    }
    if (group == 1) {
        // Checked up front because the selections below treat every type other than 0 as floating.
        if (type != 0 && type != 1)
            ZORV_RAISE(kp::CPythonGetError, kSource, 944,
                       "the option type " + std::to_string(type) + " is neither 0 (int) nor 1 (double)");
        const HyperParamRegistry& hyper = hyperParamRegistry();
        const HyperParamRegistry& metric = metricRegistry();
        const size_t h = type == 0 ? hyper.intCount() : hyper.doubleCount();
        const size_t m = type == 0 ? metric.intCount() : metric.doubleCount();
        const HyperParamDesc* d = nullptr;
        int32_t canSet = 1;
        // Hyper-parameters come first, then metrics. With 4 and 2 of them, index 5 is metric 1 and
        // is marked read-only, and index 6 finds nothing.
        if (i < h) {
            d = type == 0 ? &hyper.intAt(i) : &hyper.doubleAt(i);
        } else if (i - h < m) {
            d = type == 0 ? &metric.intAt(i - h) : &metric.doubleAt(i - h);
            canSet = 0;
        }
        if (d == nullptr) ZORV_RAISE(kp::CPythonGetError, kSource, 859, noEntryText(index));
        if (type == 0)
            putNumbers(0, lo, hi, def, clampToInt32(d->lower), clampToInt32(d->upper), clampToInt32(d->defaultValue));
        else
            putNumbers(1, lo, hi, def, d->lower, d->upper, d->defaultValue);
        // The caller receives pointers into the registry's own strings, not copies, so an entry
        // must not be changed or moved while they are in use.
        putText(name, d->name.c_str());
        putText(zhText, d->zhText.c_str());
        putText(enText, d->enText.c_str());
        if (settable != nullptr) *settable = canSet;
        return;
    }
    ZORV_RAISE(kp::CPythonGetError, kSource, 947, unknownGroupText(group));
}
