#include "publish/SealCrypto.h"

#include <stdexcept>

// The build for Windows has no OpenSSL: it can neither seal nor judge a seal.

namespace {

const char* const NoOpenSsl = "this build of velto-dist has no OpenSSL and cannot seal or judge setup.seal; "
                              "run the Linux build (publish/velto-dist of the host build)";

} // namespace

TSha256Digest HashText(const std::string&)
{
    throw std::runtime_error(NoOpenSsl);
}

bool HashFile(const std::filesystem::path&, TSha256Digest&, std::uint64_t&, std::string&)
{
    throw std::runtime_error(NoOpenSsl);
}

std::vector<unsigned char> SignText(const std::string&, const std::function<std::string(const TSealKeyName&)>&)
{
    throw std::runtime_error(NoOpenSsl);
}

TSealKeyName CheckPublicKey(const std::string&)
{
    throw std::runtime_error(NoOpenSsl);
}

bool VerifyText(const std::string&, const std::vector<unsigned char>&, const std::string&)
{
    throw std::runtime_error(NoOpenSsl);
}
