/*
 * Runs the listener and every connection on one io_context. ListenAndServe resolves and binds the
 * address, publishes the port under mu for WaitUntilListening, then runs the context on the
 * calling thread. StartAccept and OnAcceptReady form the accept loop, and each accepted socket
 * becomes a Session that registers itself in the shared map. Shutdown sets shutting_down, posts
 * the closing of the listener and idle sessions to the I/O thread, and waits on `changed` until
 * the map is empty or the deadline passes.
 */
#include "pkg/http/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include <boost/asio/post.hpp>

#include "pkg/http/listener.h"
#include "pkg/http/server_state.h"
#include "pkg/http/session.h"

namespace http {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// Back-off after an accept error starts at 5 ms and doubles up to at most 1000 ms.
constexpr std::chrono::milliseconds kFirstAcceptDelay{5};
constexpr std::chrono::milliseconds kMaxAcceptDelay{1000};

}  // namespace

const errors::Error& ErrServerClosed() {
  static const errors::Error error("http: Server closed");
  return error;
}

const errors::Error& ErrShutdownTimedOut() {
  static const errors::Error error("http: shutdown timed out with connections still busy");
  return error;
}

ServerState::ServerState(std::string address_, std::shared_ptr<const Router> router_,
                         ServerOptions options_)
    : address(std::move(address_)), router(std::move(router_)), options(options_) {
  // A concurrency hint of 1 matches the single thread that runs the context.
  context.emplace(1);
}

ServerState::~ServerState() {
  // Sessions still queued in the context unregister themselves while it goes, so it has to go
  // before the members they use; the acceptor and timer before the context they belong to.
  accept_retry.reset();
  acceptor.reset();
  context.reset();
}

void ServerState::Register(const std::shared_ptr<Session>& session) {
  std::scoped_lock lock(mu);
  // Entries are keyed by raw pointer and hold a weak reference, so the map keeps no session alive;
  // the session's destructor removes its own entry.
  sessions.emplace(session.get(), session);
}

void ServerState::Unregister(Session* session) {
  {
    std::scoped_lock lock(mu);
    sessions.erase(session);
  }
  // The notify comes after unlocking, and each one wakes Shutdown's wait to re-check whether the
  // map is empty.
  changed.notify_all();
}

// A session whose last reference is already gone fails to lock and is skipped. The returned
// references are used only after mu is released, so a session that unregisters itself while being
// closed does not take mu twice.
std::vector<std::shared_ptr<Session>> ServerState::LiveSessions() {
  std::vector<std::shared_ptr<Session>> live;
  std::scoped_lock lock(mu);
  for (const auto& [pointer, weak] : sessions) {
    if (auto session = weak.lock()) live.push_back(std::move(session));
  }
  return live;
}

void ServerState::StartAccept() {
  // Returns without rearming while shutting down or once the acceptor is closed, which ends the
  // accept loop.
  if (shutting_down || !acceptor || !acceptor->is_open()) return;
  acceptor->async_wait(asio::ip::tcp::acceptor::wait_read,
                       [this](const error_code& ec) { OnAcceptReady(ec); });
}

void ServerState::OnAcceptReady(const error_code& ec) {
  if (shutting_down || !acceptor->is_open()) return;
  if (ec) {
    RetryAccept(ec.message());
    return;
  }
  // accept4 rather than Asio's accept: the connection is close-on-exec from its first moment,
  // never inherited by a process a worker spawns at the same time.
  const int fd =
      ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    // These errors concern only this one attempt, so waiting again at once is enough; any other
    // error goes to the back-off.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) {
      StartAccept();
    } else {
      RetryAccept(std::strerror(error));
    }
    return;
  }
  // A successful accept resets the back-off, so the next error starts again at 5 ms.
  accept_delay = std::chrono::milliseconds{0};
  asio::ip::tcp::socket socket(*context);
  error_code assign_ec;
  // If wrapping fails, the socket does not own the descriptor, so it is closed here by hand.
  socket.assign(acceptor->local_endpoint(assign_ec).protocol(), fd, assign_ec);
  if (assign_ec) {
    ::close(fd);
  } else {
    std::make_shared<Session>(std::move(socket), *this)->Start();
  }
  StartAccept();
}

