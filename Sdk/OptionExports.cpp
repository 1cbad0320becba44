// The option exports: the information tables by index, and each model's
// current option values by name.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Sdk/ApiModel.h"
#include "Sdk/OptionInfoTable.h"
#include "Sdk/zorv.h"

namespace {

// Must match the name in the option table exactly, because zorv_set_double_opt compares it with
// strcmp.
const char* const kStartingPenaltyOption = "initial_penalty_param_value";

// The model's value arrays, sized to the option table (a handle made before
// the table was complete gets the defaults).
bool ensureOptionValues(ApiModel* model) {
    // Once this returns, an index found in the option table is valid in the matching value array.
    // If either array has the wrong size both are reset, so values set earlier in the other one go
    // back to their defaults too.
    const OptionInfoTable& t = optionInfo();
    if (model->intOptionValues.size() != t.intDefault.size() ||
        model->doubleOptionValues.size() != t.doubleDefault.size())
        initOptionValues(model);
    return true;
}

// Lets callers of the exports pass null for each output they don't want.
template <class T>
void put(T* out, T value) {
    if (out != nullptr) *out = value;
}

// Serves the option table and the hyper table alike, as both have the same type. An index outside
// the table writes no output. The texts are the table's own pointers and not copies, so the caller
// must not free them.
int32_t intEntry(const OptionInfoTable& t, int32_t index, const char** name, int32_t* settable, int32_t* lo,
                 int32_t* hi, int32_t* def, const char** zh, const char** en) {
    if (index < 0 || index >= t.intCount() || static_cast<size_t>(index) >= t.intName.size()) return OPT_NOT_FOUND;
    const size_t i = static_cast<size_t>(index);
    put(name, t.intName[i]);
    put(settable, t.intSettable[i]);
    put(lo, t.intLo[i]);
    put(hi, t.intHi[i]);
    put(def, t.intDefault[i]);
    put(zh, t.intChinese[i]);
    put(en, t.intEnglish[i]);
    return OKAY;
}

// Double entries are numbered from 0 on their own, apart from the integer ones, so index 0 is
// valid in both functions and names different entries.
int32_t doubleEntry(const OptionInfoTable& t, int32_t index, const char** name, int32_t* settable, double* lo,
                    double* hi, double* def, const char** zh, const char** en) {
    if (index < 0 || index >= t.doubleCount() || static_cast<size_t>(index) >= t.doubleName.size())
        return OPT_NOT_FOUND;
    const size_t i = static_cast<size_t>(index);
    put(name, t.doubleName[i]);
    put(settable, t.doubleSettable[i]);
    put(lo, t.doubleLo[i]);
    put(hi, t.doubleHi[i]);
    put(def, t.doubleDefault[i]);
    put(zh, t.doubleChinese[i]);
    put(en, t.doubleEnglish[i]);
    return OKAY;
}

}  // namespace

// Replaces both arrays whole, which also corrects their sizes; ensureOptionValues depends on that.
void initOptionValues(ApiModel* model) {
    if (model == nullptr) return;
    const OptionInfoTable& t = optionInfo();
    model->intOptionValues = t.intDefault;
    model->doubleOptionValues = t.doubleDefault;
}

void resetOptionValues(ApiModel* model) { initOptionValues(model); }

