#include "installer/FileHash.h"

void TFileHash::Start(HCRYPTPROV Context, std::uint64_t Bound) noexcept
{
    this->Bound = Bound;
    Length = 0;
    Hash.Restart(Context);
}

// A body longer than its bound is refused with the read that takes it past,
// before the agent writes that read: a file on disk never holds more than
// its seal line allows, whatever the server sends.
bool TFileHash::Take(const void* Data, DWORD Count) noexcept
{
    Length += Count;
    return Length <= Bound && Hash.Take(Data, Count);
}

void TFileHash::Restart() noexcept
{
    Length = 0;
    Hash.Restart();
}

bool TFileHash::Matches(const TSealFile& Line) noexcept
{
    TSha256Digest digest;
    return Hash.Length() == Line.Length && Hash.Finish(digest) && digest == Line.Hash;
}
