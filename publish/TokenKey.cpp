// The engine interface is the one way that Debian's OpenSSL 3 reaches a
// PKCS#11 module (libengine-pkcs11-openssl); OpenSSL 3 declares it
// deprecated, so this file alone is compiled without those warnings.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "publish/TokenKey.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ui.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// The reasons of OpenSSL's queued errors, joined by "; "; the queue is
// emptied.
std::string QueuedReasons()
{
    std::string reasons;
    for (unsigned long error; (error = ERR_get_error()) != 0;) {
        const char* const reason = ERR_reason_error_string(error);
        if (reason == nullptr) continue;
        if (!reasons.empty()) reasons += "; ";
        reasons += reason;
    }
    return reasons.empty() ? "no reason given" : reasons;
}

} // namespace

bool TTokenKey::Names(const std::string& Key) noexcept
{
    return Key.compare(0, 7, "pkcs11:") == 0;
}

TTokenKey::TTokenKey(const std::string& Uri, bool Private)
{
    ENGINE_load_builtin_engines();
    Engine = ENGINE_by_id("pkcs11");
    if (Engine == nullptr) {
        throw std::runtime_error("OpenSSL's pkcs11 engine does not load (libengine-pkcs11-openssl): " +
                                 QueuedReasons());
    }
    // The module and the PIN are handed to the engine before it starts, the
    // PIN as the one text of the call: it reaches no file and no output.
    const char* const module = std::getenv("VELTO_SEAL_PKCS11_MODULE");
    const char* const pin = std::getenv("VELTO_SEAL_PIN");
    if ((module != nullptr && !ENGINE_ctrl_cmd_string(Engine, "MODULE_PATH", module, 0)) ||
        (pin != nullptr && !ENGINE_ctrl_cmd_string(Engine, "PIN", pin, 0)) || !ENGINE_init(Engine)) {
        const std::string reasons = QueuedReasons();
        ENGINE_free(Engine);
        throw std::runtime_error("OpenSSL's pkcs11 engine does not start: " + reasons);
    }
    // Without a PIN in the environment the engine asks on the terminal
    // through OpenSSL's own prompt, which does not echo it.
    Key = Private ? ENGINE_load_private_key(Engine, Uri.c_str(), UI_OpenSSL(), nullptr)
                  : ENGINE_load_public_key(Engine, Uri.c_str(), UI_OpenSSL(), nullptr);
    if (Key == nullptr) {
        const std::string reasons = QueuedReasons();
        ENGINE_finish(Engine);
        ENGINE_free(Engine);
        throw std::runtime_error("cannot use the " + std::string(Private ? "private" : "public") + " key " + Uri +
                                 " (" + (module != nullptr ? module : "the modules registered with p11-kit") +
                                 "): " + reasons);
    }
}

// The key is freed before the engine ends, which unloads the module that
// the key's operations call.
TTokenKey::~TTokenKey()
{
    EVP_PKEY_free(Key);
    ENGINE_finish(Engine);
    ENGINE_free(Engine);
}
