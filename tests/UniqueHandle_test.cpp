#include "vcl/UniqueHandle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Handles are the addresses of these slots; closing one records its number.
int Slots[3];
int* const First = &Slots[1];
int* const Second = &Slots[2];
std::vector<int*> Closed;

void RecordClose(int* Handle) noexcept
{
    Closed.push_back(Handle);
}

using TOwner = TUniqueHandle<int*, &RecordClose>;
using TFileLikeOwner = TUniqueHandle<int*, &RecordClose, -1>;

TEST(UniqueHandle, OwnershipAndClosing)
{
    struct Case {
        const char* name;
        std::function<void(TOwner& A, TOwner& B)> act; // A and B start holding First and Second
        std::vector<int*> closedByAct;
        int* heldByA;
        int* heldByB;
    };
    const Case cases[] = {
        {"reset closes the old handle and holds the new",
         [](TOwner& A, TOwner&) { A.Reset(&Slots[0]); },
         {First},
         &Slots[0],
         Second},
        {"reset to nothing closes the handle", [](TOwner& A, TOwner&) { A.Reset(); }, {First}, nullptr, Second},
        {"reset to the handle held closes nothing", [](TOwner& A, TOwner&) { A.Reset(First); }, {}, First, Second},
        {"release gives the handle up unclosed",
         [](TOwner& A, TOwner&) { EXPECT_EQ(A.Release(), First); },
         {},
         nullptr,
         Second},
        {"move assignment closes the target's handle and empties the source",
         [](TOwner& A, TOwner& B) { B = std::move(A); },
         {Second},
         nullptr,
         First},
        {"move construction takes the handle and empties the source",
         [](TOwner& A, TOwner&) {
             const TOwner taken(std::move(A));
             EXPECT_EQ(taken.Get(), First);
             EXPECT_TRUE(Closed.empty());
         },
         {First},
         nullptr,
         Second},
        {"self move assignment keeps the handle",
         [](TOwner& A, TOwner&) {
             TOwner& self = A;
             A = std::move(self);
         },
         {},
         First,
         Second},
    };
    for (const Case& c : cases) {
        Closed.clear();
        {
            TOwner a(First);
            TOwner b(Second);
            c.act(a, b);
            EXPECT_EQ(Closed, c.closedByAct) << c.name;
            EXPECT_EQ(a.Get(), c.heldByA) << c.name;
            EXPECT_EQ(b.Get(), c.heldByB) << c.name;
            EXPECT_EQ(static_cast<bool>(a), c.heldByA != nullptr) << c.name;
            Closed.clear();
        }
        // Each owner closes what it still holds when it ends, nothing twice.
        std::vector<int*> atEnd;
        if (c.heldByB != nullptr) atEnd.push_back(c.heldByB);
        if (c.heldByA != nullptr) atEnd.push_back(c.heldByA);
        EXPECT_EQ(Closed, atEnd) << c.name;
    }
}

TEST(UniqueHandle, InvalidValueIsNeverClosed)
{
    int* const invalid = reinterpret_cast<int*>(std::intptr_t{-1});
    Closed.clear();
    {
        TFileLikeOwner empty;
        EXPECT_EQ(empty.Get(), invalid);
        EXPECT_FALSE(empty);
        TFileLikeOwner failed(invalid);
        EXPECT_FALSE(failed);
        failed.Reset(First);
        EXPECT_TRUE(failed);
        EXPECT_EQ(failed.Release(), First);
        EXPECT_EQ(failed.Get(), invalid);
    }
    EXPECT_TRUE(Closed.empty());
}

// CryptoAPI's handles are integers, 0 holding nothing, and come back through
// an out-parameter: Receive closes the handle held before the call fills the
// place, and a place that a failed call left filled is let go unclosed.
std::vector<std::uintptr_t> ClosedNumbers;
void RecordNumberClose(std::uintptr_t Handle) noexcept
{
    ClosedNumbers.push_back(Handle);
}
using TNumberOwner = TUniqueHandle<std::uintptr_t, &RecordNumberClose>;

TEST(UniqueHandle, IntegerHandlesThroughAnOutParameter)
{
    ClosedNumbers.clear();
    {
        TNumberOwner owner;
        EXPECT_FALSE(owner);
        *owner.Receive() = 7;
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.Get(), 7u);
        *owner.Receive() = 8;
        EXPECT_EQ(ClosedNumbers, std::vector<std::uintptr_t>{7});
        *owner.Receive() = 9; // a creating call that failed and left a value
        EXPECT_EQ(owner.Release(), 9u);
        EXPECT_FALSE(owner);
        *owner.Receive() = 10;
    }
    EXPECT_EQ(ClosedNumbers, (std::vector<std::uintptr_t>{7, 8, 10}));
}

// A window's last messages reach its procedure while it is being destroyed,
// and the procedure lets go of the handle there: the close function must run
// while the old handle is still held, and the new one be held after it.
void ReleaseWhileClosing(int* Handle) noexcept;
using TReentrantOwner = TUniqueHandle<int*, &ReleaseWhileClosing>;
TReentrantOwner* Reentered = nullptr;
int* SeenInClose = nullptr;

void ReleaseWhileClosing(int* Handle) noexcept
{
    SeenInClose = Reentered->Get();
    Reentered->Release();
    Closed.push_back(Handle);
}

TEST(UniqueHandle, CloseRunsWhileTheOldHandleIsHeld)
{
    Closed.clear();
    {
        TReentrantOwner owner(First);
        Reentered = &owner;
        owner.Reset(Second);
        EXPECT_EQ(SeenInClose, First);
        EXPECT_EQ(owner.Get(), Second);
        EXPECT_EQ(Closed, std::vector<int*>{First});
    }
    EXPECT_EQ(Closed, (std::vector<int*>{First, Second}));
    Reentered = nullptr;
}

} // namespace
