#include "publish/Finding.h"

#include <algorithm>

bool IsError(TProblem Problem)
{
    // Every kind is named here, without a default, so that the compiler asks
    // for the severity of a kind that is added.
    switch (Problem) {
    case TProblem::ManifestMissing:
    case TProblem::ManifestTooLarge:
    case TProblem::NulByte:
    case TProblem::ByteOrderMark:
    case TProblem::TooFewLines:
    case TProblem::BadSize:
    case TProblem::NegativeSize:
    case TProblem::MaxOutOfRange:
    case TProblem::EmptyName:
    case TProblem::RefusedName:
    case TProblem::NotInCodePage:
    case TProblem::BadCharacter:
    case TProblem::DotsOnlyPart:
    case TProblem::TrailingDotOrSpace:
    case TProblem::ReservedName:
    case TProblem::ShortName:
    case TProblem::NameTooLong:
    case TProblem::SubFolderName:
    case TProblem::SameFile:
    case TProblem::MissingFile:
    case TProblem::NotAFile:
    case TProblem::SymbolicLink:
    case TProblem::SizeDiffers:
    case TProblem::NoUninstaller:
    case TProblem::TotalTooLarge:
    case TProblem::WriteFailed:
    case TProblem::SealMissing:
    case TProblem::SealUnreadable:
    case TProblem::SealSignatureBad:
    case TProblem::SealManifestDiffers:
    case TProblem::SealFileLines:
    case TProblem::SealFileDiffers:
    case TProblem::SealExpired:
    case TProblem::SealSerialNotAbove:
        return true;
    case TProblem::NoSizeLine:
    case TProblem::RepeatedName:
    case TProblem::NonAsciiName:
    case TProblem::SkippedEntry:
    case TProblem::SealExpiresSoon:
    case TProblem::SealVersion:
    case TProblem::SealKey:
        return false;
    }
    return true;
}

bool IsNote(TProblem Problem)
{
    return Problem == TProblem::SealVersion || Problem == TProblem::SealKey;
}

bool Passes(const TFindings& Findings)
{
    return std::none_of(Findings.begin(), Findings.end(), [](const TFinding& F) { return IsError(F.Problem); });
}

std::string FormatFinding(const TFinding& Finding)
{
    const bool aboutSeal = Finding.Problem >= TProblem::SealMissing;
    std::string text = aboutSeal ? "setup.seal:" : "setup.ini:";
    if (Finding.Line > 0) text += std::to_string(Finding.Line) + ":";
    text += IsError(Finding.Problem) ? " error: " : IsNote(Finding.Problem) ? " note: " : " warning: ";
    return text + Finding.Text;
}
