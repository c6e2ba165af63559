// A response writer that records what a handler answered.
#pragma once

#include <string>
#include <string_view>

#include "pkg/http/handler.h"

namespace testsupport {

class RecordingWriter final : public http::ResponseWriter {
 public:
  http::HeaderFields& Header() override { return header; }
  void WriteHeader(unsigned code) override {
    if (status == 0) status = code;
  }
  errors::Status Write(std::string_view data) override {
    if (status == 0) status = 200;
    ++writes;
    if (fail_from_write != 0 && writes >= fail_from_write) {
      return errors::Error("connection reset");
    }
    body.append(data);
    return {};
  }

  // The header's value, or "<none>" when it is not set.
  std::string HeaderValue(std::string_view name) const {
    auto it = header.find(boost::beast::string_view(name.data(), name.size()));
    return it == header.end() ? std::string("<none>") : std::string(it->value());
  }

  http::HeaderFields header;
  unsigned status = 0;
  std::string body;
  int writes = 0;
  int fail_from_write = 0;  // 0: never fail
};

}  // namespace testsupport
