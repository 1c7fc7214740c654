// The HTTPS client against the real loopback test server.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/https_server.h"

namespace lumora::net {
namespace {

using test::HttpsServer;
using test::Route;
using namespace std::chrono_literals;

// Everything one call delivered, in order.
struct Exchange {
    Error error;
    // Counts calls to the head callback: a completed request is expected to report exactly one,
    // and a failure before any final response none.
    int headCalls = 0;
    ResponseHead head;
    // Set if a body block arrives before any head, which the tests require never to happen.
    bool bodyBeforeHead = false;
    std::string body;
    // Size of each body block in arrival order, checked against kMaxBodyBlock.
    std::vector<size_t> blocks;
    // Wall time of the whole get, redirects included, used by the deadline test.
    std::chrono::steady_clock::duration took{};
};

// Runs one get with recording callbacks that always return an empty Error and never set the stop
// flag, so only the client or the server can end the exchange.
Exchange runGet(const Client& client, const std::string& url) {
    Exchange result;
    auto start = std::chrono::steady_clock::now();
    result.error = client.get(
        url,
        [&](const ResponseHead& head) {
            ++result.headCalls;
            result.head = head;
            return Error();
        },
        [&](const char* data, size_t size, bool*) {
            if (result.headCalls == 0) result.bodyBeforeHead = true;
            result.blocks.push_back(size);
            result.body.append(data, size);
            return Error();
        });
    result.took = std::chrono::steady_clock::now() - start;
    return result;
}

std::string randomBytes(size_t size) {
    // The fixed seed gives the same bytes on every run, and taking the low byte of each draw lets
    // any byte value, zero included, appear in a body.
    std::mt19937 generator(12345);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// The product's redirect rule as far as counting goes: at most 5 requests.
Error countingHook(const std::string&, const std::vector<std::string>& earlier) {
    // earlier holds the URLs already requested, starting with the first one, so its size is the
    // request count so far: four redirects are allowed, and the fifth is refused with five URLs in
    // the list.
    if (earlier.size() >= 5) return Error::failure("too many update redirects");
    return {};
}

// One HTTPS server serves the whole suite; each test starts with its routes and request log reset
// and with SSL_CERT_FILE pointing at that server's CA file, which is restored afterwards.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<HttpsServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        server().reset();
        // Stays empty when the variable was unset, so TearDown unsets it again instead of setting
        // an empty value.
        if (const char* old = std::getenv("SSL_CERT_FILE")) savedCertFile_ = old;
        setenv("SSL_CERT_FILE", server().caFile().c_str(), 1);
    }

