#include "tests/support/FailingAllocation.h"
#include "tests/support/MessageBoxWatcher.h"
#include "vcl/Application.h"
#include "vcl/ErrorReport.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TTitleCase {
    const char* Path;
    const char* Title;
};

class TitleFromFileName : public ::testing::TestWithParam<TTitleCase> {};

TEST_P(TitleFromFileName, KeepsTheNameUpToTheFirstPeriodLowerCasedAfterItsFirstCharacter)
{
    EXPECT_EQ(::TitleFromFileName(GetParam().Path), GetParam().Title);
}

INSTANTIATE_TEST_SUITE_P(Paths, TitleFromFileName,
                         ::testing::Values(TTitleCase{"C:\\Program Files\\SETUP.EXE", "Setup"},
                                           TTitleCase{"Z:\\tmp\\setup.exe", "setup"},
                                           TTitleCase{"C:\\a.b\\My.Setup.Exe", "My"}, TTitleCase{"SeTuP", "Setup"},
                                           TTitleCase{"C:\\dir\\.hidden", ""},
                                           // Characters of code page 949 are two bytes: the first stays whole, and a
                                           // second byte that reads like a capital letter is no letter to lower.
                                           TTitleCase{"C:\\\xC7\xD1"
                                                      "Abc.exe",
                                                      "\xC7\xD1"
                                                      "abc"},
                                           TTitleCase{"C:\\SE\x81\x41T.exe", "Se\x81\x41t"}));

