#include "common/OneCopyGuard.h"

#include "common/NamespaceApi.h"
#include "vcl/SystemHandles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The held name that anyone may take first, as a squatter does.
const char GlobalName[] = "Global\\VeltoSetupRunning";

// What the scripted namespace functions give, and what they saw.
struct TFakeNamespace {
    bool boundaryMade = true;
    DWORD createError = 0; // 0: CreatePrivateNamespaceW creates it
    bool opens = true;     // OpenPrivateNamespaceW opens it
    bool administratorsAdded = false;
    int sidsAdded = 0;
    int created = 0;
    int opened = 0;
    int closed = 0;
    int deleted = 0;
    std::string mutexName; // "": no mutex asked for
};

TFakeNamespace Fake;
HANDLE const BoundaryMade = reinterpret_cast<HANDLE>(0x100);
HANDLE const BoundaryGrown = reinterpret_cast<HANDLE>(0x104);

HANDLE WINAPI FakeCreateBoundary(LPCWSTR Name, ULONG) noexcept
{
    EXPECT_STREQ(Name, L"VeltoSetup");
    SetLastError(Fake.boundaryMade ? 0 : ERROR_NOT_ENOUGH_MEMORY);
    return Fake.boundaryMade ? BoundaryMade : nullptr;
}

BOOL WINAPI FakeAddSid(HANDLE* Boundary, PSID Sid) noexcept
{
    EXPECT_EQ(*Boundary, BoundaryMade);
    ++Fake.sidsAdded;
    Fake.administratorsAdded = IsWellKnownSid(Sid, WinBuiltinAdministratorsSid) != FALSE;
    *Boundary = BoundaryGrown;
    return TRUE;
}

VOID WINAPI FakeDeleteBoundary(HANDLE Boundary) noexcept
{
    EXPECT_EQ(Boundary, BoundaryGrown);
    ++Fake.deleted;
}

HANDLE WINAPI FakeCreateNamespace(LPSECURITY_ATTRIBUTES, LPVOID Boundary, LPCWSTR Alias) noexcept
{
    EXPECT_EQ(Boundary, BoundaryGrown);
    EXPECT_STREQ(Alias, L"VeltoSetup");
    ++Fake.created;
    SetLastError(Fake.createError);
    return Fake.createError == 0 ? reinterpret_cast<HANDLE>(0x200) : nullptr;
}

HANDLE WINAPI FakeOpenNamespace(LPVOID Boundary, LPCWSTR Alias) noexcept
{
    EXPECT_EQ(Boundary, BoundaryGrown);
    EXPECT_STREQ(Alias, L"VeltoSetup");
    ++Fake.opened;
    SetLastError(Fake.opens ? 0 : ERROR_ACCESS_DENIED);
    return Fake.opens ? reinterpret_cast<HANDLE>(0x204) : nullptr;
}

BOOLEAN WINAPI FakeCloseNamespace(HANDLE, ULONG Flags) noexcept
{
    EXPECT_EQ(Flags, 0u) << "a copy never destroys the namespace that another may hold";
    ++Fake.closed;
    return TRUE;
}

// Wine has no private namespaces: a real mutex of this session's own stands
// in for the one in the namespace, and every other name is the system's.
HANDLE WINAPI FakeCreateMutex(LPSECURITY_ATTRIBUTES Attributes, BOOL Owned, LPCSTR Name) noexcept
{
    Fake.mutexName = Name;
    const std::string name = Name;
    return ::CreateMutexA(Attributes, Owned, name == "VeltoSetup\\Running" ? "Local\\VeltoGuardTestRunning" : Name);
}

const TNamespaceApi ScriptedApi{&FakeCreateBoundary, &FakeAddSid,         &FakeDeleteBoundary, &FakeCreateNamespace,
                                &FakeOpenNamespace,  &FakeCloseNamespace, &FakeCreateMutex};

class OneCopyGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake = TFakeNamespace();
        NamespaceApi = ScriptedApi;
        // Someone took the global name first.
        Squatter.Reset(::CreateMutexA(nullptr, FALSE, GlobalName));
        ASSERT_TRUE(Squatter);
    }
    void TearDown() override { NamespaceApi = TNamespaceApi(); }

    TKernelHandle Squatter;
};

} // namespace

// The guard lives in the namespace that only administrators can enter: a
// squatted global name changes nothing, a second copy finds the guard held,
// and the handles go when the guard does.
TEST_F(OneCopyGuardTest, TakesTheMutexInTheAdministratorsNamespace)
{
    {
        const TOneCopyGuard first;
        EXPECT_TRUE(first.Held());
        EXPECT_TRUE(first.Private());
        EXPECT_EQ(first.SystemError(), 0u);
        EXPECT_EQ(Fake.sidsAdded, 1);
        EXPECT_TRUE(Fake.administratorsAdded);
        EXPECT_EQ(Fake.mutexName, "VeltoSetup\\Running");

        // The second copy finds the namespace made and opens it.
        Fake.createError = ERROR_ALREADY_EXISTS;
        const TOneCopyGuard second;
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.SystemError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(Fake.opened, 1);
    }
    EXPECT_EQ(Fake.closed, 2);
    EXPECT_EQ(Fake.deleted, 2);
    // Once the first has ended, the next copy holds the guard.
    const TOneCopyGuard next;
    EXPECT_TRUE(next.Held());
}

// Every failure on the way to the namespace leaves the guard unheld, with the
// system's error code, and never falls back to the name that anyone may take.
TEST_F(OneCopyGuardTest, AFailedNamespaceLeavesTheGuardUnheld)
{
    struct Row {
        const char* name;
        bool boundaryMade;
        DWORD createError;
        bool opens;
        DWORD error;
        int opened;
    };
    const Row rows[] = {
        {"no boundary", false, 0, true, ERROR_NOT_ENOUGH_MEMORY, 0},
        {"not to be created (no administrator)", true, ERROR_ACCESS_DENIED, true, ERROR_ACCESS_DENIED, 0},
        {"made by another, not to be opened", true, ERROR_ALREADY_EXISTS, false, ERROR_ACCESS_DENIED, 2},
    };
    for (const Row& r : rows) {
        Fake = TFakeNamespace();
        Fake.boundaryMade = r.boundaryMade;
        Fake.createError = r.createError;
        Fake.opens = r.opens;
        const TOneCopyGuard guard;
        EXPECT_FALSE(guard.Held()) << r.name;
        EXPECT_FALSE(guard.Private()) << r.name;
        EXPECT_EQ(guard.SystemError(), r.error) << r.name;
        EXPECT_EQ(Fake.opened, r.opened) << r.name;
        EXPECT_EQ(Fake.mutexName, "") << r.name;
    }
}

// Wine has none of the namespace functions but CreateBoundaryDescriptorW:
// the table stays unfilled and the guard takes the global name, which a
// squatter holds here (that is the fallback's limit), and which a copy
// holds once nobody else does.
TEST_F(OneCopyGuardTest, WithoutPrivateNamespacesTheGlobalNameStandsIn)
{
    TNamespaceApi bound;
    const bool complete = BindNamespaceApi(GetModuleHandleA("kernel32.dll"), bound);
    if (complete) GTEST_SKIP() << "this system has private namespaces";
    EXPECT_NE(bound.CreateMutexA, nullptr);
    EXPECT_EQ(bound.CreateBoundaryDescriptorW, nullptr);
    NamespaceApi = bound;

    {
        const TOneCopyGuard squatted;
        EXPECT_FALSE(squatted.Held());
        EXPECT_FALSE(squatted.Private());
        EXPECT_EQ(squatted.SystemError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    Squatter.Reset();
    const TOneCopyGuard first;
    EXPECT_TRUE(first.Held());
    const TOneCopyGuard second;
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.SystemError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // Nothing of kernel32.dll at all: no guard.
    NamespaceApi = TNamespaceApi();
    const TOneCopyGuard unbound;
    EXPECT_FALSE(unbound.Held());
    EXPECT_EQ(unbound.SystemError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}
