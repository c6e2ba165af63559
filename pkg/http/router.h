// Path-pattern routing: exact patterns, trailing-slash subtrees, the most specific match,
// redirects to clean paths.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/http/handler.h"

namespace http {

// Where a matched handler runs. Blocking handlers (a scrape starts a process) run on a worker
// thread of their own and must not be run on the I/O thread.
enum class Dispatch { kInline, kWorker };

struct Route {
  std::shared_ptr<Handler> handler;
  Dispatch dispatch = Dispatch::kInline;
};

class Router {
 public:
  // Fails for an empty pattern, one without a leading "/", one that is not a clean path, and
  // one already registered.
  errors::Status Handle(std::string pattern, std::shared_ptr<Handler> handler,
                        Dispatch dispatch = Dispatch::kInline);

  // The route for a request: its handler, or a handler that answers 301 or 404 itself.
  Route Match(const Request& request) const;

 private:
  std::map<std::string, Route, std::less<>> routes_;
};

}  // namespace http
