#include "tests/support/PngFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>

namespace {

uint32_t Crc32(const uint8_t* Data, size_t Size, uint32_t Crc = 0)
{
    Crc = ~Crc;
    for (size_t i = 0; i < Size; ++i) {
        Crc ^= Data[i];
        for (int bit = 0; bit < 8; ++bit) Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

void PutBE(std::vector<uint8_t>& Out, uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(static_cast<uint8_t>(Value >> shift));
}

void Chunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data)
{
    PutBE(Out, static_cast<uint32_t>(Data.size()));
    std::vector<uint8_t> body(Type, Type + 4);
    body.insert(body.end(), Data.begin(), Data.end());
    Out.insert(Out.end(), body.begin(), body.end());
    PutBE(Out, Crc32(body.data(), body.size()));
}

// A zlib stream of stored (uncompressed) blocks.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& Raw)
{
    std::vector<uint8_t> out{0x78, 0x01};
    size_t offset = 0;
    do {
        const size_t size = std::min<size_t>(Raw.size() - offset, 65535);
        const bool last = offset + size == Raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(size));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(~size));
        out.push_back(static_cast<uint8_t>(~size >> 8));
        out.insert(out.end(), Raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   Raw.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    } while (offset < Raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : Raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBE(out, (b << 16) | a);
    return out;
}

} // namespace

bool WritePng(const std::string& Path, int32_t Width, int32_t Height, const std::vector<uint8_t>& Rgb)
{
    std::vector<uint8_t> raw;
    for (int32_t row = 0; row < Height; ++row) {
        raw.push_back(0);
        const auto begin = Rgb.begin() + static_cast<std::ptrdiff_t>(row) * Width * 3;
        raw.insert(raw.end(), begin, begin + Width * 3);
    }
    std::vector<uint8_t> header;
    PutBE(header, static_cast<uint32_t>(Width));
    PutBE(header, static_cast<uint32_t>(Height));
    header.insert(header.end(), {8, 2, 0, 0, 0});

    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Chunk(file, "IHDR", header);
    Chunk(file, "IDAT", Stored(raw));
    Chunk(file, "IEND", {});

    std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(Path.c_str(), "wb"), &std::fclose);
    return out && std::fwrite(file.data(), 1, file.size(), out.get()) == file.size();
}
