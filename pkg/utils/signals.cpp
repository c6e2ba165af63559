/*
 * Installs SIGINT and SIGTERM handlers on a Boost.Asio signal set served by a detached thread. The
 * first signal logs and runs the exit routine, and Swallow then keeps receiving and dropping later
 * ones.
 */
#include "pkg/utils/signals.h"

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "pkg/logger/logger.h"

namespace utils {
namespace {

namespace asio = boost::asio;

void Swallow(asio::signal_set& signals) {
  signals.async_wait([&signals](const boost::system::error_code& error, int) {
    // Re-arming after each signal keeps the set waiting, so later signals are consumed here
    // instead of taking their default action; an error such as cancellation ends the loop.
    if (!error) Swallow(signals);
  });
}

}  // namespace

std::string SignalDescription(int signal) {
  switch (signal) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(signal);
  }
}

void StartSignalTask(std::function<void()> exit_routine) {
  // The context and the set live as long as the process: the thread is never joined.
  auto context = std::make_shared<asio::io_context>();
  auto signals = std::make_shared<asio::signal_set>(*context, SIGINT, SIGTERM);
  signals->async_wait([signals, exit_routine = std::move(exit_routine)](
                          const boost::system::error_code& error, int signal) {
    if (error) return;
    logger::Infof("service received signal: {}", SignalDescription(signal));
    exit_routine();
    Swallow(*signals);
  });
  std::thread([context] { context->run(); }).detach();
}

}  // namespace utils
