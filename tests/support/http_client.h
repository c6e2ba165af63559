// A small blocking HTTP/1.1 client for tests: requests on one kept-alive connection, raw bytes
// for malformed input, and every read bounded by a time-out so a broken server fails a test
// instead of hanging it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpResponse {
  unsigned status = 0;
  std::string reason;
  unsigned version = 11;                                     // 10 or 11
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // chunked bodies decoded

  // The first value of header `name` (case-insensitive), absent when there is none.
  std::optional<std::string> Header(std::string_view name) const;
  bool Chunked() const;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  // Connects to host:port; ok() tells whether that worked and error() why not.
  explicit HttpClient(int port, std::string host = "127.0.0.1",
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~HttpClient();
  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&&) = delete;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  // Sends one request (HTTP/1.1, Host set, Content-Length when there is a body) and reads its
  // response.
  std::expected<HttpResponse, std::string> Do(std::string_view method, std::string_view target,
                                              const HttpHeaders& headers = {},
                                              std::string_view body = {});
  // Raw bytes, exactly as given.
  std::expected<void, std::string> Send(std::string_view bytes);
  // Reads one response; `head` for the reply to a HEAD request (no body follows).
  std::expected<HttpResponse, std::string> Read(bool head = false);
  // Everything the server sends until it closes the connection.
  std::expected<std::string, std::string> ReadUntilClose();
  // True when the server closed the connection (end of stream or reset) within `timeout`;
  // false when it stays open, or sends data.
  bool ClosedByPeer(std::chrono::milliseconds timeout);
  void Close();

 private:
  // Reads what is there within the time-out; 0 bytes means end of stream.
  std::expected<std::size_t, std::string> ReadSome(char* data, std::size_t size);

  int fd_ = -1;
  std::string error_;
  std::chrono::milliseconds timeout_;
  std::string pending_;  // bytes read past the previous response
};

// GET (or `method`) on a fresh connection to 127.0.0.1:port.
std::expected<HttpResponse, std::string> HttpDo(int port, std::string_view method,
                                                std::string_view target,
                                                const HttpHeaders& headers = {},
                                                std::string_view body = {});

}  // namespace testsupport
