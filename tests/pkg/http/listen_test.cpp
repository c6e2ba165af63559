/*
 * Tests how the server reports bad listen addresses and how it serves on good ones. ListenError
 * runs ListenAndServe on the calling thread for addresses expected to fail and returns the
 * message. The good-address test runs ListenAndServe on a second thread and waits for
 * WaitUntilListening to report the bound port. It then sends one GET through a test client and
 * calls Shutdown before joining, expecting the server-closed error.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "pkg/http/server.h"
#include "tests/pkg/http/fake_writer.h"
#include "tests/support/http_client.h"

namespace http {
namespace {

using namespace std::chrono_literals;

// After a failed ListenAndServe, WaitUntilListening must return no port within 10 ms instead of
// blocking.
std::string ListenError(const std::string& address) {
  Server server(address, std::make_shared<Router>());
  const errors::Error error = server.ListenAndServe();
  EXPECT_EQ(server.WaitUntilListening(10ms), std::nullopt);
  return error.Message();
}

TEST(ListenTest, BadAddressesAreRefusedInGoWords) {
  struct Case {
    std::string address;
    std::string error;
  };
  const Case cases[] = {
      {"127.0.0.1:99999", "listen tcp: address 99999: invalid port"},
      {"127.0.0.1:-1", "listen tcp: address -1: invalid port"},
      {"::1:80", "listen tcp: address ::1:80: too many colons in address"},
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
      {"", "listen tcp: address : missing port in address"},
      {"[::1:80", "listen tcp: address [::1:80: missing ']' in address"},
      {"[::1]", "listen tcp: address [::1]: missing port in address"},
      {"[::1]x:80", "listen tcp: address [::1]x:80: missing port in address"},
      {"1.2]:80", "listen tcp: address 1.2]:80: unexpected ']' in address"},
      {"127.0.0.1:nosuchservice", "listen tcp: lookup tcp/nosuchservice: unknown port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ListenError(c.address), c.error);
  }
}

// Binding a loopback socket to port 0 lets the kernel pick a free port, which getsockname reads
// back. Listening there must then fail as already in use, both with the loopback host and with an
// empty host.
TEST(ListenTest, AddressInUse) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  EXPECT_EQ(ListenError("127.0.0.1:" + std::to_string(port)),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: address already in use");
  EXPECT_EQ(ListenError(":" + std::to_string(port)),
            "listen tcp :" + std::to_string(port) + ": bind: address already in use");
  ::close(fd);
}

// Each of these forms listens, and a client on `connect_host` reaches it.
TEST(ListenTest, AddressFormsThatListen) {
  struct Case {
    std::string address;
    std::string connect_host;
  };
  std::vector<Case> cases = {
      {":0", "127.0.0.1"}, {"localhost:0", "127.0.0.1"}, {"127.0.0.1:", "127.0.0.1"}};
  // The IPv6 cases are added only when this host can bind the IPv6 loopback, so the test still
  // runs without IPv6. Reaching ":0" through ::1 shows that an empty host listens on both
  // families.
  if (const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0); probe >= 0) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      cases.push_back({"[::1]:0", "::1"});
      cases.push_back({":0", "::1"});
    }
    ::close(probe);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " via " + c.connect_host);
    auto router = std::make_shared<Router>();
    ASSERT_EQ(router->Handle("/", httptest::Named("root")), std::nullopt);
    Server server(c.address, router);
    std::optional<errors::Error> served;
    // The server thread writes served, and the test reads it only after join.
    std::thread thread([&] { served = server.ListenAndServe(); });
    const auto port = server.WaitUntilListening(10s);
    // When no port arrives, the request is skipped but Shutdown and join still run, so the thread
    // has ended before the assertion reports the server's error.
    if (port) {
      EXPECT_NE(*port, 0);
      testsupport::HttpClient client(*port, c.connect_host);
      ASSERT_TRUE(client.ok()) << client.error();
      const auto reply = client.Do("GET", "/");
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->body, "root");
    }
    EXPECT_EQ(server.Shutdown(std::chrono::steady_clock::now() + 5s), std::nullopt);
    thread.join();
    ASSERT_TRUE(port.has_value()) << (served ? served->Message() : "");
    // served is set here, because ListenAndServe has returned by the time join finishes.
    EXPECT_TRUE(served->Is(ErrServerClosed()));
  }
}

}  // namespace
}  // namespace http
