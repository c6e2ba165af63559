// The HTTP/1.1 server: one I/O thread with asynchronous accept and sessions, keep-alive, no
// time-outs, workers for blocking handlers, and a graceful shut-down with a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/http/router.h"

namespace http {

struct ServerState;

// Returned by ListenAndServe after Shutdown: the normal end of serving.
const errors::Error& ErrServerClosed();
// Returned by Shutdown when busy connections outlived the deadline.
const errors::Error& ErrShutdownTimedOut();

// Limits of the server; the defaults suit the service.
struct ServerOptions {
  // A request whose header block is larger gets 431 and the connection is closed.
  std::size_t header_limit = std::size_t{1} << 20;
  // A request whose body is larger gets 413 and the connection is closed.
  std::size_t body_limit = std::size_t{8} << 20;
  // A worker route's reply that grows past this many bytes is streamed in chunks; a smaller
  // one goes out whole with a Content-Length.
  std::size_t stream_threshold = std::size_t{256} << 10;
};

class Server {
 public:
  // `address` is "host:port" as configured ("127.0.0.1:8080", ":8080", "[::1]:8080",
  // "localhost:8080"); port 0 lets the system pick one.
  Server(std::string address, std::shared_ptr<const Router> router, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and serves on the calling thread until Shutdown. Returns ErrServerClosed() after a
  // shut-down, otherwise the listen or serve error ("listen tcp 127.0.0.1:8080: bind: address
  // already in use").
  errors::Error ListenAndServe();

  // Callable from any thread: stops accepting, closes idle connections and waits for busy ones
  // until `deadline`. Absent when all finished in time, ErrShutdownTimedOut() when not.
  errors::Status Shutdown(std::chrono::steady_clock::time_point deadline);

  // Waits until ListenAndServe has bound its socket and returns the port it listens on
  // (the chosen one for port 0). Absent when listening failed or `timeout` passed first.
  std::optional<unsigned short> WaitUntilListening(std::chrono::milliseconds timeout);

 private:
  std::shared_ptr<ServerState> state_;
};

}  // namespace http
