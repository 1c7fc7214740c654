// The loopback test server itself, in the ways the end-to-end tests use it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "../support/https_server.h"
#include "net/http_client.h"

namespace lumora::test {
namespace {

// Binding with port 0 lets the system choose a free loopback port, which getsockname reads back;
// the socket is closed before returning, so the port is only likely to stay free.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// A server given that port must use it, record the request path with its query, refuse a second
// server on the same port by throwing, and forget its requests on reset.
TEST(TestServer, ServesOnAFixedPortThatASecondServerCannotTake) {
    const int port = freePort();
    HttpsServer server({port, "", false});
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.url("/a"), "https://127.0.0.1:" + std::to_string(port) + "/a");

    Route route;
    route.body = "fixed";
    server.setRoute("/a", route);
    setenv("SSL_CERT_FILE", server.caFile().c_str(), 1);
    std::string body;
    Error error = net::Client().get(
        server.url("/a?x=1"), [](const net::ResponseHead&) { return Error(); },
        [&](const char* data, size_t size, bool*) {
            body.append(data, size);
            return Error();
        });
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(body, "fixed");  // a query still finds the path's route
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/a?x=1");

    // Built while the first server still holds the port.
    EXPECT_THROW(HttpsServer({port, "", false}), std::runtime_error);
    server.reset();
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lumora::test
