#include "distribution/EntryName.h"

#include "distribution/CodePage.h"

#include <algorithm>
#include <string_view>

namespace {

// The parts of a converted name are judged as views into it.
using TWideView = std::u16string_view;

// The longest path that the ANSI file functions take: MAX_PATH less the
// terminating 0.
const std::size_t MaxPathBytes = 259;

bool IsSeparator(char16_t C)
{
    return C == u'\\' || C == u'/';
}

bool IsBadCharacter(char16_t C)
{
    return C < 0x20 || TWideView(u"<>\"|?*@#%").find(C) != TWideView::npos;
}

char16_t FoldAscii(char16_t C)
{
    return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C - u'A' + u'a') : C;
}

// Whether Text is Lower, a name in lower case, in any case of the ASCII letters.
bool IsFolded(TWideView Text, TWideView Lower)
{
    if (Text.size() != Lower.size()) return false;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (FoldAscii(Text[i]) != Lower[i]) return false;
    }
    return true;
}

// A part that Windows opens as a device: one of the reserved names, in any
// case, before the part's first dot (trailing spaces dropped), whatever
// extension follows. COM and LPT also take the superscript digits 1 to 3.
bool IsDeviceName(TWideView Part)
{
    TWideView base = Part.substr(0, Part.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    static const char16_t* const names[] = {u"con", u"prn", u"aux", u"nul", u"conin$", u"conout$"};
    for (const char16_t* name : names) {
        if (IsFolded(base, name)) return true;
    }
    if (base.size() != 4 || (!IsFolded(base.substr(0, 3), u"com") && !IsFolded(base.substr(0, 3), u"lpt")))
        return false;
    const char16_t digit = base[3];
    return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
}

bool IsDigit(char16_t C)
{
    return C >= u'0' && C <= u'9';
}

// A part of the form that Windows gives the short names of long ones: 1 to 6
// characters, "~", decimal digits, and an extension of up to 3 characters or
// none. On a volume with short names it can name another file of the folder
// than the one it reads as.
bool IsShortNameForm(TWideView Part)
{
    const std::size_t stemEnd = std::min(Part.find(u'.'), Part.size());
    if (stemEnd < Part.size() && (Part.size() - stemEnd > 4 || Part.find(u'.', stemEnd + 1) != TWideView::npos))
        return false;
    // The digits end the stem; the "~" before them is its 2nd to 7th character.
    std::size_t digits = stemEnd;
    while (digits > 0 && IsDigit(Part[digits - 1])) --digits;
    return digits < stemEnd && digits >= 2 && digits <= 7 && Part[digits - 1] == u'~';
}

// The faults found, one bit each by their value: a fault found twice is
// held once, and the list is made in the order of the values at the end.
using TFaultSet = unsigned;

void Add(TFaultSet& Faults, TNameFault Fault)
{
    Faults |= 1u << static_cast<unsigned>(Fault);
}

// The rules on the parts between separators of the converted name; a leading
// separator is the rule of its own that the name is rooted.
void JudgeParts(const std::u16string& Wide, TFaultSet& Faults)
{
    std::size_t start = IsSeparator(Wide[0]) ? 1 : 0;
    for (;;) {
        std::size_t end = start;
        while (end < Wide.size() && !IsSeparator(Wide[end])) ++end;
        const TWideView part = TWideView(Wide).substr(start, end - start);
        if (part.find_first_not_of(u". ") == TWideView::npos) {
            Add(Faults, TNameFault::DotsOnlyPart);
        } else {
            if (part.back() == u'.' || part.back() == u' ') Add(Faults, TNameFault::TrailingDotOrSpace);
            if (IsDeviceName(part)) Add(Faults, TNameFault::DeviceName);
            if (IsShortNameForm(part)) Add(Faults, TNameFault::ShortName);
        }
        if (end == Wide.size()) return;
        start = end + 1;
    }
}

// The faults of Name in Folder, as EntryNameFaults lists them.
TFaultSet FaultsOf(const std::string& Folder, const std::string& Name, std::uint32_t CodePage)
{
    TFaultSet found = 0;
    if (Name.empty()) {
        Add(found, TNameFault::Empty);
        return found;
    }
    // The first byte of a text is never a trail byte, and no ANSI code page of
    // Windows has ":" as a trail byte, so these two rules can read the bytes.
    if (Name[0] == '\\' || Name[0] == '/') Add(found, TNameFault::Rooted);
    if (Name.find(':') != std::string::npos) Add(found, TNameFault::Colon);
    std::u16string wide;
    if (!DecodeCodePage(CodePage, Name, wide)) {
        Add(found, TNameFault::NotInCodePage);
    } else {
        if (std::any_of(wide.begin(), wide.end(), IsBadCharacter)) Add(found, TNameFault::BadCharacter);
        JudgeParts(wide, found);
    }
    if (Folder.size() + 1 + Name.size() > MaxPathBytes) Add(found, TNameFault::TooLong);
    return found;
}

} // namespace

std::vector<TNameFault> EntryNameFaults(const std::string& Folder, const std::string& Name, std::uint32_t CodePage)
{
    const TFaultSet found = FaultsOf(Folder, Name, CodePage);
    std::vector<TNameFault> faults;
    for (unsigned fault = 0; found >> fault != 0; ++fault) {
        if ((found >> fault) & 1u) faults.push_back(static_cast<TNameFault>(fault));
    }
    return faults;
}

bool IsSafeEntryName(const std::string& Folder, const std::string& Name)
{
    return FaultsOf(Folder, Name, SystemCodePage) == 0;
}
