#include "publish/NameRules.h"

#include "installer/EntryName.h"

#include <cstring>

namespace {

// CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, with or without an extension,
// open a device instead of a file.
bool IsDeviceName(const std::string& Name)
{
    std::string base = FoldCase(Name.substr(0, Name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

std::string Quoted(const std::string& Name)
{
    return "'" + Name + "'";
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
    if (Name.empty()) {
        Findings.push_back({Line, TProblem::EmptyName,
                            "empty name: it names the install folder itself, so its download fails"});
        return false;
    }
    if (!IsSafeEntryName(Name)) {
        Findings.push_back({Line, TProblem::RefusedName,
                            "name " + Quoted(Name) + " leads out of the install folder; the installer refuses it "
                            "and rolls the installation back"});
        return false;
    }
    if (Name.find_first_of("\\/") != std::string::npos) {
        Findings.push_back({Line, TProblem::SubFolderName,
                            "name " + Quoted(Name) + " names a sub-folder, which the installer does not create, "
                            "so its download fails"});
        return false;
    }
    bool control = false;
    bool nonAscii = false;
    for (const char c : Name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || std::strchr("<>\"|?*#%", c) != nullptr) control = true;
        if (byte > 127) nonAscii = true;
    }
    bool usable = true;
    if (control) {
        Findings.push_back({Line, TProblem::BadCharacter,
                            "name " + Quoted(Name) + " holds a control character or one of < > \" | ? * # %, "
                            "which a Windows file name cannot hold or which changes the URL"});
        usable = false;
    }
    if (IsDeviceName(Name)) {
        Findings.push_back({Line, TProblem::ReservedName,
                            "name " + Quoted(Name) + " is a Windows device name; writing it does not make a file"});
    }
    if (Name.back() == '.' || Name.back() == ' ') {
        Findings.push_back({Line, TProblem::TrailingDotOrSpace,
                            "name " + Quoted(Name) + " ends in a dot or a space, which Windows drops, so the file "
                            "is installed under another name"});
    }
    if (nonAscii) {
        Findings.push_back({Line, TProblem::NonAsciiName,
                            "name " + Quoted(Name) + " holds bytes above 127: the installer names the file in the "
                            "system's ANSI code page (949 in Korea) and sends them unescaped in the URL"});
    }
    return usable;
}
