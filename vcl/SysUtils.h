#pragma once

#include <cstdint>
#include <string>

// Converts S to a signed 32-bit integer. Accepted, in this order: any number
// of spaces (nothing else counts as white space); at most one "+" or "-"; then
// either decimal digits whose signed value lies in the 32-bit range, or a
// hexadecimal prefix ("$", "x", "X", "0x", "0X") followed by hexadecimal
// digits of which at most 8 follow the leading zeros, read as a two's-complement
// 32-bit value that a "-" negates; then nothing more. Leading zeros never mean
// octal. Any other text raises "'<S>' is not a valid integer value".
std::int32_t StrToInt(const std::string& S);

// The decimal form of Value, "-" first when negative. Raises only when
// memory runs out.
std::string IntToStr(std::int32_t Value);
