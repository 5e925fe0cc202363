#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A distribution folder of the tests' own under the temporary folder,
// removed again with the object.
class TDistFolder {
public:
    TDistFolder()
    {
        static int serial = 0;
        Path = std::filesystem::temp_directory_path() /
            ("velto-dist-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
             std::to_string(++serial));
        std::filesystem::create_directories(Path);
    }
    ~TDistFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    TDistFolder(const TDistFolder&) = delete;
    TDistFolder& operator=(const TDistFolder&) = delete;

    // Writes a file of Size bytes (sparse where the file system allows). The
    // last byte is written past a seek: resize_file of the i686 Windows run
    // time fails on sizes near 2 GiB ("File too large").
    void File(const std::string& Name, std::uintmax_t Size)
    {
        std::ofstream File(Path / Name, std::ios::binary);
        if (Size == 0) return;
        File.seekp(static_cast<std::streamoff>(Size - 1));
        File.put('\0');
    }
    // Writes a file that holds Content byte for byte.
    void Text(const std::string& Name, const std::string& Content)
    {
        std::ofstream(Path / Name, std::ios::binary) << Content;
    }
    // The bytes of a file; empty when there is none.
    std::string Read(const std::string& Name) const
    {
        std::ifstream in(Path / Name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Makes a sub-folder.
    void Folder(const std::string& Name) { std::filesystem::create_directory(Path / Name); }
    // The folder's path as the tool takes it.
    std::string Name() const { return Path.string(); }

    std::filesystem::path Path;
};
