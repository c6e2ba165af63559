// The response writer handed to handlers: buffers the reply, sends it whole with a
// Content-Length when it ends early, and streams it in chunks once it grows past a threshold.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "pkg/errors/error.h"
#include "pkg/http/handler.h"

namespace http {

struct ReplyOptions {
  bool head = false;       // HEAD: the headers a GET would get, no body
  bool http10 = false;     // an HTTP/1.0 client cannot read chunks
  bool keep_alive = true;  // the connection may serve another request afterwards
  std::size_t stream_threshold = std::numeric_limits<std::size_t>::max();
  // Set while the server shuts down: a reply whose head goes out then ends its connection.
  const std::atomic<bool>* shutting_down = nullptr;
};

class ReplyWriter final : public ResponseWriter {
 public:
  // Takes bytes to send while the handler still runs; returns an error once the client is
  // gone. Without a sink the whole reply is kept until Finish.
  using Sink = std::function<errors::Status(std::string bytes)>;

  ReplyWriter(ReplyOptions options, Sink sink);

  HeaderFields& Header() override { return header_; }
  void WriteHeader(unsigned status) override;
  errors::Status Write(std::string_view data) override;

  // The bytes that complete the reply: all of it, or the rest of a streamed one.
  std::string Finish();
  // Whether the connection has to close after this reply.
  bool CloseAfter() const { return close_after_; }

 private:
  std::string Head(bool whole, std::size_t content_length);
  std::string Frame(std::string_view data) const;

  ReplyOptions options_;
  Sink sink_;
  HeaderFields header_;
  HeaderFields sent_header_;  // the header as it was at WriteHeader
  unsigned status_ = 0;
  bool streaming_ = false;
  bool close_after_ = false;
  std::string buffer_;
  std::size_t head_bytes_ = 0;  // what a HEAD handler wrote, for its Content-Length
  errors::Status failed_;
};

// The "Date" header value for now: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string HttpDate();

}  // namespace http