    void TearDown() override {
        if (savedCertFile_) {
            setenv("SSL_CERT_FILE", savedCertFile_->c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
    }

    static HttpsServer& server() { return *server_; }

    // Paths of the requests the server received, in order, used to check which hops were actually
    // fetched.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : server().requests()) paths.push_back(request.path);
        return paths;
    }

    static std::unique_ptr<HttpsServer> server_;
    std::optional<std::string> savedCertFile_;
};

std::unique_ptr<HttpsServer> HttpClientTest::server_;

// Each route is expected to give exactly one head before any body, the right status and announced
// length, the exact body, and nonempty blocks no larger than kMaxBodyBlock; error statuses, a 302
// without Location and a route with an interim 103 response are all delivered as ordinary final
// responses.
TEST_F(HttpClientTest, DeliversHeadOnceThenWholeBodyInBoundedBlocks) {
    struct Case {
        const char* name;
        Route route;
        long status;
        int64_t announced;
        std::string body;
    };
    // 3 * kMaxBodyBlock + 1234 bytes cannot fit in three blocks, so at least four blocks must be
    // delivered.
    const std::string big = randomBytes(3 * kMaxBodyBlock + 1234);
    Route plain;
    plain.body = big;
    Route unannounced;
    unannounced.body = big;
    unannounced.noLength = true;
    Route missing;
    missing.status = 404;
    missing.body = "no such release";
    Route empty;
    Route emptyUnannounced;
    emptyUnannounced.noLength = true;
    Route interim;
    interim.interimStatus = 103;
    interim.body = "after early hints";
    interim.headers = {{"Location", "/ignored"}};
    Route redirectWithoutLocation;
    redirectWithoutLocation.status = 302;
    redirectWithoutLocation.body = "moved, but where";
    // The announced lengths are the body sizes, such as 15 for "no such release", and -1 marks a
    // response sent without a length.
    const Case cases[] = {
        {"large body", plain, 200, static_cast<int64_t>(big.size()), big},
        {"no announced length", unannounced, 200, -1, big},
        {"error status", missing, 404, 15, "no such release"},
        {"empty body", empty, 200, 0, ""},
        {"empty body, no length", emptyUnannounced, 200, -1, ""},
        {"redirect status without Location", redirectWithoutLocation, 302, 16, "moved, but where"},
        {"interim head first", interim, 200, 17, "after early hints"},
    };
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().setRoute("/case", c.route);
        Exchange got = runGet(client, server().url("/case"));
        ASSERT_FALSE(got.error) << got.error.message();
        EXPECT_EQ(got.headCalls, 1);
        EXPECT_FALSE(got.bodyBeforeHead);
        EXPECT_EQ(got.head.status, c.status);
        EXPECT_EQ(got.head.announcedLength, c.announced);
        // EXPECT_TRUE keeps a mismatch from printing the whole random body; the message gives only
        // the size received.
        EXPECT_TRUE(got.body == c.body) << "body of " << got.body.size() << " bytes differs";
        for (size_t block : got.blocks) {
            EXPECT_GT(block, 0u);
            EXPECT_LE(block, kMaxBodyBlock);
        }
    }
}

TEST_F(HttpClientTest, FollowsFourRedirectsAndRefusesTheFifthWithTheHooksText) {
    // /hop0 -> /hop1 -> ... -> /hop<n> serving "arrived".
    auto chain = [&](int redirects) {
        // Resetting first removes the previous chain's routes and requests; hops alternate between
        // 307 and 301, so both redirect kinds are followed.
        server().reset();
        for (int i = 0; i < redirects; ++i) {
            Route hop;
            hop.redirect = "/hop" + std::to_string(i + 1);
            hop.status = i % 2 ? 301 : 307;
            server().setRoute("/hop" + std::to_string(i), hop);
        }
        Route last;
        last.body = "arrived";
        server().setRoute("/hop" + std::to_string(redirects), last);
    };

    std::vector<std::pair<std::string, std::vector<std::string>>> consulted;
    Client client;
    // The hook is asked before each redirect, with the resolved absolute URL of the next hop and
    // the URLs already requested, oldest first.
    client.redirectHook = [&](const std::string& url, const std::vector<std::string>& earlier) {
        consulted.emplace_back(url, earlier);
        return countingHook(url, earlier);
    };

    // Four redirects give five requests and four hook calls, and the last call sees /hop0 to /hop3
    // as earlier.
    chain(4);
    Exchange followed = runGet(client, server().url("/hop0"));
    ASSERT_FALSE(followed.error) << followed.error.message();
    EXPECT_EQ(followed.head.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.headCalls, 1);
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/hop0", "/hop1", "/hop2", "/hop3", "/hop4"}));
    ASSERT_EQ(consulted.size(), 4u);
    EXPECT_EQ(consulted[0].first, server().url("/hop1"));
    EXPECT_EQ(consulted[0].second, std::vector<std::string>{server().url("/hop0")});
    EXPECT_EQ(consulted[3].first, server().url("/hop4"));
    EXPECT_EQ(consulted[3].second, (std::vector<std::string>{server().url("/hop0"), server().url("/hop1"),
                                                             server().url("/hop2"), server().url("/hop3")}));

    // With five redirects, the fifth hook call refuses /hop5, so it is never requested; no head is
    // delivered because redirect responses never reach the head callback, and the error carries
    // both the hook's text and the refused URL.
    chain(5);
    consulted.clear();
    Exchange refused = runGet(client, server().url("/hop0"));
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error.message().find("too many update redirects"), std::string::npos)
        << refused.error.message();
    EXPECT_NE(refused.error.message().find(server().url("/hop5")), std::string::npos) << refused.error.message();
    EXPECT_EQ(refused.headCalls, 0);
    EXPECT_EQ(consulted.size(), 5u);
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/hop0", "/hop1", "/hop2", "/hop3", "/hop4"}));
}

