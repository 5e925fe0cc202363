#pragma once

#include <utility>

// Runs Action when the scope that holds it ends, however it ends; for a
// clean-up that is no handle of its own (a field to clear). Action must not
// throw.
template <typename TAction> class TScopeExit {
public:
    explicit TScopeExit(TAction Action) noexcept : FAction(std::move(Action)) {}
    ~TScopeExit() { FAction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    TAction FAction;
};
