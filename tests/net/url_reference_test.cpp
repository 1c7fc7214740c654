/*
 * Checks resolveLocation, which resolves a redirect Location against the requested URL, and
 * urlTarget, which splits a URL into its scheme and host.
 */
#include "net/url_reference.h"

#include <gtest/gtest.h>

namespace lumora::net {
namespace {

// The base query and last segment are replaced and dot segments are dropped; a scheme-relative
// reference takes the base scheme and drops the base port. The scheme is lower-cased while host
// and path keep their case, fragments, user info and other schemes are kept, and a space is
// percent-encoded.
TEST(ResolveLocation, ResolvesAgainstTheRequestedURL) {
    struct Case {
        const char* base;
        const char* location;
        const char* expected;
    };
    const Case cases[] = {
        {"https://a.example/x/y?q=1", "z", "https://a.example/x/z"},
        {"https://a.example/x/y", "../up/./here", "https://a.example/up/here"},
        {"https://a.example/x/y", "/root?k=v", "https://a.example/root?k=v"},
        {"https://a.example/x/y", "?other", "https://a.example/x/y?other"},
        {"https://a.example:8443/x", "//b.example/p", "https://b.example/p"},
        {"https://a.example/x", "HTTP://B.example/P", "http://B.example/P"},
        {"https://a.example/x", "https://b.example/p#part", "https://b.example/p#part"},
        {"https://a.example/x", "https://user@b.example/p", "https://user@b.example/p"},
        {"https://a.example/x", "/with space", "https://a.example/with%20space"},
        {"https://a.example/x", "ftp://files.example/a", "ftp://files.example/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Outcome<std::string> got = resolveLocation(c.base, c.location);
        ASSERT_TRUE(got.ok()) << got.error.message();
        EXPECT_EQ(got.value, c.expected);
    }
}

TEST(ResolveLocation, RefusesWhatIsNoURL) {
    // An empty host, a space in the host and a port above 65535 are all refused.
    for (const char* location : {"https://", "https://bad host/", "https://a.example:99999/"}) {
        SCOPED_TRACE(location);
        EXPECT_FALSE(resolveLocation("https://a.example/x", location).ok());
    }
}

TEST(UrlTarget, GivesSchemeAndHost) {
    // The scheme comes back lower-case, and an IPv6 host keeps its brackets.
    Outcome<UrlTarget> v6 = urlTarget("HTTPS://[::1]:8443/p");
    ASSERT_TRUE(v6.ok()) << v6.error.message();
    EXPECT_EQ(v6.value.scheme, "https");
    EXPECT_EQ(v6.value.host, "[::1]");
    Outcome<UrlTarget> name = urlTarget("http://Updates.Example/feed");
    ASSERT_TRUE(name.ok()) << name.error.message();
    EXPECT_EQ(name.value.scheme, "http");
    EXPECT_FALSE(urlTarget("not a url").ok());
}

}  // namespace
}  // namespace lumora::net
