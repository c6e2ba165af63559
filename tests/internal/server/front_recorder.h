// A response writer that records what a handler sent, for the tests of the HTTP front.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pkg/http/handler.h"

namespace server::testing {

class Recorder final : public http::ResponseWriter {
 public:
  http::HeaderFields& Header() override { return header_; }
  void WriteHeader(unsigned status) override {
    if (status_) return;
    status_ = status;
    sent_header_ = header_;  // later header changes are not sent
  }
  errors::Status Write(std::string_view data) override {
    WriteHeader(200);
    body_.append(data);
    return std::nullopt;
  }

  // The status sent, or nothing when the handler sent nothing.
  std::optional<unsigned> status() const { return status_; }
  std::string header(std::string_view name) const {
    auto it = sent_header_.find(boost::beast::string_view(name.data(), name.size()));
    return it == sent_header_.end() ? std::string() : std::string(it->value());
  }
  const std::string& body() const { return body_; }

 private:
  http::HeaderFields header_;
  http::HeaderFields sent_header_;
  std::optional<unsigned> status_;
  std::string body_;
};

inline http::Request MakeRequest(boost::beast::http::verb method, std::string_view target) {
  return http::Request(method, boost::beast::string_view(target.data(), target.size()), 11);
}

}  // namespace server::testing
