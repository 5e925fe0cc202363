#include "vcl/ErrorReport.h"

#include "vcl/Exception.h"

#include <windows.h>

namespace {

// Until the application sets its report, an error is shown without one: a box
// that needs nothing but the message, task-modal so that no window of the
// thread takes input while it is open.
void ShowErrorBox(const std::exception& Error) noexcept
{
    MessageBoxA(nullptr, Error.what(), "Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

TErrorReport CurrentReport = &ShowErrorBox;

} // namespace

void ReportError(const std::exception& Error) noexcept
{
    CurrentReport(Error);
}

TErrorReport SetErrorReport(TErrorReport Report) noexcept
{
    const TErrorReport before = CurrentReport == &ShowErrorBox ? nullptr : CurrentReport;
    CurrentReport = Report ? Report : &ShowErrorBox;
    return before;
}

// Rethrowing the exception being handled sorts it by its type here, once,
// instead of a pair of typed handlers at every catch site; the rethrow stays
// inside this frame.
void ReportCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::exception& Error) {
        ReportError(Error);
    } catch (...) {
        ReportError(UnknownError());
    }
}
