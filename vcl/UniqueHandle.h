#pragma once

#include <cstdint>
#include <type_traits>

// Owns one handle of the system and gives it back with Close when the owner
// ends or takes another; move-only, copying deleted.
//
// THandle is the handle's type: a pointer (HWND, HKEY, HANDLE, ...) or an
// integer (CryptoAPI's HCRYPTPROV, HCRYPTKEY, HCRYPTHASH). Close is the
// function that gives a handle back, taken as the function itself so that its
// type, calling convention included, is the function's own; it must not
// throw. Invalid is the value that holds nothing: 0 (null) for most handles,
// -1 for INVALID_HANDLE_VALUE. It is an integer because no pointer constant
// of that kind can be a template argument.
template <typename THandle, auto Close, std::intptr_t Invalid = 0> class TUniqueHandle {
    static_assert(std::is_pointer_v<THandle> || std::is_integral_v<THandle>,
                  "a handle of the system is a pointer or an integer");

public:
    // Holds nothing; never fails.
    TUniqueHandle() noexcept = default;
    // Takes Handle, which may be the invalid value (the call that gave it
    // failed); never fails.
    explicit TUniqueHandle(THandle Handle) noexcept : FHandle(Handle) {}
    // Gives the held handle back, if any.
    ~TUniqueHandle() { Reset(); }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    // Takes Other's handle; Other holds nothing after. Never fails.
    TUniqueHandle(TUniqueHandle&& Other) noexcept : FHandle(Other.Release()) {}
    // Gives the held handle back and takes Other's; Other holds nothing after.
    // Never fails.
    TUniqueHandle& operator=(TUniqueHandle&& Other) noexcept
    {
        Reset(Other.Release());
        return *this;
    }

    // The held handle; the invalid value when none is held.
    THandle Get() const noexcept { return FHandle; }
    // True when a handle is held, false when the invalid value is.
    explicit operator bool() const noexcept { return FHandle != InvalidValue(); }
    // True when the held handle is Handle (the invalid value when none is
    // held), so that an owner reads like the bare handle it replaces
    // (`hSession == nullptr`). Never fails.
    friend bool operator==(const TUniqueHandle& Owner, THandle Handle) noexcept { return Owner.FHandle == Handle; }
    // Gives the held handle back, if any, and holds Handle instead; taking the
    // handle already held does nothing. Never fails: what Close reports is
    // not looked at.
    void Reset(THandle Handle = InvalidValue()) noexcept
    {
        if (Handle == FHandle) return;
        // Close runs while the old handle is still held: closing a window
        // sends it its last messages, and its window procedure still reaches
        // it through its owner then (and may let go of it there, see Release).
        if (*this) Close(FHandle);
        FHandle = Handle;
    }
    // Gives the held handle back, if any, and gives the place where a creating
    // call with an out-parameter puts the next one. After a call that failed,
    // Release() the place: such a call may leave any value there. Never fails.
    THandle* Receive() noexcept
    {
        Reset();
        return &FHandle;
    }
    // Lets go of the held handle without giving it back, for a handle that
    // the system has already closed or that a caller takes over; gives the
    // handle (the invalid value when none was held). Never fails.
    THandle Release() noexcept
    {
        const THandle handle = FHandle;
        FHandle = InvalidValue();
        return handle;
    }

private:
    static THandle InvalidValue() noexcept
    {
        if constexpr (std::is_pointer_v<THandle>) {
            return reinterpret_cast<THandle>(Invalid);
        } else {
            return static_cast<THandle>(Invalid);
        }
    }

    THandle FHandle = InvalidValue();
};
