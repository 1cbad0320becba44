// Runs one function object on entry to a scope and another on leaving it.
#pragma once

#include <functional>

class ScopeGuard2 {
public:
    // Runs onEnter at once when it is not empty.
    ScopeGuard2(std::function<void()> onEnter, std::function<void()> onExit);
    // Runs onExit when it is not empty; lets no exception escape.
    ~ScopeGuard2();

    ScopeGuard2(const ScopeGuard2&) = delete;
    ScopeGuard2& operator=(const ScopeGuard2&) = delete;

private:
    std::function<void()> onEnter_;
    std::function<void()> onExit_;
};
