#include "publish/SealCrypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

struct TFileCloser {
    void operator()(std::FILE* File) const { std::fclose(File); }
};
struct TKeyFree {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
struct TContextFree {
    void operator()(EVP_MD_CTX* Context) const { EVP_MD_CTX_free(Context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TContext = std::unique_ptr<EVP_MD_CTX, TContextFree>;

// Reads the key in the PEM file Path, private or public; raises the reason.
TKey ReadKey(const std::string& Path, bool Private)
{
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(Path.c_str(), "r"));
    if (!file) throw std::runtime_error("cannot open the key " + Path);
    // With no passphrase given, OpenSSL asks on the terminal for an encrypted key.
    char* const passphrase = std::getenv("VELTO_SEAL_PASSPHRASE");
    TKey key(Private ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, passphrase)
                     : PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    if (!key) {
        throw std::runtime_error(Path +
                                 (Private ? " is no readable private key in PEM form (or the passphrase is wrong)"
                                          : " is no public key in PEM form (openssl rsa -pubout)"));
    }
    const int bits = EVP_PKEY_get_bits(key.get());
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || bits < 2048 || bits > 4096) {
        throw std::runtime_error(Path + " is no RSA key of 2048 to 4096 bits");
    }
    return key;
}

} // namespace

TSha256Digest HashText(const std::string& Text)
{
    TSha256Digest digest;
    unsigned int length = 0;
    if (!EVP_Digest(Text.data(), Text.size(), digest.data(), &length, EVP_sha256(), nullptr) ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");
    }
    return digest;
}

bool HashFile(const std::filesystem::path& Path, TSha256Digest& Digest, std::uint64_t& Length, std::string& Error)
{
    std::ifstream in(Path, std::ios::binary);
    const TContext context(EVP_MD_CTX_new());
    if (!in || !context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr)) {
        Error = "cannot read " + Path.string();
        return false;
    }
    Length = 0;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::size_t count = static_cast<std::size_t>(in.gcount());
        Length += count;
        if (count > 0 && !EVP_DigestUpdate(context.get(), buffer.data(), count)) break;
    }
    unsigned int length = 0;
    if (in.bad() || !in.eof() || !EVP_DigestFinal_ex(context.get(), Digest.data(), &length)) {
        Error = "cannot read " + Path.string();
        return false;
    }
    return true;
}

std::vector<unsigned char> SignText(const std::string& Text, const std::string& KeyPath)
{
    const TKey key = ReadKey(KeyPath, true);
    const TContext context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(Text.data()),
                       Text.size()) != 1) {
        throw std::runtime_error("cannot sign with " + KeyPath);
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(Text.data()),
                       Text.size()) != 1) {
        throw std::runtime_error("cannot sign with " + KeyPath);
    }
    signature.resize(length);
    return signature;
}

void CheckPublicKey(const std::string& PublicKeyPath)
{
    ReadKey(PublicKeyPath, false);
}

bool VerifyText(const std::string& Text, const std::vector<unsigned char>& Signature, const std::string& PublicKeyPath)
{
    const TKey key = ReadKey(PublicKeyPath, false);
    const TContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        throw std::runtime_error("cannot verify with " + PublicKeyPath);
    }
    return EVP_DigestVerify(context.get(), Signature.data(), Signature.size(),
                            reinterpret_cast<const unsigned char*>(Text.data()), Text.size()) == 1;
}