TEST_F(HttpClientTest, ResolvesRelativeLocations) {
    struct Case {
        const char* location;
        const char* requested;
    };
    // Each Location is resolved against /dir/start: a bare name replaces the last segment, dot
    // segments are removed, a query-only reference keeps the path, and a scheme-relative one keeps
    // the scheme; the server must see exactly /dir/start and then the resolved path.
    const Case cases[] = {
        {"target", "/dir/target"},
        {"../other/target?x=1", "/other/target?x=1"},
        {"/rooted", "/rooted"},
        {"?only=query", "/dir/start?only=query"},
        {"//localhost:PORT/host-relative", "/host-relative"},
    };
    Client client;
    client.redirectHook = countingHook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        server().reset();
        std::string location = c.location;
        // The server's port is known only at run time, so the PORT placeholder is filled in here.
        if (auto at = location.find("PORT"); at != std::string::npos) {
            location.replace(at, 4, std::to_string(server().port()));
        }
        Route start;
        start.redirect = location;
        start.status = 303;
        server().setRoute("/dir/start", start);
        Route end;
        end.body = "here";
        server().setRoute(std::string(c.requested), end);
        Exchange got = runGet(client, server().url("/dir/start"));
        ASSERT_FALSE(got.error) << got.error.message();
        EXPECT_EQ(got.body, "here");
        EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/dir/start", c.requested}));
    }
}

// The Location is an absolute plain-HTTP URL on the same server; the hook refuses it by its
// prefix, so the error must carry the hook's text and only /start may have been requested.
TEST_F(HttpClientTest, RefusedRedirectIsNeverRequested) {
    Route elsewhere;
    elsewhere.redirect = server().plainURL("/plain-target");
    server().setRoute("/start", elsewhere);
    Route target;
    target.body = "should not be fetched";
    server().setRoute("/plain-target", target);

    Client client;
    client.redirectHook = [](const std::string& url, const std::vector<std::string>&) {
        if (url.rfind("https:", 0) != 0) return Error::failure("update URL must use HTTPS without credentials or fragments");
        return Error();
    };
    Exchange got = runGet(client, server().url("/start"));
    ASSERT_TRUE(got.error);
    EXPECT_NE(got.error.message().find("update URL must use HTTPS without credentials or fragments"),
              std::string::npos)
        << got.error.message();
    EXPECT_EQ(got.headCalls, 0);
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/start"});
}

// A Client with no hook still stops a self-redirect, after the original request plus
// kDefaultRedirectLimit redirects.
TEST_F(HttpClientTest, WithoutHookStopsAnEndlessRedirectLoop) {
    Route loop;
    loop.redirect = "/loop";
    server().setRoute("/loop", loop);
    Exchange got = runGet(Client(), server().url("/loop"));
    ASSERT_TRUE(got.error);
    EXPECT_NE(got.error.message().find("redirects"), std::string::npos) << got.error.message();
    EXPECT_EQ(requestedPaths().size(), kDefaultRedirectLimit + 1);
}

// Client::timeout bounds the whole get: each route here either waits 10 s or only exceeds 1.5 s in
// total, and each must end with a timed-out error that names a URL on this server, well before the
// 10 s delays would finish.
TEST_F(HttpClientTest, OneDeadlineCoversConnectRedirectsHeadAndBody) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Route>> routes;
    };
    Route stalled;
    stalled.headDelay = 10;
    Route slowHop;  // each hop alone is well within the limit
    slowHop.headDelay = 0.5;
    // /slow redirects to itself, so hops repeat until the deadline, and only their combined delay
    // passes 1.5 s.
    slowHop.redirect = "/slow";
    Route trickle;  // the head comes at once, the body far too slowly
    trickle.body = std::string(100000, 'x');
    trickle.rate = 20000;
    Route silentBody;
    silentBody.body = "late";
    silentBody.bodyDelay = 10;
    const Case cases[] = {
        {"server stalls before the head", {{"/start", stalled}}},
        {"redirect hops add up", {{"/start", slowHop}, {"/slow", slowHop}}},
        {"body trickles", {{"/start", trickle}}},
        {"body never comes", {{"/start", silentBody}}},
    };
    Client client;
    client.timeout = 1500ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().reset();
        for (const auto& [path, route] : c.routes) server().setRoute(path, route);
        Exchange got = runGet(client, server().url("/start"));
        ASSERT_TRUE(got.error);
        EXPECT_NE(got.error.message().find("timed out"), std::string::npos) << got.error.message();
        // url("/") is a prefix of every URL on this server, so this only checks that some URL of
        // it is named.
        EXPECT_NE(got.error.message().find(server().url("/")), std::string::npos) << got.error.message();
        EXPECT_LT(got.took, 8s);
    }
}

