/*
 * Turns flat indices into single-element windows, then has the node build one linear form per
 * window, so output k belongs to index k.
 */
#include "CAS/AST/forms/ENodeElementForms.h"

#include <cstddef>

#include "CAS/storage/SliceIndices.h"

namespace kp {

namespace {

SliceRange windowAt(const std::vector<int>& position) {
    SliceRange w;
    for (int p : position) w.push(p, -1, 1, 1);
    return w;
}

}  // namespace

std::vector<SliceRange> elementWindows(const std::vector<int>& shape, const std::vector<int>& flatIndices) {
    std::vector<SliceRange> out;
    out.reserve(flatIndices.size());
    if (shape.empty()) {
        // The index values are not looked at here.
        out.resize(flatIndices.size());
        return out;
    }
    SliceRange w;
    for (std::size_t k = 0; k < flatIndices.size(); ++k) {
        // For indices 4, 5, 9 the window for 5 is stepped from that for 4, while 9 is unravelled;
        // a repeated index is unravelled again.
        if (k > 0 && flatIndices[k] == flatIndices[k - 1] + 1)
            advanceIndex(w, shape);
        else
            w = windowAt(unravelIndex(shape, flatIndices[k]));
        out.push_back(w);
    }
    return out;
}

std::vector<Linear> perElementForms(const ENode* node, const std::vector<int>& flatIndices) {
    std::vector<Linear> forms;
    forms.reserve(flatIndices.size());
    for (const SliceRange& w : elementWindows(node->shape, flatIndices)) forms.push_back(node->toLinear(w));
    return forms;
}

}  // namespace kp
