/*
 * Implements the service's life cycle. SetUp parses the command line, checks scrape settings and
 * loads the common config, then sets up logging and the HTTP server; it stops at the first of
 * those two that fails. Exporter settings are unpacked last, and failing that is logged rather
 * than fatal. Run serves until ListenAndServe returns, and Stop ends serving from another thread
 * with a one-second deadline. Exit opens the shared exit latch at most once, whether called by the
 * signal task or by other code.
 */
#include "internal/server/server.h"

#include <chrono>

#include "config/options.h"
#include "internal/exporter/load_config.h"
#include "internal/exporter/options.h"
#include "internal/exporter/unpack.h"
#include "pkg/flags/flags.h"
#include "pkg/logger/filerotator.h"
#include "pkg/logger/output.h"
#include "pkg/logger/setup.h"
#include "pkg/logger/logger.h"
#include "pkg/utils/bytesize.h"
#include "pkg/utils/signals.h"

namespace server {

Server::Server(std::string name, std::string version, exporter::Config common_config,
               std::shared_ptr<prom::Registry> prom_reg, std::shared_ptr<ExitLatch> exit_signal)
    : Name(std::move(name)),
      Version(std::move(version)),
      CommonConfig(std::move(common_config)),
      ExitSignal(std::move(exit_signal)),
      promReg(std::move(prom_reg)) {}

void Server::PrintVersion() const { logger::Infof("{} version: {}\n", Name, Version); }

errors::Status Server::SetUp() {
  flags::ParseCommandLine();
  config::CheckScrapeSettings();

  // Must precede setupLog, which reads CommonConfig.Logging.
  loadConfig();

  if (errors::Status failed = setupLog()) {
    logger::Errorf("SetUp error: {}", *failed);
    return failed;
  }
  if (errors::Status failed = setupHttpServer()) {
    logger::Errorf("SetUp error: {}", *failed);
    return failed;
  }

  // A failure here is only logged: SetUp still succeeds with whatever ExporterConfig holds.
  if (errors::Status failed = exporter::Unpack(ExporterConfig)) {
    logger::Errorf("Failed to unpack config: {}", *failed);
    logger::Infof("Use default config");
  }
  // Runs after Unpack, so the command-line scrape URI is applied to the unpacked settings.
  exporter::OverrideScrapeUri(ExporterConfig, config::ScrapeUri());
  return std::nullopt;
}

void Server::loadConfig() { exporter::LoadCommonConfig(exporter::ConfigPath(), CommonConfig); }

errors::Status Server::setupLog() {
  const logger::Config& settings = CommonConfig.Logging;
  auto max_size = utils::ParseByteSize(settings.MaxSize);
  if (!max_size) {
    logger::Errorf("Parsing log size failed: {}", max_size.error());
    return max_size.error();
  }
  logger::Init(logger::NewFileRotator(settings.LogPath, *max_size, settings.MaxAge),
               settings.Level);
  return std::nullopt;
}

errors::Status Server::Run() {
  // A signal only opens the exit latch through Exit; stopping the server is left to whoever waits
  // on it.
  utils::StartSignalTask([this] { Exit(); });
  logger::Infof("{} sucessfully setup. SetUp running.", Name);
  logger::Infof("Runing  {}", Name);
  errors::Error ended = server->ListenAndServe();
  // ErrServerClosed, matched by identity, means Shutdown ended serving, which counts as success.
  if (ended.Is(http::ErrServerClosed())) return std::nullopt;
  logger::Errorf("ListenAndServe Error: {}\n", ended);
  return ended;
}

void Server::Stop() {
  logger::Infof("Stopping Server");
  logger::LogOutput("Shutting down server...");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  errors::Status outcome = server->Shutdown(deadline);
  if (!outcome) {
    logger::Infof("Server gracefully stopped");
  } else if (outcome->Is(http::ErrShutdownTimedOut())) {
    logger::Warnf("Server shutdown timed out");
  } else {
    logger::Errorf("Server Shutdown Error: {}", *outcome);
  }
}

void Server::Exit() {
  // call_once makes repeated signals or calls open the latch only once.
  std::call_once(callback, [this] { ExitSignal->Open(); });
}

void Server::Use(std::vector<HandlerFunc> middleware) {
  // Appended in call order, which is the order the chain runs.
  for (HandlerFunc& handler : middleware) handlers.push_back(std::move(handler));
}

}  // namespace server
