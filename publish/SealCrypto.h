#pragma once

#include "distribution/Seal.h"

#include <cstdint>
#include <filesystem>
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

// The signature of Text, big-endian, by the RSA private key in the PEM file
// KeyPath. An encrypted key's passphrase is taken from the environment
// variable VELTO_SEAL_PASSPHRASE when it is set and asked for on the terminal
// otherwise; it is never printed or kept. Raises std::runtime_error with the
// reason when the key cannot be read (a wrong passphrase included), is no RSA
// key of 2048 to 4096 bits, or the signing fails.
std::vector<unsigned char> SignText(const std::string& Text, const std::string& KeyPath);

// Reads the RSA public key in the PEM file PublicKeyPath, so that a key that
// cannot be used is told even where no signature is judged. Raises
// std::runtime_error with the reason when it cannot be read or is no RSA key
// of 2048 to 4096 bits.
void CheckPublicKey(const std::string& PublicKeyPath);

// Whether Signature (big-endian) is the signature of Text by the RSA public
// key in the PEM file PublicKeyPath. Raises std::runtime_error when the key
// cannot be read or is no RSA key.
[[nodiscard]] bool VerifyText(const std::string& Text, const std::vector<unsigned char>& Signature,
                              const std::string& PublicKeyPath);