TEST(ApplicationWindow, IsTitledAfterTheProgramAndOffersRestoreMinimiseAndClose)
{
    char caption[64] = "";
    GetWindowTextA(Application->Handle(), caption, sizeof caption);
    EXPECT_STREQ(caption, "vcl_forms_test");
    EXPECT_EQ(Application->Title(), "vcl_forms_test");

    HMENU menu = GetSystemMenu(Application->Handle(), FALSE);
    for (UINT command : {SC_RESTORE, SC_MINIMIZE, SC_CLOSE})
        EXPECT_NE(GetMenuState(menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << command;
    for (UINT command : {SC_MAXIMIZE, SC_SIZE, SC_MOVE})
        EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << command;

    RECT bounds{};
    GetWindowRect(Application->Handle(), &bounds);
    EXPECT_EQ(bounds.right - bounds.left, 0);
    EXPECT_EQ(bounds.bottom - bounds.top, 0);
}

// A visible form of the application with a handler that raises whatever the
// test sets.
class ErrorReport : public ::testing::Test {
protected:
    static constexpr UINT WM_RAISE = WM_APP + 1;
    static constexpr UINT WM_AFTER = WM_APP + 2;
    static constexpr UINT WM_NESTING = WM_APP + 4;

    void SetUp() override
    {
        Form.SetOwnerWindow(Application->Handle());
        Form.SetBounds(0, 0, 100, 50);
        Form.SetMessageHandler(WM_RAISE, [this](TMessage&) { Raise(); });
        Form.SetMessageHandler(WM_AFTER, [this](TMessage&) { ++HandledAfter; });
        // A handler that pumps, as the installation sequence does.
        Form.SetMessageHandler(WM_NESTING, [this](TMessage&) {
            PostMessageA(Form.Handle(), WM_RAISE, 0, 0);
            PostMessageA(Form.Handle(), WM_AFTER, 0, 0);
            Application->ProcessMessages();
            ++NestingResumed;
        });
        ShowWindow(Form.Handle(), SW_SHOWNORMAL);
        Application->ProcessMessages();
    }

    // Posts WM_RAISE and then WM_AFTER, pumps, and gives what the box showed.
    TSeenBox RaiseAndPump() { return PostAndPump(WM_RAISE); }

    // Posts First (and WM_AFTER, unless First posts its own), pumps, and gives what the box showed.
    TSeenBox PostAndPump(UINT First)
    {
        TMessageBoxWatcher watcher(GetCurrentThreadId(), {Form.Handle()});
        PostMessageA(Form.Handle(), First, 0, 0);
        if (First != WM_NESTING) PostMessageA(Form.Handle(), WM_AFTER, 0, 0);
        Application->ProcessMessages();
        return watcher.Result();
    }

    TForm Form;
    std::function<void()> Raise;
    int HandledAfter = 0;
    int NestingResumed = 0;
};

struct TReportCase {
    const char* Message;
    const char* Shown;
};

class ErrorReportText : public ErrorReport, public ::testing::WithParamInterface<TReportCase> {};

TEST_P(ErrorReportText, AddsAPeriodOnlyAfterABytePastThePeriod)
{
    const std::string message = GetParam().Message;
    Raise = [&] { throw Exception(message); };
    const TSeenBox box = RaiseAndPump();
    ASSERT_TRUE(box.Seen);
    EXPECT_EQ(box.Text, GetParam().Shown);
    EXPECT_EQ(box.Caption, Application->Title());
}

INSTANTIATE_TEST_SUITE_P(Messages, ErrorReportText,
                         ::testing::Values(TReportCase{"TProgressBar property out of range",
                                                       "TProgressBar property out of range."},
                                           // A closing quote is byte 0x27, below the period.
                                           TReportCase{"Failed to get data for 'Arc'", "Failed to get data for 'Arc'"},
                                           TReportCase{"already ends.", "already ends."},
                                           TReportCase{"ends in a bracket (x)", "ends in a bracket (x)"},
                                           TReportCase{"ends in a slash /", "ends in a slash /."},
                                           TReportCase{"\xBC\xB3\xC4\xA1", "\xBC\xB3\xC4\xA1."}));

TEST_F(ErrorReport, IsAStopBoxOwnedByTheApplicationWithTheFormDisabledMeanwhile)
{
    Raise = [] { throw std::runtime_error("from the standard library"); };
    const TSeenBox box = RaiseAndPump();
    ASSERT_TRUE(box.Seen);
    EXPECT_EQ(box.Text, "from the standard library.");
    EXPECT_EQ(box.Owner, Application->Handle());
    EXPECT_TRUE(box.HasIcon);
    ASSERT_EQ(box.Enabled.size(), 1u);
    EXPECT_FALSE(box.Enabled[0]);

    EXPECT_TRUE(IsWindowEnabled(Form.Handle()));
    EXPECT_EQ(GetActiveWindow(), Form.Handle());
    EXPECT_EQ(HandledAfter, 1) << "the pump goes on after the report";
}

// Whatever is raised, in a handler the pump dispatches or in one that a pump
// nested inside another handler dispatches, stops in the window procedure at
// the report: the pump and the handler that pumped go on.
TEST_F(ErrorReport, CatchesEveryErrorWhereTheWindowDispatchesIt)
{
    struct Case {
        const char* Name;
        UINT First;
        std::function<void()> Raise;
        const char* Shown;
    };
    const Case cases[] = {
        {"no std::exception", WM_RAISE, [] { throw 42; }, "Unknown error."},
        {"nested library error", WM_NESTING, [] { throw Exception("'7x' is not a valid integer value"); },
         "'7x' is not a valid integer value."},
        {"nested standard error", WM_NESTING, [] { throw std::logic_error("logic"); }, "logic."},
        {"nested, no std::exception", WM_NESTING, [] { throw "text"; }, "Unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        HandledAfter = NestingResumed = 0;
        Raise = c.Raise;
        const TSeenBox box = PostAndPump(c.First);
        ASSERT_TRUE(box.Seen);
        EXPECT_EQ(box.Text, c.Shown);
        EXPECT_EQ(box.Caption, Application->Title());
        EXPECT_EQ(HandledAfter, 1);
        EXPECT_EQ(NestingResumed, c.First == WM_NESTING ? 1 : 0);
        EXPECT_TRUE(IsWindowEnabled(Form.Handle()));
    }
}

// The report's enumeration of the windows to disable fails inside the system's
// call; the failure comes out after it, and the report still shows the message.
TEST_F(ErrorReport, WhenTheWindowsToDisableCannotBeListedShowsTheBareMessageAndDisablesNothing)
{
    // The message is short enough to need no allocation of its own, so the
    // list of windows is the first thing the report allocates.
    Raise = [] {
        FailNextAllocation();
        throw Exception("Boom");
    };
    const TSeenBox box = RaiseAndPump();
    EXPECT_FALSE(AllocationFailurePending()) << "the enumeration allocated";
    ASSERT_TRUE(box.Seen);
    EXPECT_EQ(box.Text, "Boom");
    EXPECT_EQ(box.Caption, Application->Title());
    ASSERT_EQ(box.Enabled.size(), 1u);
    EXPECT_TRUE(box.Enabled[0]);
    EXPECT_EQ(HandledAfter, 1);
}

// While no application has set its report (before it is made, after it is
// gone), an error that a window dispatches still reaches the user.
TEST_F(ErrorReport, WithoutTheApplicationsReportIsATaskModalBoxOfItsOwn)
{
    const TErrorReport applicationReport = SetErrorReport(nullptr);
    Raise = [] { throw Exception("Boom"); };
    const TSeenBox box = RaiseAndPump();
    SetErrorReport(applicationReport);
    EXPECT_NE(applicationReport, nullptr) << "the application sets its report when it is made";
    ASSERT_TRUE(box.Seen);
    EXPECT_EQ(box.Text, "Boom");
    EXPECT_EQ(box.Caption, "Error");
    EXPECT_EQ(box.Owner, nullptr);
    EXPECT_TRUE(box.HasIcon);
    ASSERT_EQ(box.Enabled.size(), 1u);
    EXPECT_FALSE(box.Enabled[0]);

    EXPECT_TRUE(IsWindowEnabled(Form.Handle()));
    EXPECT_EQ(HandledAfter, 1) << "the pump goes on after the report";
}

TEST(ProcessMessages, DispatchesEverythingWaitingAndMarksAQuitTakenOnTheWay)
{
    TForm form;
    int handled = 0;
    form.SetMessageHandler(WM_APP + 3, [&](TMessage&) { ++handled; });
    PostMessageA(form.Handle(), WM_APP + 3, 0, 0);
    PostQuitMessage(0);
    PostMessageA(form.Handle(), WM_APP + 3, 0, 0);
    ASSERT_FALSE(Application->Terminated());

    Application->ProcessMessages();
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(Application->Terminated());
    MSG left;
    EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE)) << "the pump returns with the queue empty";
}

} // namespace
