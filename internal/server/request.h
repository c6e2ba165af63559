// One request on its way along the middleware chain of the metrics path.
#pragma once

#include <functional>
#include <vector>

#include "pkg/errors/error.h"
#include "pkg/http/handler.h"

namespace server {

struct Request;

// One middleware. It refuses a request by setting Error and answering it, as a rule with Fail.
using HandlerFunc = std::function<void(Request&)>;

struct Request {
  // The incoming request (a member cannot share the record's own name).
  const http::Request& HttpRequest;
  http::ResponseWriter& ResponseWriter;
  errors::Status Error;
  std::vector<HandlerFunc> handlers;

  // Answers with `status`, Content-Type "text/html" and the message of Error as the whole body.
  void Fail(unsigned status);
};

}  // namespace server
