#include "distribution/Manifest.h"

#include "vcl/SysUtils.h"

TManifest::TManifest(const std::string& Text)
{
    FLines.SetText(Text);
}

std::int32_t TManifest::Size(std::int32_t Entry) const
{
    return StrToInt(SizeText(Entry));
}

std::int32_t AddSize(std::int32_t Sum, std::int32_t Size)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Sum) + static_cast<std::uint32_t>(Size));
}
