#pragma once

#include <cstdint>
#include <string>

// The ANSI code page of the system that runs the program (Windows' CP_ACP).
constexpr std::uint32_t SystemCodePage = 0;
// The code page of the Korean systems that the product is made for.
constexpr std::uint32_t KoreanCodePage = 949;

// Converts Text from CodePage to UTF-16 as Windows' MultiByteToWideChar does
// with MB_ERR_INVALID_CHARS. Gives false, with Wide unspecified, when Text is
// not valid text of that code page: a byte or byte pair that the code page
// does not map, a lead byte without its trail byte. On Windows every code page
// of the system is known; elsewhere only KoreanCodePage is, and any other
// code page refuses every text.
[[nodiscard]] bool DecodeCodePage(std::uint32_t CodePage, const std::string& Text, std::u16string& Wide);
