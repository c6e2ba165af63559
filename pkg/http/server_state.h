// What the server and its sessions share: the I/O context, the listening socket, the live
// sessions and the shut-down flag.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "pkg/http/router.h"
#include "pkg/http/server.h"

namespace http {

class Session;

// Handlers run by the I/O context refer to it by plain reference: the context is owned here, so
// they cannot outlive it. Worker threads hold a shared_ptr, as they may outlive the Server.
struct ServerState : std::enable_shared_from_this<ServerState> {
  ServerState(std::string address, std::shared_ptr<const Router> router, ServerOptions options);
  ~ServerState();

  // On the I/O thread.
  void StartAccept();
  void CloseAcceptor();
  void CloseIdleSessions();
  void CutOffSessions();

  // Any thread.
  void Register(const std::shared_ptr<Session>& session);
  void Unregister(Session* session);

  const std::string address;
  const std::shared_ptr<const Router> router;
  const ServerOptions options;

  std::optional<boost::asio::io_context> context;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;
  std::optional<boost::asio::steady_timer> accept_retry;
  std::chrono::milliseconds accept_delay{0};
  std::atomic<bool> shutting_down{false};

  std::mutex mu;
  std::condition_variable changed;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;  // guarded by mu
  bool listen_settled = false;                                    // guarded by mu
  std::optional<unsigned short> port;                             // guarded by mu

 private:
  void OnAcceptReady(const boost::system::error_code& ec);
  void RetryAccept(const std::string& why);
  std::vector<std::shared_ptr<Session>> LiveSessions();
};

}  // namespace http
