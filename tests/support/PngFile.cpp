#include "tests/support/PngFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>

namespace {

uint32_t Crc32(const uint8_t* Data, size_t Size, uint32_t Crc = 0)
{
    Crc = ~Crc;
    for (size_t I = 0; I < Size; ++I) {
        Crc ^= Data[I];
        for (int Bit = 0; Bit < 8; ++Bit) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

void PutBE(std::vector<uint8_t>& Out, uint32_t Value)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8) Out.push_back(static_cast<uint8_t>(Value >> Shift));
}

void Chunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data)
{
    PutBE(Out, static_cast<uint32_t>(Data.size()));
    std::vector<uint8_t> Body(Type, Type + 4);
    Body.insert(Body.end(), Data.begin(), Data.end());
    Out.insert(Out.end(), Body.begin(), Body.end());
    PutBE(Out, Crc32(Body.data(), Body.size()));
}

// A zlib stream of stored (uncompressed) blocks.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& Raw)
{
    std::vector<uint8_t> Out{0x78, 0x01};
    size_t Offset = 0;
    do {
        const size_t Size = std::min<size_t>(Raw.size() - Offset, 65535);
        const bool Last = Offset + Size == Raw.size();
        Out.push_back(Last ? 1 : 0);
        Out.push_back(static_cast<uint8_t>(Size));
        Out.push_back(static_cast<uint8_t>(Size >> 8));
        Out.push_back(static_cast<uint8_t>(~Size));
        Out.push_back(static_cast<uint8_t>(~Size >> 8));
        Out.insert(Out.end(), Raw.begin() + static_cast<std::ptrdiff_t>(Offset),
            Raw.begin() + static_cast<std::ptrdiff_t>(Offset + Size));
        Offset += Size;
    } while (Offset < Raw.size());
    uint32_t A = 1, B = 0;
    for (uint8_t Byte : Raw) {
        A = (A + Byte) % 65521;
        B = (B + A) % 65521;
    }
    PutBE(Out, (B << 16) | A);
    return Out;
}

} // namespace

bool WritePng(const std::string& Path, int32_t Width, int32_t Height, const std::vector<uint8_t>& Rgb)
{
    std::vector<uint8_t> Raw;
    for (int32_t Row = 0; Row < Height; ++Row) {
        Raw.push_back(0);
        const auto Begin = Rgb.begin() + static_cast<std::ptrdiff_t>(Row) * Width * 3;
        Raw.insert(Raw.end(), Begin, Begin + Width * 3);
    }
    std::vector<uint8_t> Header;
    PutBE(Header, static_cast<uint32_t>(Width));
    PutBE(Header, static_cast<uint32_t>(Height));
    Header.insert(Header.end(), {8, 2, 0, 0, 0});

    std::vector<uint8_t> File{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(File, "IHDR", Header);
    Chunk(File, "IDAT", Stored(Raw));
    Chunk(File, "IEND", {});

    std::unique_ptr<FILE, decltype(&std::fclose)> Out(std::fopen(Path.c_str(), "wb"), &std::fclose);
    return Out && std::fwrite(File.data(), 1, File.size(), Out.get()) == File.size();
}
