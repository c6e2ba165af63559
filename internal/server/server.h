// The one service record: settings, metrics registry, middleware chain, exit latch, the HTTP
// server, and the fixed order of set-up, serving and stopping.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/settings.h"
#include "internal/exporter/config.h"
#include "internal/server/exit_latch.h"
#include "internal/server/request.h"
#include "pkg/errors/error.h"
#include "pkg/http/handler.h"
#include "pkg/http/server.h"
#include "pkg/prom/registry.h"

namespace server {

// Serves only when held by a shared_ptr: its routes hold it for the length of each call.
class Server : public http::Handler, public std::enable_shared_from_this<Server> {
 public:
  Server(std::string name, std::string version, exporter::Config common_config,
         std::shared_ptr<prom::Registry> prom_reg, std::shared_ptr<ExitLatch> exit_signal);

  // Set-up in its fixed order; the first fatal error.
  errors::Status SetUp();
  // Starts the signal task, then listens and serves until shut down (no error) or failing.
  errors::Status Run();
  // Shuts the HTTP server down with a grace period of one second and logs the outcome.
  void Stop();
  // Opens the exit latch; only the first call has an effect.
  void Exit();
  void PrintVersion() const;

  // Appends middleware to the chain of the metrics path; call before serving.
  void Use(std::vector<HandlerFunc> middleware);

  // The metrics path: the middleware chain, then the scrape.
  void ServeHTTP(http::ResponseWriter& writer, const http::Request& request) override;

  std::string Name;
  std::string Version;
  exporter::Config CommonConfig;
  std::shared_ptr<ExitLatch> ExitSignal;
  // Why serving ended, when it ended by a failure. Written by the serving thread before Exit.
  errors::Status Error;
  config::Settings ExporterConfig;

 private:
  void loadConfig();
  errors::Status setupLog();
  errors::Status setupHttpServer();
  void healthzHandler(http::ResponseWriter& writer, const http::Request& request);
  std::shared_ptr<http::Handler> bind(void (Server::*routine)(http::ResponseWriter&,
                                                              const http::Request&));

  std::shared_ptr<prom::Registry> promReg;
  std::vector<HandlerFunc> handlers;
  std::once_flag callback;
  std::unique_ptr<http::Server> server;
};

}  // namespace server
