// Requests, response writers and handlers of the HTTP front.
#pragma once

#include <memory>
#include <string_view>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "pkg/errors/error.h"

namespace http {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using HeaderFields = boost::beast::http::fields;

// One response. The status is sent by the first WriteHeader or Write (200 then); header
// changes after that have no effect. Write may be called many times.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual HeaderFields& Header() = 0;
  virtual void WriteHeader(unsigned status) = 0;
  virtual errors::Status Write(std::string_view data) = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual void ServeHTTP(ResponseWriter& writer, const Request& request) = 0;
};

// The request target's path, without the query.
std::string_view Path(const Request& request);

// The standard plain error reply: Content-Type "text/plain; charset=utf-8",
// X-Content-Type-Options "nosniff", the status, and `text` followed by a line end.
void Error(ResponseWriter& writer, std::string_view text, unsigned status);

// Error(writer, "404 page not found", 404).
void NotFound(ResponseWriter& writer);

}  // namespace http
