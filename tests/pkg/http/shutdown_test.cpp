#include <gtest/gtest.h>

#include <future>

#include "pkg/http/server.h"
#include "tests/pkg/http/fake_writer.h"
#include "tests/pkg/http/server_fixture.h"
#include "tests/support/http_client.h"

namespace http {
namespace {

using httptest::MakeHandler;
using testsupport::HttpClient;
using namespace std::chrono_literals;

class ShutdownTest : public httptest::ServerFixture {
 protected:
  // "/fixed" inline, "/hold" on a worker that answers once released (or after 30 s).
  void StartWithRoutes() {
    auto router = std::make_shared<Router>();
    ASSERT_EQ(router->Handle("/fixed", MakeHandler([](ResponseWriter& writer, const Request&) {
                               (void)writer.Write("ok");
                             })),
              std::nullopt);
    // The worker may outlive the test, so it holds its own references.
    ASSERT_EQ(router->Handle("/hold",
                             MakeHandler([entered = entered_, released = released_](
                                             ResponseWriter& writer, const Request&) {
                               entered->set_value();
                               released.wait_for(30s);
                               (void)writer.Write("finished");
                             }),
                             Dispatch::kWorker),
              std::nullopt);
    Start(router);
  }

  std::shared_ptr<std::promise<void>> entered_ = std::make_shared<std::promise<void>>();
  std::shared_future<void> entered_future_ = entered_->get_future().share();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

TEST_F(ShutdownTest, IdleConnectionsAreClosedAtOnce) {
  StartWithRoutes();
  HttpClient idle(port_);
  ASSERT_TRUE(idle.Do("GET", "/fixed"));
  HttpClient silent(port_);  // connected, never sent a byte
  HttpClient partial(port_);
  ASSERT_TRUE(partial.Send("GET /fixed HTTP/1.1\r\nHo"));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Stop(10s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(served_.has_value());
  EXPECT_TRUE(served_->Is(ErrServerClosed())) << served_->Message();
  EXPECT_TRUE(idle.ClosedByPeer(1s));
  EXPECT_TRUE(silent.ClosedByPeer(1s));
  EXPECT_TRUE(partial.ClosedByPeer(1s));
  EXPECT_FALSE(HttpClient(port_).ok());  // no longer accepting
}

TEST_F(ShutdownTest, BusyWorkerFinishesWithinTheDeadline) {
  StartWithRoutes();
  HttpClient busy(port_);
  ASSERT_TRUE(busy.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(entered_future_.wait_for(10s), std::future_status::ready);

  auto stopped = std::async(std::launch::async, [&] { return Stop(10s); });
  // Shut-down waits for the busy connection; new connections are refused meanwhile.
  ASSERT_EQ(stopped.wait_for(300ms), std::future_status::timeout);
  release_.set_value();
  EXPECT_EQ(stopped.get(), std::nullopt);
  ASSERT_TRUE(served_.has_value());
  EXPECT_TRUE(served_->Is(ErrServerClosed()));

  // The reply came out whole, marked as the connection's last.
  const auto reply = busy.Read();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "finished");
  EXPECT_EQ(reply->Header("Connection"), "close");
  EXPECT_TRUE(busy.ClosedByPeer(1s));
}

TEST_F(ShutdownTest, BusyWorkerPastTheDeadlineTimesOut) {
  StartWithRoutes();
  HttpClient busy(port_);
  ASSERT_TRUE(busy.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(entered_future_.wait_for(10s), std::future_status::ready);

  const errors::Status status = Stop(200ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Is(ErrShutdownTimedOut())) << status->Message();
  // Serving ended all the same, and the cut-off connection is closed.
  ASSERT_TRUE(served_.has_value());
  EXPECT_TRUE(served_->Is(ErrServerClosed()));
  EXPECT_TRUE(busy.ClosedByPeer(1s));
  // The worker finishes later into a closed connection without harm.
  release_.set_value();
}

TEST_F(ShutdownTest, ServerOutlivedByItsWorker) {
  StartWithRoutes();
  HttpClient busy(port_);
  ASSERT_TRUE(busy.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(entered_future_.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(Stop(50ms).has_value());
  server_.reset();  // the worker still runs and holds what it needs
  release_.set_value();
  std::this_thread::sleep_for(100ms);
}

TEST(ShutdownBeforeServingTest, ListenAndServeReturnsClosed) {
  Server server("127.0.0.1:0", std::make_shared<Router>());
  EXPECT_EQ(server.Shutdown(std::chrono::steady_clock::now() + 1s), std::nullopt);
  const errors::Error served = server.ListenAndServe();
  EXPECT_TRUE(served.Is(ErrServerClosed())) << served.Message();
  EXPECT_EQ(server.WaitUntilListening(10ms), std::nullopt);
}

}  // namespace
}  // namespace http
