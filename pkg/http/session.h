// One client connection: reads requests one after another, answers each inline or on a
// worker thread, and keeps the connection alive between them.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "pkg/errors/error.h"
#include "pkg/http/reply_writer.h"
#include "pkg/http/router.h"

namespace http {

struct ServerState;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(boost::asio::ip::tcp::socket socket, ServerState& server);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // On the I/O thread.
  void Start();
  // Closes the connection when it waits for a request (or is winding down after an error);
  // a connection busy with a reply finishes it first.
  void CloseIfIdle();
  void Close();

 private:
  enum class Phase { kReading, kBusy, kLingering, kClosed };

  void DoRead();
  void OnHeader(const boost::system::error_code& ec);
  void ReadBody();
  void OnRead(const boost::system::error_code& ec);
  void OnReadError(const boost::system::error_code& ec);
  void Serve(Request request);
  void ServeInline(const Route& route, const Request& request, const ReplyOptions& options);
  void ServeOnWorker(Route route, Request request, ReplyOptions options);
  void DoWrite(std::string bytes, bool close_after);
  void OnWrite(const boost::system::error_code& ec, bool close_after);
  // Go-style reply to a request that cannot be served ("400 Bad Request"), then the end.
  void RejectAndClose(std::string_view text);
  void EndConnection();
  void Linger();
  void Drain();

  // A worker's side of the hand-over; the I/O thread writes what it is given.
  void RunWorker(const Route& route, const Request& request, const ReplyOptions& options);
  errors::Status SendFromWorker(std::string bytes);
  void FinishFromWorker(std::string bytes, bool close_after, bool abort);
  void WriteChunk(std::string bytes);
  void OnWorkerDone(std::string bytes, bool close_after, bool abort);

  boost::asio::ip::tcp::socket socket_;
  ServerState& server_;
  std::string remote_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Phase phase_ = Phase::kReading;
  std::string out_;  // the bytes of the one write in flight
  boost::asio::steady_timer linger_timer_;
  std::array<char, 16384> discard_{};
  std::optional<boost::asio::executor_work_guard<boost::asio::any_io_executor>> worker_guard_;

  std::mutex mu_;
  std::condition_variable written_;
  bool chunk_pending_ = false;  // guarded by mu_
  errors::Status broken_;       // guarded by mu_: set once the connection cannot take more
};

}  // namespace http
