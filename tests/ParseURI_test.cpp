#include "web/ParseURI.h"

#include <gtest/gtest.h>

namespace {

const std::string DefaultUser = "\x01"; // stands for the build's default user name in the tables

struct SingleParse {
    const char* url;
    bool result;
    const char* scheme;
    const char* host;
    std::uint16_t port;
    std::string userName;
    const char* document;
};

// One parse on a new object: every field from the URL and the defaults alone.
TEST(TURIParse, SingleParsesOnANewObject)
{
    const SingleParse cases[] = {
        {"srv/a/b.ini", true, "HTTP", "srv", 80, DefaultUser, "/a/b.ini"},
        {"http://srv", true, "HTTP", "srv", 80, DefaultUser, "/"},
        {"https://srv/x", true, "HTTPS", "srv", 443, DefaultUser, "/x"},
        {"HtTpS://srv:0/x", true, "HTTPS", "srv", 443, DefaultUser, "/x"},
        {"Http://Srv/Index", true, "HTTP", "Srv", 80, DefaultUser, "/Index"},
        {"ftp://srv/f", true, "FTP", "srv", 80, DefaultUser, "/f"},
        {"srv:8080", true, "HTTP", "srv", 8080, DefaultUser, "/"},
        {"h:/x", true, "HTTP", "h", 80, DefaultUser, "/x"},
        {"http://srv:65616/x", true, "HTTP", "srv", 80, DefaultUser, "/x"},
        {"http://srv:-1/x", true, "HTTP", "srv", 65535, DefaultUser, "/x"},
        {"http://srv:8o/x", true, "HTTP", "srv", 143, DefaultUser, "/x"},
        {"srv/a:b", true, "HTTP", "srv", 80, DefaultUser, "/a:b"},
        {"u@h/p@q", true, "HTTP", "h", 80, "u", "/p@q"},
        {"h/p@q", true, "HTTP", "q", 80, "h/p", "/"},
        {"@h/x", true, "HTTP", "h", 80, "", "/x"},
        {"srv/p?to=http://other/x", true, "SRV/P?TO=HTTP", "other", 80, DefaultUser, "/x"},
        {"://srv/x", true, "", "srv", 80, DefaultUser, "/x"},
        {"http://", false, "HTTP", "", 80, DefaultUser, "/"},
        {"", false, "HTTP", "", 80, DefaultUser, "/"},
        {":80/x", false, "HTTP", "", 80, DefaultUser, "/x"},
        {"http:///x", false, "HTTP", "", 80, DefaultUser, "/x"},
        {"u@/x", false, "HTTP", "", 80, "u", "/x"},
        {"a@b@c/x", true, "HTTP", "b@c", 80, "a", "/x"},
        {"srv?x=1", true, "HTTP", "srv?x=1", 80, DefaultUser, "/"},
        {"https://srv:80/x", true, "HTTPS", "srv", 80, DefaultUser, "/x"},
        {"http://srv:65536/x", true, "HTTP", "srv", 80, DefaultUser, "/x"},
        {"h:8080:9/x", true, "HTTP", "h", 21677, DefaultUser, "/x"},
        {"srv:/x", true, "HTTP", "srv", 80, DefaultUser, "/x"},
    };
    for (const SingleParse& c : cases) {
        SCOPED_TRACE(c.url);
        TURI uri;
        EXPECT_EQ(uri.Parse(c.url), c.result);
        EXPECT_EQ(uri.Scheme, c.scheme);
        EXPECT_EQ(uri.Host, c.host);
        EXPECT_EQ(uri.Port, c.port);
        EXPECT_EQ(uri.UserName, c.userName == DefaultUser ? DefaultUserName : c.userName);
        EXPECT_EQ(uri.Password, DefaultPassword);
        EXPECT_EQ(uri.Document, c.document);
        EXPECT_EQ(uri.Secure, std::string(c.scheme) == "HTTPS");
        EXPECT_EQ(uri.PrevHost, "");
        EXPECT_EQ(uri.Referrer, "");
    }
}

// The user information: the first "@" ends it, its first ":" splits it, and an
// empty password stays empty instead of falling back to the default.
TEST(TURIParse, UserInformation)
{
    struct Case {
        const char* url;
        const char* userName;
        const char* password;
        const char* host;
    };
    const Case cases[] = {
        {"ftp://bob:s3cret@h:21/f", "bob", "s3cret", "h"},
        {"ftp://bob:a:b:c@h:21/f", "bob", "a:b:c", "h"},
        {"ftp://bob:@h:21/f", "bob", "", "h"},
        {"ftp://:@h:21/f", "", "", "h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        TURI uri;
        ASSERT_TRUE(uri.Parse(c.url));
        EXPECT_EQ(uri.Scheme, "FTP");
        EXPECT_EQ(uri.UserName, c.userName);
        EXPECT_EQ(uri.Password, c.password);
        EXPECT_EQ(uri.Host, c.host);
        EXPECT_EQ(uri.Port, 21);
        EXPECT_EQ(uri.Document, "/f");
    }
}

// Parses in a row on one object: PrevHost is always the host before, and the
// referrer is the last URL that had a host, rebuilt with its port and without
// its user information.
TEST(TURIParse, SequenceOnOneObjectCarriesPrevHostAndReferrer)
{
    struct Step {
        const char* url;
        bool result;
        const char* host;
        std::uint16_t port;
        const char* document;
        const char* prevHost;
        const char* referrer;
        std::string userName;
    };
    const Step steps[] = {
        {"srv/velto/setup/setup.ini", true, "srv", 80, "/velto/setup/setup.ini", "", "", DefaultUser},
        {"srv/velto/setup/a.dll", true, "srv", 80, "/velto/setup/a.dll", "srv", "HTTP://srv:80/velto/setup/setup.ini",
         DefaultUser},
        {"https://b:8443/y", true, "b", 8443, "/y", "srv", "HTTP://srv:80/velto/setup/a.dll", DefaultUser},
        {"c/z", true, "c", 80, "/z", "b", "HTTPS://b:8443/y", DefaultUser},
        {"", false, "", 80, "/", "c", "HTTP://c:80/z", DefaultUser},
        {"c/w", true, "c", 80, "/w", "", "HTTP://c:80/z", DefaultUser},
        {"u@h/p", true, "h", 80, "/p", "c", "HTTP://c:80/w", "u"},
        {"h/q", true, "h", 80, "/q", "h", "HTTP://h:80/p", DefaultUser},
    };
    TURI uri;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.url);
        EXPECT_EQ(uri.Parse(s.url), s.result);
        EXPECT_EQ(uri.Host, s.host);
        EXPECT_EQ(uri.Port, s.port);
        EXPECT_EQ(uri.Document, s.document);
        EXPECT_EQ(uri.PrevHost, s.prevHost);
        EXPECT_EQ(uri.Referrer, s.referrer);
        EXPECT_EQ(uri.UserName, s.userName == DefaultUser ? DefaultUserName : s.userName);
    }
}

// Every byte counts as a digit, whatever it is, with 32-bit wrap-around.
TEST(LenientStrToNum, EveryByteCountsWithWrapAround)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 0},
        {"8080", 8080},
        {"65616", 65616},
        {"80x", 872},
        {"8o", 143},
        {" 80", -1520},
        {"1-2", 72},
        {"--5", 25},
        {"-", 0},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"99999999999", static_cast<std::int32_t>(99999999999LL & 0xFFFFFFFFLL)},
        {"\xFF", 207},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(LenientStrToNum(text), value) << '"' << text << '"';
}

TEST(UpperStr, OnlyAsciiLettersChange)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Https", "HTTPS"},
        {"a-z_{}", "A-Z_{}"},
        {"`az{", "`AZ{"},
        {"", ""},
        {"\xC7\xD1\xB1\xDB"
         "abc",
         "\xC7\xD1\xB1\xDB"
         "ABC"},
    };
    for (const auto& [text, upper] : cases) EXPECT_EQ(UpperStr(text), upper) << text;
}

} // namespace
