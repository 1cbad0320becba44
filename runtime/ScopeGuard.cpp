/*
 * Ties two callbacks to a scope; if onEnter throws, construction fails and onExit never runs.
 */
#include "runtime/ScopeGuard.h"

#include <utility>

ScopeGuard2::ScopeGuard2(std::function<void()> onEnter, std::function<void()> onExit)
    : onEnter_(std::move(onEnter)), onExit_(std::move(onExit)) {
    if (onEnter_) onEnter_();
}

ScopeGuard2::~ScopeGuard2() {
    try {
        if (onExit_) onExit_();
    } catch (...) {
    }
}
