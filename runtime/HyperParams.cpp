/*
 * Keeps two process-wide registries and fills the tunable one with its two built-in entries.
 */
#include "runtime/HyperParams.h"

#include <utility>

namespace {
constinit bool gHyperParamsDefined = false;
}

bool HyperParamRegistry::contains(const std::string& name) const {
    for (const HyperParamDesc& d : intList)
        if (d.name == name) return true;
    for (const HyperParamDesc& d : doubleList)
        if (d.name == name) return true;
    return false;
}

void HyperParamRegistry::add(const HyperParamDesc& desc) {
    HyperParamDesc copy = desc;
    addMoved(std::move(copy));
}

// A duplicate returns before anything is moved, so the caller's descriptor stays intact.
void HyperParamRegistry::addMoved(HyperParamDesc&& desc) {
    if (contains(desc.name)) return;
    // Numbering runs across both lists and is taken before the push: on an empty registry the two
    // built-in entries get 0 and 1, though both are floating.
    desc.index = static_cast<int32_t>(intList.size() + doubleList.size());
    if (desc.isInt != 0) intList.push_back(std::move(desc));
    else doubleList.push_back(std::move(desc));
}

HyperParamRegistry& hyperParamRegistry() {
    static HyperParamRegistry registry;
    return registry;
}

HyperParamRegistry& metricRegistry() {
    static HyperParamRegistry registry;
    return registry;
}

void addHyperParam(HyperParamDesc&& desc) { hyperParamRegistry().addMoved(std::move(desc)); }

void defineHyperParams() {
    // Later calls return here without building the descriptors again.
    if (gHyperParamsDefined) return;
    addHyperParam({"constr_penalty", 0, 0, 1.0, 1e-6, 1e6, "约束惩罚因子", "Constraint penalty factor"});
    addHyperParam({"over_relaxation_alpha", 0, 0, 1.0, 0.1, 1.618, "超松弛因子", "Over-relaxation factor"});
    gHyperParamsDefined = true;
}
