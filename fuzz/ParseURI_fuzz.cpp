// Feeds arbitrary bytes to TURI::Parse, split into a sequence of URLs on one
// object, and checks the invariants that hold after every parse.
#include "web/ParseURI.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

void CheckInvariants(const TURI& uri, bool result, const std::string& previousHost)
{
    Require(uri.Port >= 1);
    Require(!uri.Document.empty() && uri.Document[0] == '/');
    Require(uri.Secure == (uri.Scheme == "HTTPS"));
    Require(result == !uri.Host.empty());
    Require(uri.PrevHost == previousHost);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A newline separates the URLs that one object parses in turn.
    const std::string input(reinterpret_cast<const char*>(data), size);
    TURI uri;
    std::string::size_type start = 0;
    while (start <= input.size()) {
        std::string::size_type end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string previousHost = uri.Host;
        const bool result = uri.Parse(input.substr(start, end - start));
        CheckInvariants(uri, result, previousHost);
        start = end + 1;
    }
    return 0;
}
