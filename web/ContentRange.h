#pragma once

#include <cstdint>
#include <string>

// The extra headers of a request that asks for the rest of a body from byte
// From on: "Range: bytes=From-" and, when Validator (the first answer's ETag
// or Last-Modified) is not empty, "If-Range: Validator", separated by CR LF
// and without a line end after the last. Raises only when memory runs out.
std::string RangeHeaders(std::uint64_t From, const std::string& Validator);

// Whether Value, the Content-Range of a 206 answer, is "bytes First-Last/Total"
// (decimal numbers, First <= Last < Total) with First equal to From and Total
// to ExpectedTotal, Last being the body's last byte (ExpectedTotal - 1).
// False for every other form ("*" totals, other units, a range that does not
// fit, numbers beyond 64 bits). Never fails.
bool ContentRangeContinues(const std::string& Value, std::uint64_t From, std::uint64_t ExpectedTotal) noexcept;
