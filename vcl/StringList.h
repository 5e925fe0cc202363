#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A list of texts, filled from one text split into lines.
class TStringList {
public:
    // Replaces the list with the lines of Text. A NUL byte ends the text; CR LF,
    // a lone LF and a lone CR each end one line (so LF followed by CR ends one
    // line and then an empty one); a break at the very end adds no empty line,
    // and an empty text gives no lines. Raises only when memory runs out.
    void SetText(const std::string& Text);

    // The number of lines.
    std::int32_t Count() const;

    // The line at Index, counted from 0. Raises "List index out of bounds (%d)"
    // for an index outside 0 .. Count() - 1.
    const std::string& Strings(std::int32_t Index) const;
    const std::string& operator[](std::int32_t Index) const { return Strings(Index); }

private:
    std::vector<std::string> FLines;
};
