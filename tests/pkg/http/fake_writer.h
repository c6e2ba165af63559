// A response writer that keeps what a handler does, for tests that call handlers directly.
#pragma once

#include <string>

#include "pkg/http/handler.h"

namespace http::httptest {

class FakeWriter final : public ResponseWriter {
 public:
  HeaderFields& Header() override { return header; }
  void WriteHeader(unsigned code) override {
    if (status == 0) status = code;
  }
  errors::Status Write(std::string_view data) override {
    if (status == 0) status = 200;
    body.append(data);
    return std::nullopt;
  }
  std::string Get(std::string_view name) const {
    const auto it = header.find(boost::beast::string_view(name.data(), name.size()));
    return it == header.end() ? std::string("<none>") : std::string(it->value());
  }

  HeaderFields header;
  unsigned status = 0;
  std::string body;
};

// A handler from a lambda.
template <typename F>
class FuncHandler final : public Handler {
 public:
  explicit FuncHandler(F f) : f_(std::move(f)) {}
  void ServeHTTP(ResponseWriter& writer, const Request& request) override { f_(writer, request); }

 private:
  F f_;
};

template <typename F>
std::shared_ptr<Handler> MakeHandler(F f) {
  return std::make_shared<FuncHandler<F>>(std::move(f));
}

// A handler that answers with its own name, to show which route was taken.
inline std::shared_ptr<Handler> Named(std::string name) {
  return MakeHandler([name](ResponseWriter& writer, const Request&) { (void)writer.Write(name); });
}

}  // namespace http::httptest
