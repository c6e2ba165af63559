// The service's life seen from outside: start, health check and routing, stop by SIGTERM or
// SIGINT with the stop messages in order, and a listen failure ending with status 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/http_client.h"
#include "tests/support/service.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpDo;
using testsupport::Service;

// The messages of the log file, without level, time and caller.
std::vector<std::string> LogMessages(const std::string& text) {
  // On each line starting with "[", keeps the text after the first "]:  ". For example, "[INFO]
  // <time>  [/x:1]:  Stopping Server" gives "Stopping Server". Continuation lines and the empty
  // line after a message ending in a line end are dropped. Lines with fields or without a caller
  // have no "]:  " either, so they are dropped as well.
  std::vector<std::string> messages;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("]:  ");
    if (line.starts_with("[") && at != std::string::npos) messages.push_back(line.substr(at + 4));
  }
  return messages;
}

TEST(LifecycleTest, ServesHealthAndRoutesThenStopsOnSigterm) {
  Service service;
  ASSERT_TRUE(service.Ready()) << service.Output();
  const int port = service.port();

  // Health answers every method alike and ignores the query string and the request body.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    auto reply = HttpDo(port, method, "/healthz?x=1", {}, "ignored body");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 200u);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json");
    EXPECT_EQ(reply->body, "{\"status\":\"ok\",\"message\":\"fwtally is running normally.\"}\n");
  }
  testsupport::HttpClient head(port);
  // HEAD is sent by hand; Read(true) tells the client not to expect a body, even though
  // Content-Type is still set.
  ASSERT_TRUE(head.Send("HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto head_reply = head.Read(/*head=*/true);
  ASSERT_TRUE(head_reply) << head_reply.error();
  EXPECT_EQ(head_reply->status, 200u);
  EXPECT_EQ(head_reply->Header("Content-Type"), "application/json");
  EXPECT_EQ(head_reply->body, "");

  // Paths that are not clean get a 301 to their cleaned form: a doubled slash or a ".." step both
  // lead to /healthz.
  for (const char* target : {"//healthz", "/a/../healthz"}) {
    SCOPED_TRACE(target);
    auto reply = HttpDo(port, "GET", target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 301u);
    EXPECT_EQ(reply->Header("Location"), "/healthz");
  }
  for (const char* target : {"/healthz/", "/metrics/"}) {
    SCOPED_TRACE(target);
    auto reply = HttpDo(port, "GET", target);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 404u);
    EXPECT_EQ(reply->body, "404 page not found\n");
  }

  service.process().Signal(SIGTERM);
  // A signal-driven stop is expected to exit with status 0.
  EXPECT_EQ(service.process().Wait(10s), 0);
  // The second line has no line end, so stdout must match exactly.
  EXPECT_EQ(service.process().Stdout(),
            fmt::format("Listening and serving fwtally on [http://127.0.0.1:{}]\n"
                        "Shutting down server...",
                        port));
  // Until log set-up, messages go to stderr; afterwards only to the file.
  EXPECT_EQ(service.process().Stderr().rfind("level=info msg=\"fwtally version: 1.0.0\\n\"\n", 0),
            0u);
  // Only the last five messages are compared, in order; earlier start-up messages may vary.
  const std::vector<std::string> messages = LogMessages(service.Log());
  const std::vector<std::string> tail = {
      "service received signal: terminated",
      "Stopping Server",
      "Shutting down server...",
      "Server gracefully stopped",
      "Exit exporter server completed",
  };
  ASSERT_GE(messages.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(messages.end() - tail.size(), messages.end()), tail);
  // The version line went to stderr before logging was set up, so it must not be in the file.
  EXPECT_EQ(service.Log().find("fwtally version"), std::string::npos);
}

TEST(LifecycleTest, SigintStopsGracefully) {
  Service service;
  ASSERT_TRUE(service.Ready()) << service.Output();
  // SIGINT is expected to be logged as "interrupt", where SIGTERM gives "terminated".
  service.process().Signal(SIGINT);
  EXPECT_EQ(service.process().Wait(10s), 0);
  const std::string log = service.Log();
  EXPECT_NE(log.find("service received signal: interrupt"), std::string::npos) << log;
  EXPECT_NE(log.find("Server gracefully stopped"), std::string::npos) << log;
}

// Listens on a loopback port so that the service cannot.
class Occupied {
 public:
  // With the port left at 0, the kernel picks a free loopback port; getsockname then reads it
  // back.
  Occupied() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // sin_port is in network byte order.
    port_ = ntohs(addr.sin_port);
  }
  ~Occupied() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(LifecycleTest, AddressInUseEndsWithStatusOne) {
  Occupied occupied;
  // The service never becomes ready here, so waiting for /healthz would only take up the 30 s
  // timeout.
  Service service({.port = occupied.port(), .wait_until_ready = false});
  ASSERT_EQ(service.process().Wait(10s), 1);
  const std::string stderr_text = service.process().Stderr();
  const std::string expected =
      fmt::format("listen tcp 127.0.0.1:{}: bind: address already in use\n", occupied.port());
  ASSERT_GE(stderr_text.size(), expected.size());
  // Only the end of stderr is compared, because start-up output comes before the error.
  EXPECT_EQ(stderr_text.substr(stderr_text.size() - expected.size()), expected);

  const std::vector<std::string> messages = LogMessages(service.Log());
  // The error text without its final line end is how it appears inside the log messages.
  const std::string error = expected.substr(0, expected.size() - 1);
  const std::vector<std::string> wanted = {
      "ListenAndServe Error: " + error,  // its own line end leaves an empty line, skipped here
      "Run error: " + error,
      "Stopping Server",
      "Shutting down server...",
      "Server gracefully stopped",
      "Exit exporter server completed",
  };
  ASSERT_GE(messages.size(), wanted.size()) << service.Log();
  // The last six messages must match in order: the listen failure, then the normal stop sequence.
  EXPECT_EQ(std::vector<std::string>(messages.end() - wanted.size(), messages.end()), wanted);
}

TEST(LifecycleTest, UnroutableMetricsPathFailsSetUp) {
  // Each path should be refused: no leading slash, one of the three fixed routes, a path that
  // cleans to another, and the empty path.
  for (const char* path : {"metrics", "/", "/healthz", "/favicon.ico", "/a/../b", ""}) {
    SCOPED_TRACE(path);
    Service service({.metrics_path = path, .wait_until_ready = false});
    EXPECT_EQ(service.process().Wait(10s), 1);
    const std::string stderr_text = service.process().Stderr();
    EXPECT_NE(stderr_text.find("cannot route"), std::string::npos) << stderr_text;
  }
}

}  // namespace