// A body shorter than announced, whether the server lies or drops the connection partway, must
// fail after one head, with the URL in the message.
TEST_F(HttpClientTest, BodyEndingBeforeItsAnnouncedLengthFails) {
    struct Case {
        const char* name;
        Route route;
    };
    Route lying;
    lying.body = std::string(1000, 'a');
    lying.announcedLength = 1500;
    Route dying;
    dying.body = randomBytes(400000);
    // The connection closes after 200000 of the 400000 bytes, so the body received stays under the
    // announced length.
    dying.closeAfter = 200000;
    const Case cases[] = {{"announced length larger than the body", lying},
                          {"connection closes mid-body", dying}};
    Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().setRoute("/short", c.route);
        Exchange got = runGet(client, server().url("/short"));
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.headCalls, 1);
        EXPECT_NE(got.error.message().find(server().url("/short")), std::string::npos) << got.error.message();
        EXPECT_LT(got.body.size(), static_cast<size_t>(got.head.announcedLength));
    }
}

TEST_F(HttpClientTest, RefusesServersItCannotVerify) {
    test::TempDir otherDir;
    // Two more servers whose certificates, as the case names say, chain to another CA or are
    // issued for another host; neither is expected to receive a request.
    HttpsServer otherCA({0, otherDir.path(), false});
    HttpsServer wrongHost({0, server().dir(), true});
    Route ok;
    ok.body = "hello";
    for (HttpsServer* s : {&server(), &otherCA, &wrongHost}) s->setRoute("/x", ok);

    struct Case {
        const char* name;
        const char* certFile;  // nullptr: the system's roots
        std::string url;
        bool succeeds;
    };
    // Kept in a named string because the cases below hold c_str() pointers into it.
    const std::string testCA = server().caFile();
    const Case cases[] = {
        {"trusted test CA", testCA.c_str(), server().url("/x"), true},
        {"trusted test CA, by host name", testCA.c_str(),
         "https://localhost:" + std::to_string(server().port()) + "/x", true},
        {"system roots only", nullptr, server().url("/x"), false},
        {"certificate from another CA", testCA.c_str(), otherCA.url("/x"), false},
        {"certificate for another host", testCA.c_str(), wrongHost.url("/x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With SSL_CERT_FILE unset, the client is left with the system's roots, and the case
        // expects the test server to be refused.
        if (c.certFile) {
            setenv("SSL_CERT_FILE", c.certFile, 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
        Exchange got = runGet(Client(), c.url);
        EXPECT_EQ(!got.error, c.succeeds) << got.error.message();
        if (c.succeeds) {
            EXPECT_EQ(got.body, "hello");
        } else {
            // A refused certificate ends the call before any head, with the URL in the message.
            EXPECT_EQ(got.headCalls, 0);
            EXPECT_NE(got.error.message().find(c.url), std::string::npos) << got.error.message();
        }
    }
    EXPECT_TRUE(otherCA.requests().empty());
    EXPECT_TRUE(wrongHost.requests().empty());
}

// Setting *stop during the second body block ends reading of a response that never ends; get then
// returns no error, having passed at most two blocks.
TEST_F(HttpClientTest, StopFromBodyHandlerEndsReadingWithoutFailure) {
    Route endless;
    endless.endless = true;
    server().setRoute("/endless", endless);
    size_t received = 0;
    int calls = 0;
    Error error = Client().get(
        server().url("/endless"), [](const ResponseHead&) { return Error(); },
        [&](const char*, size_t size, bool* stop) {
            received += size;
            if (++calls == 2) *stop = true;
            return Error();
        });
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(calls, 2);
    EXPECT_LE(received, 2 * kMaxBodyBlock);
}

// An error from either handler must come back with its kind and message unchanged: one from the
// head handler means no body call at all, and one from the body handler stops reading after the
// first of at least two blocks.
TEST_F(HttpClientTest, HandlerErrorsComeBackUnchanged) {
    Route large;
    large.body = randomBytes(2 * kMaxBodyBlock);
    server().setRoute("/large", large);

    int bodyCalls = 0;
    Error fromHead = Client().get(
        server().url("/large"), [](const ResponseHead&) { return Error::notFound("head says no"); },
        [&](const char*, size_t, bool*) {
            ++bodyCalls;
            return Error();
        });
    EXPECT_TRUE(fromHead.isNotFound());
    EXPECT_EQ(fromHead.message(), "head says no");
    EXPECT_EQ(bodyCalls, 0);

    Error fromBody = Client().get(
        server().url("/large"), [](const ResponseHead&) { return Error(); },
        [&](const char*, size_t, bool*) {
            ++bodyCalls;
            return Error::failure("disk full");
        });
    EXPECT_EQ(fromBody.kind(), Error::Kind::failure);
    EXPECT_EQ(fromBody.message(), "disk full");
    EXPECT_EQ(bodyCalls, 1);
}

// Both responses set cookies, yet neither the redirected request nor a second call may send them,
// nor any User-Agent, Accept-Encoding or Range header; Host must name the loopback address and
// port.
TEST_F(HttpClientTest, RequestsCarryNoHeadersOrCookiesOfOurOwn) {
    Route setsCookie;
    setsCookie.redirect = "/next";
    setsCookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    server().setRoute("/first", setsCookie);
    Route next;
    next.body = "done";
    next.headers = {{"Set-Cookie", "other=def; Path=/"}};
    server().setRoute("/next", next);

    Client client;
    ASSERT_FALSE(runGet(client, server().url("/first")).error);
    ASSERT_FALSE(runGet(client, server().url("/next")).error);
    auto requests = server().requests();
    // The three requests are /first, /next reached through the redirect, and /next requested again
    // directly.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.method, "GET");
        EXPECT_FALSE(request.hasHeader("User-Agent")) << request.header("User-Agent");
        EXPECT_FALSE(request.hasHeader("Accept-Encoding")) << request.header("Accept-Encoding");
        EXPECT_FALSE(request.hasHeader("Cookie")) << request.header("Cookie");
        EXPECT_FALSE(request.hasHeader("Range"));
        EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server().port()));
    }
}

}  // namespace
}  // namespace lumora::net

