#include "pkg/http/session.h"

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "pkg/http/clean_path.h"
#include "pkg/http/server_state.h"

namespace http {

namespace {

namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
using boost::system::error_code;

// Hands the pages of freed memory back to the system. Under AddressSanitizer or ThreadSanitizer
// malloc is theirs, not glibc's: trimming glibc's unused heap would do nothing, and as the first
// call into glibc's malloc on a worker thread it upsets glibc's arena count when the thread ends.
void releaseFreedMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  malloc_trim(0);
#endif
}

// How long a connection closed after an error keeps reading what the client still sends, so
// that the kernel does not answer the unread bytes with a reset that destroys our reply.
constexpr std::chrono::milliseconds kLingerTime{500};

bool IsHttpError(const error_code& ec) {
  return ec.category() == beast_http::make_error_code(beast_http::error::end_of_stream).category();
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// Origin form ("/path?query") or absolute form ("http://host/path"), with valid escapes.
bool ValidTarget(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const bool origin = target.starts_with('/');
  const bool absolute = EqualsIgnoringCase(target.substr(0, 7), "http://") ||
                        EqualsIgnoringCase(target.substr(0, 8), "https://");
  return (origin || absolute) && DecodePath(Path(request)).has_value();
}

}  // namespace

Session::Session(asio::ip::tcp::socket socket, ServerState& server)
    : socket_(std::move(socket)), server_(server), linger_timer_(socket_.get_executor()) {}

Session::~Session() {
  server_.Unregister(this);
}

void Session::Start() {
  error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  if (!ec) remote_ = fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  server_.Register(shared_from_this());
  DoRead();
}

void Session::CloseIfIdle() {
  if (phase_ == Phase::kReading || phase_ == Phase::kLingering) Close();
}

void Session::Close() {
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  error_code ec;
  socket_.close(ec);
  linger_timer_.cancel();
  worker_guard_.reset();
  {
    std::scoped_lock lock(mu_);
    if (!broken_) broken_ = errors::Error("http: connection closed");
  }
  written_.notify_all();
}

void Session::DoRead() {
  phase_ = Phase::kReading;
  if (server_.shutting_down) {
    Close();
    return;
  }
  // A fresh parser per request: limits and state never carry over from the previous one.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(server_.options.header_limit));
  parser_->body_limit(server_.options.body_limit);
  beast_http::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code& ec, std::size_t) { self->OnHeader(ec); });
}

void Session::OnHeader(const error_code& ec) {
  if (phase_ == Phase::kClosed) return;
  if (ec) {
    OnReadError(ec);
    return;
  }
  const auto& request = parser_->get();
  const auto expect = request.find(beast_http::field::expect);
  if (expect != request.end() && request.version() == 11 && !parser_->is_done() &&
      EqualsIgnoringCase(std::string_view(expect->value().data(), expect->value().size()),
                         "100-continue")) {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](const error_code& write_ec, std::size_t) {
                        if (self->phase_ == Phase::kClosed) return;
                        if (write_ec) {
                          self->Close();
                          return;
                        }
                        self->ReadBody();
                      });
    return;
  }
  ReadBody();
}

void Session::ReadBody() {
  beast_http::async_read(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](const error_code& ec, std::size_t) { self->OnRead(ec); });
}

void Session::OnRead(const error_code& ec) {
  if (phase_ == Phase::kClosed) return;
  if (ec) {
    OnReadError(ec);
    return;
  }
  Request request = parser_->release();
  parser_.reset();
  Serve(std::move(request));
}

void Session::OnReadError(const error_code& ec) {
  if (ec == beast_http::error::header_limit) {
    RejectAndClose("431 Request Header Fields Too Large");
  } else if (ec == beast_http::error::body_limit) {
    RejectAndClose("413 Request Entity Too Large");
  } else if (IsHttpError(ec) && ec != beast_http::error::end_of_stream &&
             ec != beast_http::error::partial_message) {
    RejectAndClose("400 Bad Request");
  } else {
    // The client went away, between requests or in the middle of one.
    Close();
  }
}

