#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The whole content of the file at Path; empty when it cannot be read.
inline std::string FileContent(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or replaces the file at Path with Content.
inline void WriteFileContent(const std::string& Path, const std::string& Content)
{
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Content;
}
