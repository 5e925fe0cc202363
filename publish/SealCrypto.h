#pragma once

#include "distribution/Seal.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The publisher's side of the seal's cryptography: SHA-256 and RSASSA-PKCS1-v1_5
// SHA-256 signatures through OpenSSL's libcrypto. A build without OpenSSL
// raises from each of them that this build cannot seal.

// The SHA-256 of Text. Raises std::runtime_error when the hash fails.
TSha256Digest HashText(const std::string& Text);

// The SHA-256 and length of the file at Path, read once. False, with the
// reason in Error, when it cannot be read.
[[nodiscard]] bool HashFile(const std::filesystem::path& Path, TSha256Digest& Digest, std::uint64_t& Length,
                            std::string& Error);

// Signs with the RSA private key Key, a PEM file or a key in a PKCS#11 token
// (a pkcs11: URI, TTokenKey): gives the signature, big-endian, of the text
// that MakeText gives for the name of the key (the first 8 bytes of the
// SHA-256 of its public half's DER form), so that the signed text can name
// its key. A PEM key's passphrase is taken from the environment variable
// VELTO_SEAL_PASSPHRASE when it is set and asked for on the terminal
// otherwise, a token's PIN likewise from VELTO_SEAL_PIN; neither is printed
// or kept. Raises std::runtime_error with the reason when the key cannot be
// read (a wrong passphrase or PIN included), is no RSA key of 2048 to 4096
// bits, or the signing fails.
std::vector<unsigned char> SignText(const std::string& Key,
                                    const std::function<std::string(const TSealKeyName& KeyName)>& MakeText);

// Reads the RSA public key PublicKey, a PEM file or a key in a PKCS#11 token
// (a pkcs11: URI), so that a key that cannot be used is told even where no
// signature is judged; gives the name by which a seal names it. Raises
// std::runtime_error with the reason when it cannot be read or is no RSA key
// of 2048 to 4096 bits.
TSealKeyName CheckPublicKey(const std::string& PublicKey);

// Whether Signature (big-endian) is the signature of Text by the RSA public
// key PublicKey (as CheckPublicKey reads it). Raises std::runtime_error when
// the key cannot be read or is no RSA key.
[[nodiscard]] bool VerifyText(const std::string& Text, const std::vector<unsigned char>& Signature,
                              const std::string& PublicKey);