void ServerState::RetryAccept(const std::string& why) {
  // Out of descriptors or memory: back off instead of spinning, as the condition may pass.
  accept_delay =
      accept_delay.count() == 0 ? kFirstAcceptDelay : std::min(accept_delay * 2, kMaxAcceptDelay);
  // Successive failures wait 5, 10, 20 … 640 ms, then 1000 ms each time.
  std::fprintf(stderr, "http: Accept error: %s; retrying in %lldms\n", why.c_str(),
               static_cast<long long>(accept_delay.count()));
  // A single timer is created when first needed and then reused.
  if (!accept_retry) accept_retry.emplace(*context);
  accept_retry->expires_after(accept_delay);
  accept_retry->async_wait([this](const error_code& ec) {
    // A wait cancelled by CloseAcceptor does not restart accepting.
    if (!ec) StartAccept();
  });
}

void ServerState::CloseAcceptor() {
  error_code ec;
  if (acceptor) acceptor->close(ec);
  if (accept_retry) accept_retry->cancel();
}

void ServerState::CloseIdleSessions() {
  for (const auto& session : LiveSessions()) session->CloseIfIdle();
}

void ServerState::CutOffSessions() {
  for (const auto& session : LiveSessions()) session->Close();
}

Server::Server(std::string address, std::shared_ptr<const Router> router, ServerOptions options)
    : state_(std::make_shared<ServerState>(std::move(address), std::move(router), options)) {}

Server::~Server() = default;

errors::Error Server::ListenAndServe() {
  const std::shared_ptr<ServerState> state = state_;
  // Every exit before serving calls settle, so WaitUntilListening wakes whether listening failed
  // or succeeded.
  const auto settle = [&](std::optional<unsigned short> port) {
    {
      std::scoped_lock lock(state->mu);
      state->listen_settled = true;
      state->port = port;
    }
    state->changed.notify_all();
  };
  // A Shutdown that comes before serving makes this return ErrServerClosed without binding.
  if (state->shutting_down) {
    settle(std::nullopt);
    return ErrServerClosed();
  }
  auto address = ResolveListenAddress(state->address);
  if (!address) {
    settle(std::nullopt);
    return address.error();
  }
  auto acceptor = Listen(*state->context, *address);
  if (!acceptor) {
    settle(std::nullopt);
    return acceptor.error();
  }
  state->acceptor.emplace(std::move(*acceptor));
  error_code ec;
  // The bound port is the system's choice when the address asked for port 0.
  settle(state->acceptor->local_endpoint(ec).port());

  state->StartAccept();
  try {
    // Runs until the shut-down has closed the listener and every connection has ended.
    state->context->run();
  } catch (const std::exception& e) {
    return errors::Errorf("http: serve: {}", e.what());
  }
  return ErrServerClosed();
}

errors::Status Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  const std::shared_ptr<ServerState> state = state_;
  state->shutting_down = true;
  ServerState* raw = state.get();
  // The acceptor and sessions are touched only on the I/O thread, so the closing is posted there.
  // The raw pointer suffices because a posted handler lives in the context this state owns.
  asio::post(*state->context, [raw] {
    raw->CloseAcceptor();
    raw->CloseIdleSessions();
  });
  std::unique_lock lock(state->mu);
  // The predicate reads `sessions` under mu, and each Unregister wakes this wait; an empty map
  // ends it with no error.
  if (state->changed.wait_until(lock, deadline, [&] { return state->sessions.empty(); })) {
    return std::nullopt;
  }
  lock.unlock();
  // Past the deadline: cut the busy connections off so that serving can end.
  asio::post(*state->context, [raw] { raw->CutOffSessions(); });
  return ErrShutdownTimedOut();
}

std::optional<unsigned short> Server::WaitUntilListening(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  // The port is returned even on timeout: it is absent if the listen has not settled yet or
  // failed.
  state_->changed.wait_for(lock, timeout, [&] { return state_->listen_settled; });
  return state_->port;
}

}  // namespace http
