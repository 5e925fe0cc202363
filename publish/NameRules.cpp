#include "publish/NameRules.h"

#include "installer/CodePage.h"
#include "installer/EntryName.h"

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
        return {Line, TProblem::RefusedName, quoted + " begins with a separator and leads out of the install folder" +
                                                 Refused};
    case TNameFault::Colon:
        return {Line, TProblem::RefusedName,
                quoted + " holds a colon (a drive or a stream) and leads out of the install folder" + Refused};
    case TNameFault::NotInCodePage:
        return {Line, TProblem::NotInCodePage, quoted + " is no valid text of code page 949" + Refused};
    case TNameFault::BadCharacter:
        return {Line, TProblem::BadCharacter,
                quoted + " holds a control character or one of < > \" | ? * @ # %, which a Windows file name "
                         "cannot hold or which changes the URL" + Refused};
    case TNameFault::DotsOnlyPart:
        return {Line, TProblem::DotsOnlyPart,
                quoted + " has an empty part or one of dots and spaces only, which names the install folder or "
                         "leads out of it" + Refused};
    case TNameFault::TrailingDotOrSpace:
        return {Line, TProblem::TrailingDotOrSpace,
                quoted + " has a part that ends in a dot or a space, which Windows drops, so it would name another "
                         "file" + Refused};
    case TNameFault::DeviceName:
        return {Line, TProblem::ReservedName,
                quoted + " names a Windows device, and writing it makes no file" + Refused};
    case TNameFault::TooLong:
        return {Line, TProblem::NameTooLong,
                quoted + " makes a path longer than 259 bytes in " + JudgedInstallFolder +
                    ", the longest usual install folder (a 32-bit program on 64-bit Windows)" + Refused};
    }
    return {Line, TProblem::RefusedName, quoted + Refused};
}

} // namespace

std::string FoldCase(const std::string& Name)
{
    std::string folded = Name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool CheckEntryName(const std::string& Name, std::int32_t Line, TFindings& Findings)
{
    const std::vector<TNameFault> faults = EntryNameFaults(JudgedInstallFolder, Name, KoreanCodePage);
    for (const TNameFault fault : faults) Findings.push_back(FindingOf(fault, Name, Line));
    if (!faults.empty()) return false;
    if (Name.find_first_of("\\/") != std::string::npos) {
        Findings.push_back({Line, TProblem::SubFolderName,
                            "name '" + Name + "' names a sub-folder, which the installer does not create, "
                            "so its download fails"});
        return false;
    }
    for (const char c : Name) {
        if (static_cast<unsigned char>(c) > 127) {
            Findings.push_back({Line, TProblem::NonAsciiName,
                                "name '" + Name + "' holds bytes above 127: the installer names the file in the "
                                "system's ANSI code page (949 in Korea) and sends them unescaped in the URL"});
            break;
        }
    }
    return true;
}
