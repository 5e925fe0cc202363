#include "publish/SealCrypto.h"

#include "publish/TokenKey.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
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

// A key read from a PEM file or reached in a token, usable while this lives.
struct TReadKey {
    TKey Pem;
    std::unique_ptr<TTokenKey> Token;
    EVP_PKEY* Get() const { return Token ? Token->Get() : Pem.get(); }
};

// Reads the key Name, a PEM file or a pkcs11: URI, private or public; raises
// the reason.
TReadKey ReadKey(const std::string& Name, bool Private)
{
    TReadKey key;
    if (TTokenKey::Names(Name)) {
        key.Token = std::make_unique<TTokenKey>(Name, Private);
    } else {
        const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(Name.c_str(), "r"));
        if (!file) throw std::runtime_error("cannot open the key " + Name);
        // With no passphrase given, OpenSSL asks on the terminal for an encrypted key.
        char* const passphrase = std::getenv("VELTO_SEAL_PASSPHRASE");
        key.Pem.reset(Private ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, passphrase)
                              : PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
        if (!key.Pem) {
            throw std::runtime_error(Name +
                                     (Private ? " is no readable private key in PEM form (or the passphrase is wrong)"
                                              : " is no public key in PEM form (openssl rsa -pubout)"));
        }
    }
    const int bits = EVP_PKEY_get_bits(key.Get());
    if (EVP_PKEY_get_base_id(key.Get()) != EVP_PKEY_RSA || bits < 2048 || bits > 4096) {
        throw std::runtime_error(Name + " is no RSA key of 2048 to 4096 bits");
    }
    return key;
}

// The name of Key in a seal: the first 8 bytes of the SHA-256 of the DER form
// of its public half (SubjectPublicKeyInfo), which is all that i2d_PUBKEY
// writes of a private key too.
TSealKeyName KeyName(EVP_PKEY* Key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(Key, &der);
    if (length <= 0) throw std::runtime_error("cannot write the public key's DER form");
    const TSha256Digest digest = HashText(std::string(reinterpret_cast<const char*>(der), length));
    OPENSSL_free(der);
    TSealKeyName name;
    std::copy_n(digest.begin(), name.size(), name.begin());
    return name;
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

std::vector<unsigned char> SignText(const std::string& Key,
                                    const std::function<std::string(const TSealKeyName& KeyName)>& MakeText)
{
    const TReadKey key = ReadKey(Key, true);
    const std::string text = MakeText(KeyName(key.Get()));
    const TContext context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.Get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        throw std::runtime_error("cannot sign with " + Key);
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        throw std::runtime_error("cannot sign with " + Key);
    }
    signature.resize(length);
    return signature;
}

TSealKeyName CheckPublicKey(const std::string& PublicKey)
{
    return KeyName(ReadKey(PublicKey, false).Get());
}

bool VerifyText(const std::string& Text, const std::vector<unsigned char>& Signature, const std::string& PublicKey)
{
    const TReadKey key = ReadKey(PublicKey, false);
    const TContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.Get()) != 1) {
        throw std::runtime_error("cannot verify with " + PublicKey);
    }
    return EVP_DigestVerify(context.get(), Signature.data(), Signature.size(),
                            reinterpret_cast<const unsigned char*>(Text.data()), Text.size()) == 1;
}
