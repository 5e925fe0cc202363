#pragma once

#include <cstdint>

// The longest body that TWebAgent collects in memory (1 MiB): a longer one,
// announced or read, fails the request. It bounds the memory that a server can
// make the installer take for the manifest.
constexpr std::uint32_t MaxResponseBytes = 1048576;
