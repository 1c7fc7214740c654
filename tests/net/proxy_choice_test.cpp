/*
 * Drives chooseProxy through a table of environments supplied by a lookup callback instead of the
 * process environment, and checks the proxy and no-proxy strings it picks for each scheme and
 * host. An upper-case variable wins over its lower-case twin unless it is empty, and https and
 * http targets read only their own variable. Other schemes and loopback hosts get no proxy, with
 * loopback recognised only as localhost in any case, a valid 127/8 address or [::1].
 */
#include "net/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace lumora::net {
namespace {

TEST(ProxyChoice, FollowsTheEnvironmentConventions) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* scheme;
        const char* host;
        const char* proxy;
        const char* noProxy;
    };
    const Case cases[] = {
        {"nothing set", {}, "https", "updates.example", "", ""},
        {"upper case wins", {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}}, "https",
         "updates.example", "http://upper:1", ""},
        {"lower case alone", {{"https_proxy", "http://lower:1"}}, "https", "updates.example", "http://lower:1", ""},
        {"empty upper case counts as unset", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}}, "https",
         "updates.example", "http://lower:1", ""},
        {"http target uses the http variable", {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}}, "http",
         "updates.example", "http://p:1", ""},
        {"https target ignores the http variable", {{"HTTP_PROXY", "http://p:1"}}, "https", "updates.example", "",
         ""},
        {"exceptions come along", {{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", ".example"}}, "https",
         "updates.example", "http://s:1", ".example"},
        {"upper-case exceptions win", {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a"}, {"no_proxy", "b"}},
         "https", "updates.example", "http://s:1", "a"},
        {"other schemes get none", {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:1"}}, "ftp",
         "updates.example", "", ""},
        {"localhost is direct", {{"HTTPS_PROXY", "http://s:1"}}, "https", "LocalHost", "", ""},
        {"127/8 is direct", {{"HTTPS_PROXY", "http://s:1"}}, "https", "127.10.0.1", "", ""},
        {"IPv6 loopback is direct", {{"HTTPS_PROXY", "http://s:1"}}, "https", "[::1]", "", ""},
        {"a name that starts like loopback is not", {{"HTTPS_PROXY", "http://s:1"}}, "https", "127.0.0.1.example",
         "http://s:1", ""},
        {"an address out of range is not", {{"HTTPS_PROXY", "http://s:1"}}, "https", "127.0.0.256", "http://s:1",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns nullptr for names the case does not list, so they look unset; the returned
        // pointer stays valid because c outlives the call.
        EnvLookup env = [&c](const char* name) -> const char* {
            auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        ProxyChoice choice = chooseProxy(c.scheme, c.host, env);
        EXPECT_EQ(choice.proxy, c.proxy);
        // An empty string in the table means that no proxy or no exception list was chosen.
        EXPECT_EQ(choice.noProxy, c.noProxy);
    }
}

}  // namespace
}  // namespace lumora::net
