// Throughput and memory of TWebAgent file downloads with the system's WinInet
// against tools/serve.py. Not a test: it asserts nothing and prints a table.
// The agent holds one chunk buffer whatever the body's size, so the peak
// private memory should stay flat from the smallest body to the largest.
//
//   python3 tools/serve.py --root /tmp/bench/root --port-file /tmp/bench/port --pid-file /tmp/bench/pid --background
//   VELTO_SERVE_DIR=/tmp/bench tools/wine-run build/win64/tests/WebAgent_bench.exe
//   python3 tools/serve.py --stop /tmp/bench/pid
#include "web/InternetApi.h"
#include "web/WebAgent.h"

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string WindowsPath(const std::string& UnixPath)
{
    std::string path = "Z:" + UnixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Writes Size pseudo-random bytes to Path, one mebibyte at a time.
void WriteBody(const std::string& Path, std::uint64_t Size)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint32_t state = 12345;
    for (std::uint64_t left = Size; left > 0;) {
        for (char& byte : block) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 24);
        }
        const std::uint64_t part = left < block.size() ? left : block.size();
        out.write(block.data(), static_cast<std::streamsize>(part));
        left -= part;
    }
}

std::uint64_t PeakPrivateBytes()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

} // namespace

int main()
{
    const char* dir = std::getenv("VELTO_SERVE_DIR");
    if (dir == nullptr || !BindSystemInternetApi(InternetApi)) {
        std::fprintf(stderr, "needs VELTO_SERVE_DIR and the system's WinInet\n");
        return 2;
    }
    std::ifstream portFile(WindowsPath(std::string(dir) + "/port"));
    int port = 0;
    portFile >> port;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);

    TWebAgent agent;
    std::printf("%12s %10s %10s %16s\n", "bytes", "seconds", "MB/s", "peak private KB");
    for (std::uint64_t size : {std::uint64_t(1) << 20, std::uint64_t(16) << 20, std::uint64_t(128) << 20}) {
        const std::string name = "bench-" + std::to_string(size) + ".bin";
        WriteBody(WindowsPath(std::string(dir) + "/root/" + name), size);
        const std::string file = std::string(temp) + name;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = agent.Request(host + "/" + name, "", file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%12llu %10.2f %10.1f %16llu%s\n", static_cast<unsigned long long>(size), seconds,
                    size / seconds / 1e6, static_cast<unsigned long long>(PeakPrivateBytes() / 1024),
                    ok ? "" : "  (request failed)");
        DeleteFileA(file.c_str());
        DeleteFileA(WindowsPath(std::string(dir) + "/root/" + name).c_str());
    }
    return 0;
}
