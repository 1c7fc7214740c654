#include "store/secure_url.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

constexpr const char* kMessage = "update URL must use HTTPS without credentials or fragments";

struct Case {
    std::string url;
    bool acceptedWithoutHTTP;
    bool acceptedWithHTTP;
};

void expectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const Error strict = secureURL(c.url, false);
        const Error lenient = secureURL(c.url, true);
        EXPECT_EQ(!strict, c.acceptedWithoutHTTP) << c.url;
        EXPECT_EQ(!lenient, c.acceptedWithHTTP) << c.url;
        if (strict) {
            EXPECT_EQ(strict.message(), kMessage) << c.url;
        }
        if (lenient) {
            EXPECT_EQ(lenient.message(), kMessage) << c.url;
        }
    }
}

TEST(SecureURL, Schemes) {
    expectCases({
        {"https://updates.example.com/updates/stable.json?channel=beta&x=1", true, true},
        {"HTTPS://updates.example.com/updates/stable.json", true, true},
        {"HtTpS://updates.example.com/", true, true},
        {"http://updates.example.com/updates/stable.json?channel=beta", false, true},
        {"HTTP://updates.example.com/", false, true},
        {"ftp://updates.example.com/game.love", false, false},
        {"file:///C:/game.love", false, false},
        {"file://host/game.love", false, false},
        {"javascript://host/%0Aalert(1)", false, false},
        {"httpss://host/", false, false},
        {"http+s://host/", false, false},
        {"ws://host/", false, false},
        {"1https://host/", false, false},
        {"://host/", false, false},
        {"//host/path", false, false},
        {"host/path", false, false},
        {"", false, false},
    });
}

TEST(SecureURL, Authority) {
    expectCases({
        {"https://host", true, true},
        {"https://host?q=1", true, true},
        {"https://host:443/x", true, true},
        {"https://host:65535/x", true, true},
        {"https://host:/x", true, true},  // an empty port is allowed
        {"https://127.0.0.1:48443/updates/stable.json", true, true},
        {"https://[::1]:8443/x", true, true},
        {"https://[::1]/x", true, true},
        {"https://[2001:db8::ff00:42:8329]/x", true, true},
        {"https://[1:2:3:4:5:6:7:8]/x", true, true},
        {"https://[::ffff:192.0.2.1]/x", true, true},
        {"https://[v1.fe80::a+en1]/x", true, true},
        {"https://xn--bcher-kva.example/", true, true},
        {"https://b%C3%BCcher.example/", true, true},
        {"https://sub_domain.example~x/", true, true},
        // user information, also an empty user name
        {"https://user:pass@host/", false, false},
        {"https://user@host/", false, false},
        {"https://@host/", false, false},
        {"https://host@/", false, false},
        {"http://user@host/", false, false},
        // empty host
        {"https:", false, false},
        {"https:host/path", false, false},
        {"https:/host/path", false, false},
        {"https://", false, false},
        {"https:///path", false, false},
        {"https://:443/path", false, false},
        {"https://?q", false, false},
        {"https://[]/x", false, false},
        // ports
        {"https://host:65536/", false, false},
        {"https://host:99999999999999999999999/", false, false},
        {"https://host:-1/", false, false},
        {"https://host:44a/", false, false},
        {"https://host:443:443/", false, false},
        {"https://[::1]:x/", false, false},
        // hosts
        {"https://ho st/", false, false},
        {"https://host%/", false, false},
        {"https://ho%41st/", false, false},
        {"https://ho%zzst/", false, false},
        {"https://host[1]/", false, false},
        {"https://host]/", false, false},
        {"https://ho<st/", false, false},
        {"https://ho\\st/", false, false},
        {"https://[::1/", false, false},
        {"https://[::1]x/", false, false},
        {"https://[::1%25eth0]/", false, false},
        {"https://[1:2:3:4:5:6:7:8:9]/", false, false},
        {"https://[1:2:3:4:5:6:7]/", false, false},
        {"https://[1:2:3:4:5:6:7:8::]/", false, false},
        {"https://[1:::2]/", false, false},
        {"https://[1::2::3]/", false, false},
        {"https://[12345::1]/", false, false},
        {"https://[::g]/", false, false},
        {"https://[::1.2.3.256]/", false, false},
        {"https://[::01.2.3.4]/", false, false},
        {"https://[1.2.3.4::]/", false, false},
        {"https://[v1.]/", false, false},
        {"https://[v.x]/", false, false},
        {"https://[host]/", false, false},
    });
}

TEST(SecureURL, Fragments) {
    expectCases({
        {"https://host/#", true, true},
        {"https://host#", true, true},
        {"https://host/path?q=1#", true, true},
        {"https://host/#frag", false, false},
        {"https://host/#%41", false, false},
        {"https://host/#%", false, false},
        {"https://host/##", false, false},
        {"https://host/#?", false, false},
        {"http://host/#x", false, false},
    });
}

TEST(SecureURL, PathAndQueryCharacters) {
    expectCases({
        {"https://host/a/b%20c/d.love", true, true},
        {"https://host/a%2Fb%2fc", true, true},
        {"https://host/~user/!$&'()*+,;=:@-._/", true, true},
        {"https://host/game.love?sig=abc%2B%2F%3D&exp=1700000000&a=b=c", true, true},
        {"https://host/?q=a/b?c:d@e", true, true},
        {"https://host/?filter[name]=x", true, true},
        {"https://host//double//slashes", true, true},
        // malformed percent escapes anywhere
        {"https://host/a%", false, false},
        {"https://host/a%2", false, false},
        {"https://host/a%zz", false, false},
        {"https://host/a%2G", false, false},
        {"https://host/?q=%", false, false},
        {"https://host/?q=%x1", false, false},
        // characters that are never allowed raw
        {"https://host/a b", false, false},
        {"https://host/?q=a b", false, false},
        {"https://host/a<b", false, false},
        {"https://host/a>b", false, false},
        {"https://host/a\"b", false, false},
        {"https://host/a{b}", false, false},
        {"https://host/a|b", false, false},
        {"https://host/a\\b", false, false},
        {"https://host/a^b", false, false},
        {"https://host/a`b", false, false},
        {"https://host/a[b]", false, false},
        {"https://host/caf\xc3\xa9", false, false},
        {"https://host/?q=\xff", false, false},
        // control characters, anywhere
        {"https://host/a\tb", false, false},
        {"https://host/a\nb", false, false},
        {"https://host/\n", false, false},
        {"https://host/a\x7f", false, false},
        {"https://ho\rst/", false, false},
        {"\x01https://host/", false, false},
        {std::string("https://host/a\0b", 16), false, false},
        {" https://host/", false, false},
        {"https://host/ ", false, false},
    });
}

}  // namespace
}  // namespace lumora
