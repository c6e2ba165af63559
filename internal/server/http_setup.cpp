// The HTTP front: routes, middleware, the listening line, and the health check.
#include <cstdio>
#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/exporter/prometheus.h"
#include "internal/server/favicon.h"
#include "internal/server/landing_page.h"
#include "internal/server/options.h"
#include "internal/server/ratelimit_middleware.h"
#include "internal/server/server.h"
#include "pkg/logger/logger.h"
#include "pkg/ratelimit/rate_limiter.h"

namespace server {
namespace {

// A route bound to a routine of the Server. A scrape that outlives a shut-down which gave up
// waiting for it may still be running when the serving thread lets go of the Server, so each
// call holds the Server until it returns. The route itself holds it weakly: the Server owns
// its routes.
class BoundRoute : public http::Handler {
 public:
  using Routine = void (Server::*)(http::ResponseWriter&, const http::Request&);
  BoundRoute(std::weak_ptr<Server> server, Routine routine)
      : server_(std::move(server)), routine_(routine) {}
  void ServeHTTP(http::ResponseWriter& writer, const http::Request& request) override {
    const std::shared_ptr<Server> server = server_.lock();
    if (!server) {
      http::Error(writer, "Service Unavailable", 503);
      return;
    }
    (server.get()->*routine_)(writer, request);
  }

 private:
  std::weak_ptr<Server> server_;
  Routine routine_;
};

errors::Status Route(http::Router& router, const std::string& pattern,
                     std::shared_ptr<http::Handler> handler,
                     http::Dispatch dispatch = http::Dispatch::kInline) {
  if (errors::Status failed = router.Handle(pattern, std::move(handler), dispatch)) {
    return errors::Error(fmt::format("cannot route {}: {}", pattern, *failed));
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<http::Handler> Server::bind(void (Server::*routine)(http::ResponseWriter&,
                                                                    const http::Request&)) {
  return std::make_shared<BoundRoute>(weak_from_this(), routine);
}

errors::Status Server::setupHttpServer() {
  exporter::RegisterPrometheus(*promReg);

  auto router = std::make_shared<http::Router>();
  auto healthz = bind(&Server::healthzHandler);
  if (auto failed = Route(*router, "/healthz", healthz)) return failed;
  // A scrape starts a process and waits for it: it runs on a worker, never on the I/O thread.
  auto metrics = bind(&Server::ServeHTTP);
  if (auto failed = Route(*router, CommonConfig.MetricsPath, metrics, http::Dispatch::kWorker)) {
    return failed;
  }

  if (UseRatelimit()) {
    auto limiter = ratelimit::NewRateLimiter(RateLimitInterval(), RateLimitSize());
    if (!limiter) logger::Errorf("ratelimit middleware init error: {}", limiter.error());
    handlers.push_back(Ratelimit(limiter ? *limiter : nullptr));
  }

  const std::string address = fmt::format("{}:{}", CommonConfig.Address, CommonConfig.Port);
  std::fputs(fmt::format("Listening and serving {} on [{}://{}]\n", Name, "http", address).c_str(),
             stdout);
  std::fflush(stdout);
  auto http_server = std::make_unique<http::Server>(address, router);

  auto landing_page = NewLandingPage("", Name,
                                     {LandingPageLinks{CommonConfig.MetricsPath, "Metrics"},
                                      LandingPageLinks{"/healthz", "Health Check"}},
                                     Version);
  if (!landing_page) {
    logger::Errorf("Failed to create landing page: {}", landing_page.error());
    return landing_page.error();
  }
  if (auto failed = Route(*router, "/", *landing_page)) return failed;
  if (auto failed = Route(*router, "/favicon.ico", NewFavicon())) return failed;

  server = std::move(http_server);
  logger::Infof("Server is running on {}", address);
  return std::nullopt;
}

void Server::healthzHandler(http::ResponseWriter& writer, const http::Request& request) {
  writer.Header().set("Content-Type", "application/json");
  std::string body;
  try {
    // Key order matters to readers of the body: "status" first, then "message".
    nlohmann::ordered_json response;
    response["status"] = "ok";
    response["message"] = fmt::format("{} is running normally.", Name);
    body = response.dump() + "\n";
  } catch (const std::exception& failure) {
    logger::WithFields({{"method", std::string(request.method_string())},
                        {"path", std::string(http::Path(request))},
                        {"error", errors::Error(failure.what())}})
        .Errorf("Failed to encode healthz response");
    http::Error(writer, "Internal Server Error", 500);
    return;
  }
  writer.WriteHeader(200);
  if (errors::Status failed = writer.Write(body)) {
    logger::WithFields({{"method", std::string(request.method_string())},
                        {"path", std::string(http::Path(request))},
                        {"error", *failed}})
        .Errorf("Failed to write healthz response to client");
  }
}

}  // namespace server
