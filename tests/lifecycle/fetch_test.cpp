// fetch through an in-process engine: the address policy and the redirect
// policy that the shipped build cannot show, because it never allows plain
// HTTP.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "codec/json.h"
#include "lifecycle_fixture.h"
#include "support/https_server.h"

namespace lumora::test {
namespace {

constexpr const char* kURLMessage = "update URL must use HTTPS without credentials or fragments";

// Every test here trusts the local server's CA through SSL_CERT_FILE, and the server serves a feed
// signed at sequence 2.
class Fetch : public LifecycleTest {
protected:
    void SetUp() override {
        LifecycleTest::SetUp();
        setenv("SSL_CERT_FILE", server_.caFile().c_str(), 1);
        Route feed;
        feed.body = json::encode(signedEnvelope(2));
        server_.setRoute("/updates/stable.json", feed);
    }
    // The variable is removed, so later tests in the process do not trust this server's CA.
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    HttpsServer server_;
};

TEST_F(Fetch, APlainHttpFeedIsRefusedBeforeAnyConnection) {
    engine_.feedURL = server_.plainURL("/updates/stable.json");
    Fetched fetched = engine_.fetch();
    EXPECT_EQ(fetched.error.message(), kURLMessage);
    // The URL is checked before any connection is made, so the server records no request at all.
    EXPECT_TRUE(server_.requests().empty());

    // The same address is fetched when the engine allows plain HTTP.
    engine_.allowHTTP = true;
    fetched = engine_.fetch();
    EXPECT_FALSE(fetched.error) << fetched.error.message();
    EXPECT_EQ(fetched.release.Sequence, 2);
}

TEST_F(Fetch, RedirectsToPlainHttpAreRefusedEvenWhenTheEngineAllowsIt) {
    Route redirect;
    redirect.redirect = server_.plainURL("/updates/stable.json");
    server_.setRoute("/moved.json", redirect);
    engine_.feedURL = server_.url("/moved.json");
    engine_.allowHTTP = true;
    Fetched fetched = engine_.fetch();
    EXPECT_NE(fetched.error.message().find(kURLMessage), std::string::npos) << fetched.error.message();
    // The one request, to /moved.json, is made; its redirect target is then refused, and the error
    // wraps the URL message.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(Fetch, UsesAShortLimitOnACopyAndLeavesTheSharedClientAlone) {
    engine_.feedURL = server_.url("/updates/stable.json");
    Fetched fetched = engine_.fetch();
    EXPECT_FALSE(fetched.error) << fetched.error.message();
    ASSERT_TRUE(engine_.client.has_value());
    // After the fetch, the engine's shared client still holds its 900-second timeout.
    EXPECT_EQ(engine_.client->timeout, std::chrono::seconds(900));
}

}  // namespace
}  // namespace lumora::test