void Session::Serve(Request request) {
  phase_ = Phase::kBusy;
  if (!ValidTarget(request)) {
    RejectAndClose("400 Bad Request");
    return;
  }
  ReplyOptions options;
  options.head = request.method() == beast_http::verb::head;
  options.http10 = request.version() == 10;
  options.keep_alive = request.keep_alive();
  options.shutting_down = &server_.shutting_down;
  Route route;
  try {
    route = server_.router->Match(request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http: routing a request from %s failed: %s\n", remote_.c_str(), e.what());
    Close();
    return;
  }
  if (route.dispatch == Dispatch::kWorker) {
    ServeOnWorker(std::move(route), std::move(request), options);
  } else {
    ServeInline(route, request, options);
  }
}

void Session::ServeInline(const Route& route, const Request& request, const ReplyOptions& options) {
  std::string bytes;
  bool close_after = true;
  try {
    ReplyWriter writer(options, nullptr);
    route.handler->ServeHTTP(writer, request);
    bytes = writer.Finish();
    close_after = writer.CloseAfter();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http: panic serving %s: %s\n", remote_.c_str(), e.what());
    Close();
    return;
  }
  DoWrite(std::move(bytes), close_after);
}

void Session::ServeOnWorker(Route route, Request request, ReplyOptions options) {
  options.stream_threshold = server_.options.stream_threshold;
  // A connection whose reply is being made has no I/O pending; this keeps serving alive until
  // the worker's reply is written, or the connection is cut off.
  worker_guard_.emplace(socket_.get_executor());
  try {
    // The worker keeps the server state alive: it may outlive the Server object when a
    // shut-down gave up waiting for it.
    std::thread([self = shared_from_this(), server = server_.shared_from_this(),
                 route = std::move(route), request = std::move(request), options]() mutable {
      self->RunWorker(route, request, options);
      // The session goes before the server state it refers to.
      self.reset();
    }).detach();
  } catch (const std::system_error& e) {
    worker_guard_.reset();
    std::fprintf(stderr, "http: cannot start a worker for %s: %s\n", remote_.c_str(), e.what());
    RejectAndClose("503 Service Unavailable");
  }
}

void Session::RunWorker(const Route& route, const Request& request, const ReplyOptions& options) {
  std::string rest;
  bool close_after = true;
  bool abort = false;
  try {
    ReplyWriter writer(options,
                       [this](std::string bytes) { return SendFromWorker(std::move(bytes)); });
    route.handler->ServeHTTP(writer, request);
    rest = writer.Finish();
    close_after = writer.CloseAfter();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http: panic serving %s: %s\n", remote_.c_str(), e.what());
    abort = true;
  }
  FinishFromWorker(std::move(rest), close_after, abort);
  // Making a reply (a scrape of a big rule set) may allocate tens of megabytes, on this thread
  // and on compression threads, and free them again; glibc keeps freed pages in each thread's
  // arena. Handing them back once the reply is on its way keeps the idle service small, off the
  // reply's own time. The size of the body says little: a compressed one is small whatever the
  // work behind it.
  releaseFreedMemory();
}

errors::Status Session::SendFromWorker(std::string bytes) {
  std::unique_lock lock(mu_);
  // Back-pressure: one chunk in flight at a time, so a slow client slows the encoder down
  // instead of piling the reply up in memory.
  written_.wait(lock, [&] { return !chunk_pending_ || broken_; });
  if (broken_) return broken_;
  chunk_pending_ = true;
  lock.unlock();
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
               self->WriteChunk(std::move(bytes));
             });
  return std::nullopt;
}

void Session::WriteChunk(std::string bytes) {
  if (phase_ == Phase::kClosed) {
    {
      std::scoped_lock lock(mu_);
      chunk_pending_ = false;
    }
    written_.notify_all();
    return;
  }
  out_ = std::move(bytes);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      {
                        std::scoped_lock lock(self->mu_);
                        self->chunk_pending_ = false;
                        if (ec && !self->broken_) {
                          self->broken_ = errors::Errorf("http: write to client: {}", ec.message());
                        }
                      }
                      self->written_.notify_all();
                    });
}

void Session::FinishFromWorker(std::string bytes, bool close_after, bool abort) {
  {
    std::unique_lock lock(mu_);
    written_.wait(lock, [&] { return !chunk_pending_ || broken_; });
  }
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), bytes = std::move(bytes), close_after, abort]() mutable {
               self->OnWorkerDone(std::move(bytes), close_after, abort);
             });
}

void Session::OnWorkerDone(std::string bytes, bool close_after, bool abort) {
  worker_guard_.reset();
  if (phase_ == Phase::kClosed) return;
  bool broken = false;
  {
    std::scoped_lock lock(mu_);
    // A chunk may still be on its way out when the connection was cut; its handler ends it.
    broken = chunk_pending_ || broken_.has_value();
  }
  if (abort || broken) {
    Close();
    return;
  }
  DoWrite(std::move(bytes), close_after);
}

void Session::DoWrite(std::string bytes, bool close_after) {
  out_ = std::move(bytes);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this(), close_after](const error_code& ec, std::size_t) {
                      self->OnWrite(ec, close_after);
                    });
}

void Session::OnWrite(const error_code& ec, bool close_after) {
  if (phase_ == Phase::kClosed) return;
  if (ec) {
    Close();
  } else if (close_after) {
    EndConnection();
  } else {
    DoRead();
  }
}

void Session::RejectAndClose(std::string_view text) {
  phase_ = Phase::kBusy;
  out_ = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n{}", text,
      text);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this()](const error_code& ec, std::size_t) {
                      if (self->phase_ == Phase::kClosed) return;
                      if (ec) {
                        self->Close();
                      } else {
                        self->EndConnection();
                      }
                    });
}

void Session::EndConnection() {
  if (server_.shutting_down) {
    Close();
    return;
  }
  Linger();
}

void Session::Linger() {
  phase_ = Phase::kLingering;
  error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  linger_timer_.expires_after(kLingerTime);
  linger_timer_.async_wait([self = shared_from_this()](const error_code& timer_ec) {
    if (timer_ec != asio::error::operation_aborted) self->Close();
  });
  Drain();
}

void Session::Drain() {
  socket_.async_read_some(asio::buffer(discard_),
                          [self = shared_from_this()](const error_code& ec, std::size_t) {
                            if (self->phase_ == Phase::kClosed) return;
                            if (ec) {
                              self->Close();
                            } else {
                              self->Drain();
                            }
                          });
}

}  // namespace http
