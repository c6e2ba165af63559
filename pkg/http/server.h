// The HTTP/1.1 server: one I/O thread with asynchronous accept and sessions, keep-alive, no
// time-outs, workers for blocking handlers, and a graceful shut-down with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "pkg/errors/error.h"
#include "pkg/http/router.h"

namespace http {

// Returned by ListenAndServe after Shutdown: the normal end of serving.
const errors::Error& ErrServerClosed();
// Returned by Shutdown when busy connections outlived the deadline.
const errors::Error& ErrShutdownTimedOut();

class Server {
 public:
  // `address` is "host:port" as configured ("127.0.0.1:8080", ":8080", "[::1]:8080").
  Server(std::string address, std::shared_ptr<const Router> router);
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

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace http
