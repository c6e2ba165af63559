// Runs an http::Server on 127.0.0.1 with a system-chosen port for one test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "pkg/http/server.h"

namespace http::httptest {

class ServerFixture : public ::testing::Test {
 protected:
  void Start(std::shared_ptr<Router> router, ServerOptions options = {}) {
    server_ = std::make_unique<Server>("127.0.0.1:0", std::move(router), options);
    thread_ = std::thread([this] { served_ = server_->ListenAndServe(); });
    const auto port = server_->WaitUntilListening(std::chrono::seconds(10));
    ASSERT_TRUE(port.has_value()) << (thread_.join(), served_ ? served_->Message() : "");
    port_ = *port;
  }

  // Shuts down with `grace` and waits for ListenAndServe to return.
  errors::Status Stop(std::chrono::milliseconds grace = std::chrono::seconds(5)) {
    const errors::Status status = server_->Shutdown(std::chrono::steady_clock::now() + grace);
    thread_.join();
    return status;
  }

  void TearDown() override {
    if (thread_.joinable()) Stop();
  }

  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::optional<errors::Error> served_;
  int port_ = 0;
};

}  // namespace http::httptest
