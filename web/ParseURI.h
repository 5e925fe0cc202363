#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The user name and password for URLs that carry none, fixed when the program
// is built (VELTO_DEFAULT_USERNAME and VELTO_DEFAULT_PASSWORD).
extern const std::string DefaultUserName;
extern const std::string DefaultPassword;

// Splits a URL into what a connection and a request need, with defaults for
// what the URL leaves out, and remembers the previous URL as host and referrer.
class TURI {
public:
    // Splits URL into the fields below. Gives true when the URL yields a host;
    // never fails otherwise; raises only when memory runs out.
    [[nodiscard]] bool Parse(const std::string& URL);

    std::string Scheme;     // upper-cased text before the first "://"; "HTTP" without one
    std::string Host;       // as the URL gives it; empty when it gives none
    std::uint16_t Port = 0; // the URL's port (low 16 bits), else 443 when Secure, else 80
    std::string UserName;   // from the URL's user information, else DefaultUserName
    std::string Password;   // from the URL's user information, else DefaultPassword
    std::string Document;   // from the first "/" on, query included; "/" without one
    std::string PrevHost;   // Host as it stood before this parse
    std::string Referrer;   // the last URL that had a host, rebuilt from its fields
    bool Secure = false;    // Scheme is exactly "HTTPS"
};

// Reads Text as a decimal number without rejecting anything, unlike vcl's
// strict StrToInt: a leading "-" negates, and every further byte, digit or
// not, adds (byte - 48) times its power of ten, with 32-bit wrap-around.
// Never fails.
std::int32_t LenientStrToNum(std::string_view Text) noexcept;

// Text with the ASCII letters a to z upper-cased; every other byte unchanged.
std::string UpperStr(std::string Text);
