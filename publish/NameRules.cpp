#include "publish/NameRules.h"

#include "distribution/CodePage.h"
#include "distribution/EntryName.h"

const char* const JudgedInstallFolder = "C:\\Program Files (x86)\\Common Files\\Tessmar";

namespace {

const std::string Refused = "; the installer refuses it and rolls the installation back";

// The finding for each rule that the installer's name test applies.
TFinding FindingOf(TNameFault Fault, const std::string& Name, std::int32_t Line)
{
    const std::string quoted = "name '" + Name + "'";
    switch (Fault) {
    case TNameFault::Empty:
        return {Line, TProblem::EmptyName, "empty name: it names the install folder itself" + Refused};
    case TNameFault::Rooted:
        return {Line, TProblem::RefusedName,
                quoted + " begins with a separator and leads out of the install folder" + Refused};
    case TNameFault::Colon:
        return {Line, TProblem::RefusedName,
                quoted + " holds a colon (a drive or a stream) and leads out of the install folder" + Refused};
    case TNameFault::NotInCodePage:
        return {Line, TProblem::NotInCodePage, quoted + " is no valid text of code page 949" + Refused};
    case TNameFault::BadCharacter:
        return {Line, TProblem::BadCharacter,
                quoted +
                    " holds a control character or one of < > \" | ? * @ # %, which a Windows file name "
                    "cannot hold or which changes the URL" +
                    Refused};
    case TNameFault::DotsOnlyPart:
        return {Line, TProblem::DotsOnlyPart,
                quoted +
                    " has an empty part or one of dots and spaces only, which names the install folder or "
                    "leads out of it" +
                    Refused};
    case TNameFault::TrailingDotOrSpace:
        return {Line, TProblem::TrailingDotOrSpace,
                quoted +
                    " has a part that ends in a dot or a space, which Windows drops, so it would name another "
                    "file" +
                    Refused};
    case TNameFault::DeviceName:
        return {Line, TProblem::ReservedName,
                quoted + " names a Windows device, and writing it makes no file" + Refused};
    case TNameFault::ShortName:
        return {Line, TProblem::ShortName,
                quoted +
                    " has a part of the short-name form (such as README~1.TXT), which on a volume with short "
                    "names can name another file" +
                    Refused};
    case TNameFault::TooLong:
        return {Line, TProblem::NameTooLong,
                quoted + " makes a path longer than 259 bytes in " + JudgedInstallFolder +
                    ", the longest usual install folder (a 32-bit program on 64-bit Windows)" + Refused};
    }
    return {Line, TProblem::RefusedName, quoted + Refused};
}

} // namespace

std::u16string FoldCase(const std::string& Name)
{
    // The letters of code page 949 that have a case partner in it, capitals
    // by ranges, with the distance to their small letters. The dotless i
    // goes with i, as Windows' table puts both capitals on I.
    struct TCaseRange {
        char16_t First;
        char16_t Last;
        int Distance;
    };
    static const TCaseRange capitals[] = {
        {u'A', u'Z', 32},
        {u'\u00C6', u'\u00C6', 32},
        {u'\u00D0', u'\u00D0', 32},
        {u'\u00D8', u'\u00D8', 32},
        {u'\u00DE', u'\u00DE', 32},
        {u'\u0126', u'\u0126', 1},
        {u'\u0131', u'\u0131', -200},
        {u'\u0132', u'\u0132', 1},
        {u'\u013F', u'\u013F', 1},
        {u'\u0141', u'\u0141', 1},
        {u'\u014A', u'\u014A', 1},
        {u'\u0152', u'\u0152', 1},
        {u'\u0166', u'\u0166', 1},
        {u'\u0391', u'\u03A1', 32},
        {u'\u03A3', u'\u03A9', 32},
        {u'\u0401', u'\u0401', 80},
        {u'\u0410', u'\u042F', 32},
        {u'\u2160', u'\u2169', 16},
        {u'\uFF21', u'\uFF3A', 32},
    };
    std::u16string wide;
    if (!DecodeCodePage(KoreanCodePage, Name, wide)) {
        wide.clear();
        for (const unsigned char c : Name) wide.push_back(c);
    }
    for (char16_t& c : wide) {
        for (const TCaseRange& range : capitals) {
            if (c >= range.First && c <= range.Last) c = static_cast<char16_t>(c + range.Distance);
        }
    }
    return wide;
}

bool CheckEntryName(const std::string& Name, std::int32_t Line, TFindings& Findings)
{
    const std::vector<TNameFault> faults = EntryNameFaults(JudgedInstallFolder, Name, KoreanCodePage);
    for (const TNameFault fault : faults) Findings.push_back(FindingOf(fault, Name, Line));
    if (!faults.empty()) return false;
    if (Name.find_first_of("\\/") != std::string::npos) {
        Findings.push_back({Line, TProblem::SubFolderName,
                            "name '" + Name +
                                "' lies in a sub-folder, which the installer does not create: the file "
                                "installs where the sub-folder exists in the install folder already, and "
                                "the installation fails where it does not"});
        return false;
    }
    for (const char c : Name) {
        if (static_cast<unsigned char>(c) > 127) {
            Findings.push_back({Line, TProblem::NonAsciiName,
                                "name '" + Name +
                                    "' holds bytes above 127: the installer names the file in the "
                                    "system's ANSI code page (949 in Korea) and sends them unescaped in the URL"});
            break;
        }
    }
    return true;
}