namespace lumora::net {
namespace {

// Sets or clears environment variables for one scope, then restores them.
class EnvironmentOverride {
public:
    // For each pair, the current value is saved (nullopt when unset), and then the variable is
    // set, or unset when the given value is nullptr.
    EnvironmentOverride(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
    }
    // Puts back each saved value, and unsets names that had none.
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // Not copyable, and therefore not movable either, which is why the proxy test keeps its
    // overrides in unique_ptr.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A proxy address where nothing listens: a request that uses it fails to
// connect there, one that goes direct fails to resolve the invented host.
constexpr const char* kDeadProxy = "http://127.0.0.1:1";
// Text expected in the error message only when the connection was attempted to kDeadProxy.
constexpr const char* kProxiedSign = "127.0.0.1 port 1";

// Every case fails, either at the dead proxy or on the unresolvable .invalid host, and whether
// kProxiedSign appears tells which: HTTP_PROXY is used only for http targets, NO_PROXY exempts a
// listed host, and ALL_PROXY is not used.
TEST_F(HttpClientTest, ProxiesComeFromTheEnvironmentByOurRules) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> environment;
        std::string url;
        bool proxied;
    };
    const char* clear[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy",
                           "ALL_PROXY", "all_proxy"};
    const Case cases[] = {
        {"https upper case", {{"HTTPS_PROXY", kDeadProxy}}, "https://lumora.invalid/feed", true},
        {"https lower case", {{"https_proxy", kDeadProxy}}, "https://lumora.invalid/feed", true},
        {"http upper case, which libcurl alone ignores", {{"HTTP_PROXY", kDeadProxy}}, "http://lumora.invalid/feed",
         true},
        {"http proxy is not used for https", {{"HTTP_PROXY", kDeadProxy}}, "https://lumora.invalid/feed", false},
        {"NO_PROXY exempts the host",
         {{"HTTPS_PROXY", kDeadProxy}, {"NO_PROXY", "example.org,lumora.invalid"}},
         "https://lumora.invalid/feed",
         false},
        {"ALL_PROXY is not ours", {{"ALL_PROXY", kDeadProxy}}, "https://lumora.invalid/feed", false},
    };
    Client client;
    client.timeout = 5s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All eight proxy variables are cleared first; set is declared after scopes, so it is
        // undone first and the clearing after it, which leaves the original environment.
        std::vector<std::unique_ptr<EnvironmentOverride>> scopes;
        for (const char* name : clear) scopes.push_back(std::make_unique<EnvironmentOverride>(
            std::initializer_list<std::pair<const char*, const char*>>{{name, nullptr}}));
        EnvironmentOverride set(c.environment);
        Exchange got = runGet(client, c.url);
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.error.message().find(kProxiedSign) != std::string::npos, c.proxied) << got.error.message();
    }

    // The loopback test server is reached directly even with a proxy set.
    EnvironmentOverride set({{"HTTPS_PROXY", kDeadProxy}, {"NO_PROXY", nullptr}, {"no_proxy", nullptr}});
    Route ok;
    ok.body = "direct";
    server().setRoute("/direct", ok);
    // The proxy is set, but the loopback host is reached directly and the request succeeds.
    Exchange direct = runGet(client, server().url("/direct"));
    EXPECT_FALSE(direct.error) << direct.error.message();
    EXPECT_EQ(direct.body, "direct");
}

}  // namespace
}  // namespace lumora::net
