/*
 * A blocking HTTP/1.1 test client over a plain TCP socket. The constructor connects, Send writes
 * raw bytes, and Read parses one response with Boost.Beast. Every wait goes through ReadSome's
 * poll time-out. Bytes received past the end of one response are kept in pending_ and fed to the
 * next Read or ReadUntilClose, so pipelined or back-to-back replies on one connection are not
 * lost. Do and HttpDo wrap request building, sending and reading.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace testsupport {
namespace {

namespace beast_http = boost::beast::http;

// The casts to unsigned char keep std::tolower defined for bytes above 127.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// A linear scan in arrival order, so with repeated headers the first one wins.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

bool HttpResponse::Chunked() const {
  const auto value = Header("Transfer-Encoding");
  return value && EqualsIgnoringCase(*value, "chunked");
}

// Tries each address getaddrinfo returns, in order, until one connects; if none does, fd_ stays -1
// and error_ holds the last failure.
HttpClient::HttpClient(int port, std::string host, std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    error_ = std::string("resolve: ") + ::gai_strerror(rc);
    return;
  }
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    const int fd = ::socket(entry->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      fd_ = fd;
      break;
    }
    error_ = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
}

HttpClient::~HttpClient() {
  Close();
}

// other.fd_ becomes -1, so the moved-from client's destructor does not close the socket this one
// now owns.
HttpClient::HttpClient(HttpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(std::move(other.error_)),
      timeout_(other.timeout_),
      pending_(std::move(other.pending_)) {}

void HttpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE, and EINTR simply retries.
std::expected<void, std::string> HttpClient::Send(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected("not connected");
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("send: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

std::expected<std::size_t, std::string> HttpClient::ReadSome(char* data, std::size_t size) {
  if (fd_ < 0) return std::unexpected("not connected");
  pollfd entry{fd_, POLLIN, 0};
  // A zero-byte recv after poll means end of stream, which callers treat differently from the
  // time-out error returned here.
  const int ready = ::poll(&entry, 1, static_cast<int>(timeout_.count()));
  if (ready == 0) return std::unexpected("read: timed out");
  if (ready < 0) return std::unexpected(std::string("poll: ") + std::strerror(errno));
  const ssize_t got = ::recv(fd_, data, size, 0);
  if (got < 0) return std::unexpected(std::string("recv: ") + std::strerror(errno));
  return static_cast<std::size_t>(got);
}

// The header and body limits are raised to the maximum so large test responses parse. eager lets
// one put() consume header and body together. skip tells the parser a HEAD reply has no body
// despite its Content-Length.
std::expected<HttpResponse, std::string> HttpClient::Read(bool head) {
  beast_http::response_parser<beast_http::string_body> parser;
  parser.header_limit(std::numeric_limits<std::uint32_t>::max());
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.eager(true);
  if (head) parser.skip(true);
  std::string data = std::exchange(pending_, {});
  char chunk[65536];
  bool eof = false;
  while (!parser.is_done()) {
    if (!data.empty()) {
      boost::system::error_code ec;
      const std::size_t used = parser.put(boost::asio::buffer(data), ec);
      // need_more only means the parser wants more bytes; any other error code is a malformed
      // response.
      if (ec && ec != beast_http::error::need_more) {
        return std::unexpected("parse: " + ec.message());
      }
      data.erase(0, used);
      if (parser.is_done()) break;
      // When the parser made progress without error, the rest of data is fed again before reading
      // the socket; otherwise more bytes must be read first.
      if (used > 0 && !ec) continue;
    }
    if (eof) {
      // Nothing at all before the end of the stream is no response; the parser would take it
      // for an empty 200.
      if (!parser.got_some())
        return std::unexpected(std::string("connection closed before a response"));
      boost::system::error_code ec;
      // put_eof completes a body delimited by connection close, and reports an error when the
      // stream ended mid-message.
      parser.put_eof(ec);
      if (ec) return std::unexpected("parse at end of stream: " + ec.message());
      break;
    }
    auto got = ReadSome(chunk, sizeof chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) {
      eof = true;
      continue;
    }
    data.append(chunk, *got);
  }
  // Whatever the parser did not consume belongs to the next response.
  pending_ = std::move(data);
  const auto& message = parser.get();
  HttpResponse response;
  response.status = message.result_int();
  response.reason = std::string(message.reason());
  response.version = message.version();
  for (const auto& field : message) {
    response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  response.body = message.body();
  return response;
}

// Builds the request by hand: a fixed "Host: localhost", the caller's headers as given, and
// Content-Length only for a non-empty body. For example, POST with body "ab" adds "Content-Length:
// 2".
std::expected<HttpResponse, std::string> HttpClient::Do(std::string_view method,
                                                        std::string_view target,
                                                        const HttpHeaders& headers,
                                                        std::string_view body) {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: localhost\r\n");
  for (const auto& [name, value] : headers) request.append(name + ": " + value + "\r\n");
  if (!body.empty()) request.append("Content-Length: " + std::to_string(body.size()) + "\r\n");
  request.append("\r\n").append(body);
  if (auto sent = Send(request); !sent) return std::unexpected(sent.error());
  // The method is matched case-insensitively, so "head" also reads a reply without a body.
  return Read(EqualsIgnoringCase(method, "HEAD"));
}

// Starts with any bytes left over from a previous Read.
std::expected<std::string, std::string> HttpClient::ReadUntilClose() {
  std::string data = std::exchange(pending_, {});
  char chunk[65536];
  for (;;) {
    auto got = ReadSome(chunk, sizeof chunk);
    if (!got) {
      // A reset is treated as the end of the stream by matching strerror's text for ECONNRESET, so
      // data read before the reset is still returned.
      if (got.error().find("Connection reset") != std::string::npos) return data;
      return std::unexpected(got.error());
    }
    if (*got == 0) return data;
    data.append(chunk, *got);
  }
}

// MSG_PEEK looks at the next byte without consuming it, so a later Read still sees any data. A
// poll time-out or error counts as still open.
bool HttpClient::ClosedByPeer(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

std::expected<HttpResponse, std::string> HttpDo(int port, std::string_view method,
                                                std::string_view target, const HttpHeaders& headers,
                                                std::string_view body) {
  // The client is destroyed on return, so each call uses and closes its own connection.
  HttpClient client(port);
  if (!client.ok()) return std::unexpected(client.error());
  return client.Do(method, target, headers, body);
}

}  // namespace testsupport
