#include "publish/Finding.h"

#include <algorithm>

bool IsError(TProblem Problem)
{
    return Problem < TProblem::NoSizeLine;
}

bool Passes(const TFindings& Findings)
{
    return std::none_of(Findings.begin(), Findings.end(), [](const TFinding& F) { return IsError(F.Problem); });
}

std::string FormatFinding(const TFinding& Finding)
{
    std::string text = "setup.ini:";
    if (Finding.Line > 0) text += std::to_string(Finding.Line) + ":";
    text += IsError(Finding.Problem) ? " error: " : " warning: ";
    return text + Finding.Text;
}
