/*
 * Turns what a handler sets and writes into HTTP/1.1 response bytes. The first WriteHeader,
 * whether called directly or implied by Write or Finish, fixes the status and copies the header
 * that Head will send. Write buffers body bytes; once the buffer reaches stream_threshold and a
 * sink is present, it sends the head and chunk-framed data through the sink. Finish returns
 * whatever completes the reply: either the whole reply with a Content-Length, or the last chunk
 * and the terminator. Each Head call recomputes close_after_, which callers read through
 * CloseAfter.
 */
#include "pkg/http/reply_writer.h"

#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

namespace http {
namespace {

namespace beast_http = boost::beast::http;

// 1xx, 204 and 304 replies carry no body, so Write refuses data for them and Finish sends only the
// head.
bool BodyAllowed(unsigned status) {
  return !((status >= 100 && status < 200) || status == 204 || status == 304);
}

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// "content-type" -> "Content-Type"; names with characters outside a token stay as they are.
std::string CanonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (!IsTokenChar(c)) return std::string(name);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // Only a dash starts a new word, so "x-request-id" becomes "X-Request-Id" and "ETAG" becomes
    // "Etag".
    upper = c == '-';
  }
  return out;
}

// Head writes these framing and connection headers itself, so any copy a handler set is dropped.
// OR-ing 0x20 lowercases letters and leaves '-' alone, so the match ignores the case of `name`.
bool Managed(std::string_view name) {
  static constexpr std::string_view kManaged[] = {"content-length", "transfer-encoding",
                                                  "connection"};
  for (const std::string_view managed : kManaged) {
    if (name.size() == managed.size() &&
        std::equal(name.begin(), name.end(), managed.begin(),
                   [](char a, char b) { return (a | 0x20) == b; })) {
      return true;
    }
  }
  return false;
}

bool AsksToClose(const HeaderFields& header) {
  const auto it = header.find(beast_http::field::connection);
  if (it == header.end()) return false;
  std::string value(it->value());
  for (char& c : value) c = static_cast<char>(c | 0x20);
  return value.find("close") != std::string::npos;
}

}  // namespace

std::string HttpDate() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[utc.tm_wday], utc.tm_mday,
                     kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

ReplyWriter::ReplyWriter(ReplyOptions options, Sink sink)
    : options_(options), sink_(std::move(sink)) {}

void ReplyWriter::WriteHeader(unsigned status) {
  // Only the first call counts, and later edits to Header() do not reach the reply; for example,
  // WriteHeader(42) sends 500.
  if (status_ != 0) return;
  // A status line needs three digits; a handler's slip becomes a server error, not garbage.
  status_ = status >= 100 && status <= 999 ? status : 500;
  sent_header_ = header_;
}

errors::Status ReplyWriter::Write(std::string_view data) {
  if (status_ == 0) WriteHeader(200);
  if (!BodyAllowed(status_)) {
    return errors::Error("http: request method or response status code does not allow body");
  }
  if (failed_) return failed_;
  if (options_.head) {
    head_bytes_ += data.size();
    return std::nullopt;
  }
  buffer_.append(data);
  // Without a sink, or below the threshold, data stays in buffer_ for Finish. The default
  // threshold, the largest size_t, keeps everything buffered.
  if (!sink_ || buffer_.size() < options_.stream_threshold) return std::nullopt;

  std::string bytes;
  // The first flush puts the head, chunked or (for HTTP/1.0) unframed, ahead of the data. Later
  // flushes send frames only, and failed_ then makes every later Write return the sink's error.
  if (!streaming_) {
    streaming_ = true;
    bytes = Head(false, 0);
  }
  bytes += Frame(buffer_);
  buffer_.clear();
  failed_ = sink_(std::move(bytes));
  return failed_;
}

std::string ReplyWriter::Finish() {
  if (status_ == 0) WriteHeader(200);
  // A streamed reply ends with the rest of the buffer as a last chunk plus the zero-length chunk,
  // except for HTTP/1.0, where the body ends when the connection closes.
  if (streaming_) {
    std::string bytes = Frame(buffer_);
    buffer_.clear();
    if (!options_.http10) bytes += "0\r\n\r\n";
    return bytes;
  }
  if (!BodyAllowed(status_)) return Head(true, 0);
  if (options_.head) return Head(true, head_bytes_);
  std::string bytes = Head(true, buffer_.size());
  bytes += buffer_;
  buffer_.clear();
  return bytes;
}

std::string ReplyWriter::Frame(std::string_view data) const {
  // An empty chunk would end the body early.
  if (options_.http10 || data.empty()) return std::string(data);
  // The chunk size is written in hex: 300 bytes give "12c\r\n", then the data, then "\r\n".
  std::string framed = fmt::format("{:x}\r\n", data.size());
  framed.append(data);
  framed.append("\r\n");
  return framed;
}

std::string ReplyWriter::Head(bool whole, std::size_t content_length) {
  // An HTTP/1.0 body streamed without a length can only end by closing, so it forces a close. So
  // do a non-keep-alive request, a handler's "Connection: close" and a shut-down in progress.
  close_after_ = !options_.keep_alive || AsksToClose(sent_header_) || (!whole && options_.http10) ||
                 (options_.shutting_down != nullptr && options_.shutting_down->load());

  const auto beast_reason = beast_http::obsolete_reason(beast_http::int_to_status(status_));
  const std::string_view reason(beast_reason.data(), beast_reason.size());
  // Beast names codes it has no reason for "<unknown-status>"; those get "status code N" as the
  // reason instead.
  std::string head = reason == "<unknown-status>"
                         ? fmt::format("HTTP/1.1 {:03} status code {}\r\n", status_, status_)
                         : fmt::format("HTTP/1.1 {:03} {}\r\n", status_, reason);
  bool has_date = false;
  for (const auto& field : sent_header_) {
    const std::string_view name(field.name_string().data(), field.name_string().size());
    if (name.empty() || Managed(name)) continue;
    if (field.name() == beast_http::field::date) has_date = true;
    std::string value(field.value());
    // A line break in a value would let a handler's data forge headers.
    for (char& c : value) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    head += CanonicalName(name);
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (!has_date) head += "Date: " + HttpDate() + "\r\n";
  if (whole) {
    // HEAD replies name the length a GET would get when the handler wrote its body;
    // a handler's own Content-Length stands when it wrote none.
    const auto own = sent_header_.find(beast_http::field::content_length);
    if (!BodyAllowed(status_)) {
      if (status_ == 304 && own != sent_header_.end()) {
        head += "Content-Length: " + std::string(own->value()) + "\r\n";
      }
    } else if (options_.head && content_length == 0) {
      if (own != sent_header_.end())
        head += "Content-Length: " + std::string(own->value()) + "\r\n";
    } else {
      head += fmt::format("Content-Length: {}\r\n", content_length);
    }
  } else if (!options_.http10) {
    head += "Transfer-Encoding: chunked\r\n";
  }
  if (close_after_) {
    head += "Connection: close\r\n";
  } else if (options_.http10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace http
