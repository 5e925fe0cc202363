#pragma once

#include "vcl/StringList.h"

#include <cstdint>
#include <string>

// The install manifest as the installer reads it: the lines of its body,
// numbered from 0 and taken two at a time, a file's name and then its size.
// The installer and the publisher's tool both read it through this class, so
// that they cannot disagree about what it says.
class TManifest {
public:
    // The fewest lines of a manifest that installs: three entries.
    static constexpr std::int32_t MinimumLines = 6;

    // Splits Text into lines as TStringList does: the text ends at its first
    // NUL byte. Raises only when memory runs out.
    explicit TManifest(const std::string& Text);

    std::int32_t LineCount() const { return FLines.Count(); }
    // True when the manifest has at least MinimumLines lines.
    [[nodiscard]] bool HasEnoughLines() const { return LineCount() >= MinimumLines; }
    // The entries: one per name line, the last one perhaps without a size line.
    std::int32_t EntryCount() const { return (LineCount() + 1) / 2; }
    // The name of entry Entry (from 0), and the manifest line it stands on.
    // Raises "List index out of bounds (%d)" for an entry that does not exist.
    const std::string& Name(std::int32_t Entry) const { return FLines[NameLine(Entry)]; }
    static std::int32_t NameLine(std::int32_t Entry) { return 2 * Entry; }
    // Whether entry Entry has a size line, the line and its line number.
    [[nodiscard]] bool HasSize(std::int32_t Entry) const { return SizeLine(Entry) < LineCount(); }
    const std::string& SizeText(std::int32_t Entry) const { return FLines[SizeLine(Entry)]; }
    static std::int32_t SizeLine(std::int32_t Entry) { return 2 * Entry + 1; }
    // The size of entry Entry. Raises "'%s' is not a valid integer value" for
    // a size line that is no 32-bit integer, and the index error for an entry
    // without one.
    std::int32_t Size(std::int32_t Entry) const;

private:
    TStringList FLines;
};

// Sum and Size added as signed 32-bit integers with two's-complement
// wrap-around: how the progress bar's maximum grows by each size.
std::int32_t AddSize(std::int32_t Sum, std::int32_t Size);
