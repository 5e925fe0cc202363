#include "installer/EntryName.h"

bool IsSafeEntryName(const std::string& Name)
{
    if (!Name.empty() && (Name[0] == '\\' || Name[0] == '/')) return false;
    if (Name.find(':') != std::string::npos) return false;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = Name.find_first_of("\\/", start);
        const std::string::size_type length = (end == std::string::npos ? Name.size() : end) - start;
        if (Name.compare(start, length, "..") == 0) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}
