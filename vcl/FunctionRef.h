#pragma once

#include <memory>
#include <type_traits>
#include <utility>

// A reference to a callable (a lambda, a function object) that a call hands
// on to it: a pointer to the callable and one to a function that calls it,
// nothing allocated and nothing copied. The callable must outlive the
// reference; made from a temporary, the reference is for the call that it is
// passed to. Where a callable is kept (a form's events), std::function is.
template <typename Signature> class TFunctionRef;

template <typename Result, typename... Args> class TFunctionRef<Result(Args...)> {
public:
    // Refers to Callable; never fails.
    template <typename Callable,
              typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Callable>, TFunctionRef>>>
    TFunctionRef(Callable&& Target) noexcept
        : FTarget(const_cast<void*>(static_cast<const void*>(std::addressof(Target)))),
          FCall([](void* Target, Args... Values) -> Result {
              return (*static_cast<std::remove_reference_t<Callable>*>(Target))(std::forward<Args>(Values)...);
          })
    {
    }

    // Calls the callable with Values; raises what it raises.
    Result operator()(Args... Values) const { return FCall(FTarget, std::forward<Args>(Values)...); }

private:
    void* FTarget;
    Result (*FCall)(void*, Args...);
};