extern "C" {

// No exception may leave a C function. Answering 0 on failure means that a caller looping over
// indices 0 to count - 1 simply does nothing.
ZORV_API int32_t zorv_num_int_opts(void) {
    try {
        return optionInfo().intCount();
    } catch (...) {
        return 0;
    }
}

ZORV_API int32_t zorv_num_double_opts(void) {
    try {
        return optionInfo().doubleCount();
    } catch (...) {
        return 0;
    }
}

// The hyper exports here only describe entries; the getters and setters by name below work on the
// option table alone.
ZORV_API int32_t zorv_num_int_hypers(void) {
    try {
        return hyperInfo().intCount();
    } catch (...) {
        return 0;
    }
}

ZORV_API int32_t zorv_num_double_hypers(void) {
    try {
        return hyperInfo().doubleCount();
    } catch (...) {
        return 0;
    }
}

// A caller can tell a bad index, OPT_NOT_FOUND, from a failure to reach the table, INTERNAL_ERROR.
ZORV_API int32_t zorv_get_int_opt_info(int32_t index, const char** name, int32_t* settable, int32_t* lo,
                                       int32_t* hi, int32_t* def, const char** zh, const char** en) {
    try {
        return intEntry(optionInfo(), index, name, settable, lo, hi, def, zh, en);
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_get_double_opt_info(int32_t index, const char** name, int32_t* settable, double* lo,
                                          double* hi, double* def, const char** zh, const char** en) {
    try {
        return doubleEntry(optionInfo(), index, name, settable, lo, hi, def, zh, en);
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_get_int_hyper_info(int32_t index, const char** name, int32_t* settable, int32_t* lo,
                                         int32_t* hi, int32_t* def, const char** zh, const char** en) {
    try {
        return intEntry(hyperInfo(), index, name, settable, lo, hi, def, zh, en);
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_get_double_hyper_info(int32_t index, const char** name, int32_t* settable, double* lo,
                                            double* hi, double* def, const char** zh, const char** en) {
    try {
        return doubleEntry(hyperInfo(), index, name, settable, lo, hi, def, zh, en);
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

// The model isn't const because reading may first have to fill its value arrays. With a null
// `value` the call still tells whether the option exists.
ZORV_API int32_t zorv_get_int_opt(ApiModel* model, const char* name, int32_t* value) {
    try {
        if (model == nullptr) return INTERNAL_ERROR;
        const int32_t i = optionInfo().findInt(name);
        if (i < 0) return OPT_NOT_FOUND;
        ensureOptionValues(model);
        put(value, model->intOptionValues[static_cast<size_t>(i)]);
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

// On an error `*value` is left as it was. zorv_optimize reads its time limit through this function
// and picks its own fallback when the code isn't OKAY.
ZORV_API int32_t zorv_get_double_opt(ApiModel* model, const char* name, double* value) {
    try {
        if (model == nullptr) return INTERNAL_ERROR;
        const int32_t i = optionInfo().findDouble(name);
        if (i < 0) return OPT_NOT_FOUND;
        ensureOptionValues(model);
        put(value, model->doubleOptionValues[static_cast<size_t>(i)]);
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_set_int_opt(ApiModel* model, const char* name, int32_t value) {
    try {
        if (model == nullptr) return INTERNAL_ERROR;
        const OptionInfoTable& t = optionInfo();
        const int32_t i = t.findInt(name);
        if (i < 0) return OPT_NOT_FOUND;
        // The value is checked before the model is touched, so a refused one leaves the current
        // setting in place, and the table's own code goes back to the caller.
        const int32_t code = t.checkInt(i, value);
        if (code != OKAY) return code;
        ensureOptionValues(model);
        model->intOptionValues[static_cast<size_t>(i)] = value;
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_set_double_opt(ApiModel* model, const char* name, double value) {
    try {
        if (model == nullptr) return INTERNAL_ERROR;
        const OptionInfoTable& t = optionInfo();
        const int32_t i = t.findDouble(name);
        if (i < 0) return OPT_NOT_FOUND;
        // A NaN fails neither bound comparison and is stored, except for the
        // starting penalty, which no NaN can stand for.
        if (std::isnan(value) && std::strcmp(name, kStartingPenaltyOption) == 0) return OPT_VAL_OUT_OF_BOUND;
        // For a NaN this check is no barrier, which is why the starting penalty is tested
        // separately above. Other values out of bounds are refused here, before the arrays change.
        const int32_t code = t.checkDouble(i, value);
        if (code != OKAY) return code;
        ensureOptionValues(model);
        model->doubleOptionValues[static_cast<size_t>(i)] = value;
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

// There is no return value to carry an error, so an exception is swallowed and a null model is
// ignored.
ZORV_API void zorv_reset_opts(ApiModel* model) {
    try {
        if (model != nullptr) resetOptionValues(model);
    } catch (...) {
    }
}

}  // extern "C"
