#include "web/ParseURI.h"

#include "Settings.h"
#include "vcl/SysUtils.h"

#include <string_view>

const std::string DefaultUserName = VELTO_DEFAULT_USERNAME;
const std::string DefaultPassword = VELTO_DEFAULT_PASSWORD;

namespace {

// The URL is split as views into it: only the fields are copied.
using TView = std::string_view;

// Splits Text at the first occurrence of Separator into the part before and
// the part after it, the separator left out. Gives false, touching neither
// part, when Separator does not occur.
bool SplitAtFirst(TView Text, TView Separator, TView& Before, TView& After)
{
    const TView::size_type at = Text.find(Separator);
    if (at == TView::npos) return false;
    Before = Text.substr(0, at);
    After = Text.substr(at + Separator.size());
    return true;
}

} // namespace

std::int32_t LenientStrToNum(std::string_view Text) noexcept
{
    if (Text.empty()) return 0;
    const bool negative = Text[0] == '-';
    std::uint32_t sum = 0;
    std::uint32_t power = 1;
    for (std::string_view::size_type i = Text.size(); i > (negative ? 1u : 0u); --i) {
        const std::uint32_t byte = static_cast<unsigned char>(Text[i - 1]);
        sum += (byte - 48u) * power;
        power *= 10u;
    }
    if (negative) sum = 0u - sum;
    return static_cast<std::int32_t>(sum);
}

std::string UpperStr(std::string Text)
{
    for (char& c : Text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return Text;
}

bool TURI::Parse(const std::string& URL)
{
    PrevHost = Host;
    if (!PrevHost.empty()) {
        Referrer = Scheme;
        Referrer += "://";
        Referrer += Host;
        Referrer += ':';
        Referrer += IntToStr(Port);
        Referrer += Document;
    }

    Scheme = "HTTP";
    Secure = false;
    TView rest = URL;
    TView before;
    TView after;
    if (SplitAtFirst(rest, "://", before, after)) {
        Scheme = UpperStr(std::string(before));
        rest = after;
    }
    Secure = Scheme == "HTTPS";

    UserName = DefaultUserName;
    Password = DefaultPassword;
    if (SplitAtFirst(rest, "@", before, after)) {
        const TView userInfo = before;
        rest = after;
        if (SplitAtFirst(userInfo, ":", before, after)) {
            UserName = before;
            Password = after;
        } else {
            UserName = userInfo;
        }
    }

    Host.clear();
    Port = 0;
    TView hostPart = rest;
    Document = "/";
    const TView::size_type slash = rest.find('/');
    if (slash != TView::npos) {
        hostPart = rest.substr(0, slash);
        Document = rest.substr(slash);
    }
    if (SplitAtFirst(hostPart, ":", before, after)) {
        Host = before;
        Port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(LenientStrToNum(after)) & 0xFFFFu);
    } else {
        Host = hostPart;
    }
    if (Port == 0) Port = Secure ? 443 : 80;

    return !Host.empty();
}
