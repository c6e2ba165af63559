/*
 * Turns a "host:port" text into a TCP endpoint and opens a listening socket on it for an asio
 * io_context. ResolveListenAddress splits the text, reads the port as a number or service name,
 * and resolves the host, preferring an IPv4 address; an empty host means all interfaces, tried as
 * a dual-stack IPv6 socket. Listen then creates the socket by hand so it is close-on-exec from
 * creation and can fall back to IPv4, binds and listens, and only then hands the descriptor to an
 * acceptor. All error texts begin with "listen tcp".
 */
#include "pkg/http/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/system/error_code.hpp>

#include "pkg/errors/system_error.h"

namespace http {
namespace {

using boost::asio::ip::tcp;

errors::Error AddressError(std::string_view address, std::string_view why) {
  return errors::Errorf("listen tcp: address {}: {}", address, why);
}

struct HostPort {
  std::string host;
  std::string port;
};

std::expected<HostPort, errors::Error> SplitHostPort(std::string_view address) {
  // The last colon separates the port, so "[::1]:80" splits at the colon after ']'.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos)
    return std::unexpected(AddressError(address, "missing port in address"));
  std::size_t no_open_from = 0;
  std::size_t no_close_from = 0;
  HostPort result;
  if (address.starts_with('[')) {
    const std::size_t end = address.find(']');
    if (end == std::string_view::npos)
      return std::unexpected(AddressError(address, "missing ']' in address"));
    if (end + 1 == address.size())
      return std::unexpected(AddressError(address, "missing port in address"));
    // The ']' must be followed at once by the port colon: "[::1]x:80" is a missing port,
    // "[::1]::80" too many colons.
    if (end + 1 != colon) {
      return std::unexpected(AddressError(address, address[end + 1] == ':'
                                                       ? "too many colons in address"
                                                       : "missing port in address"));
    }
    result.host = std::string(address.substr(1, end - 1));
    // For a bracketed host only the '[' at 0 and the ']' at `end` are allowed; any other bracket
    // after them is rejected below.
    no_open_from = 1;
    no_close_from = end + 1;
  } else {
    result.host = std::string(address.substr(0, colon));
    // An unbracketed host may hold no colon, so a bare IPv6 literal such as "::1:80" is rejected.
    if (result.host.find(':') != std::string::npos) {
      return std::unexpected(AddressError(address, "too many colons in address"));
    }
  }
  if (address.find('[', no_open_from) != std::string_view::npos) {
    return std::unexpected(AddressError(address, "unexpected '[' in address"));
  }
  if (address.find(']', no_close_from) != std::string_view::npos) {
    return std::unexpected(AddressError(address, "unexpected ']' in address"));
  }
  result.port = std::string(address.substr(colon + 1));
  return result;
}

// A decimal port ("" is 0) or a service name from the services database.
std::expected<unsigned short, errors::Error> ParsePort(const std::string& port) {
  // An empty port, as in "host:", is 0, which lets the kernel pick a free port at bind.
  if (port.empty()) return 0;
  std::string_view digits = port;
  bool negative = false;
  // A sign is allowed: "+80" is 80 and "-0" is 0, while any other negative number fails below.
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const bool numeric =
      !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!numeric) {
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    // Anything non-numeric, a bare sign included, is looked up as a tcp service name.
    if (::getservbyname_r(port.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
        found == nullptr) {
      return std::unexpected(errors::Errorf("listen tcp: lookup tcp/{}: unknown port", port));
    }
    // s_port is in network byte order.
    return ntohs(static_cast<unsigned short>(found->s_port));
  }
  unsigned long value = 0;
  for (const char d : digits) {
    value = value * 10 + static_cast<unsigned long>(d - '0');
    // Stopping at the first value over 65535 keeps a long digit string from overflowing `value`.
    if (value > 65535) break;
  }
  if (value > 65535 || (negative && value != 0)) {
    return std::unexpected(AddressError(port, "invalid port"));
  }
  return static_cast<unsigned short>(value);
}

std::expected<boost::asio::ip::address, errors::Error> ResolveHost(const std::string& host) {
  boost::system::error_code ec;
  // A literal IP address is used as it stands, with no name lookup.
  const auto literal = boost::asio::ip::make_address(host, ec);
  if (!ec) return literal;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    const std::string why = rc == EAI_NONAME ? "no such host" : ::gai_strerror(rc);
    return std::unexpected(errors::Errorf("listen tcp: lookup {}: {}", host, why));
  }
  std::optional<boost::asio::ip::address> first;
  std::optional<boost::asio::ip::address> first_v4;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    tcp::endpoint endpoint;
    // Address structures too large for the endpoint are skipped.
    if (entry->ai_addrlen > endpoint.capacity()) continue;
    std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
    endpoint.resize(entry->ai_addrlen);
    if (!first) first = endpoint.address();
    if (!first_v4 && endpoint.address().is_v4()) first_v4 = endpoint.address();
  }
  ::freeaddrinfo(found);
  // An IPv4 result wins even over an IPv6 one listed before it; otherwise the first usable result
  // is taken.
  if (first_v4) return *first_v4;
  if (first) return *first;
  return std::unexpected(errors::Errorf("listen tcp: lookup {}: no such host", host));
}

std::string EndpointText(const tcp::endpoint& endpoint) {
  const auto ip = endpoint.address();
  // IPv6 goes in brackets, as in "[::1]:8080", so the text splits again the same way.
  if (ip.is_v6()) return "[" + ip.to_string() + "]:" + std::to_string(endpoint.port());
  return ip.to_string() + ":" + std::to_string(endpoint.port());
}

// Owns a raw socket until it is handed to the acceptor.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  // After release the destructor no longer closes the descriptor, which the acceptor then owns.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::expected<ListenAddress, errors::Error> ResolveListenAddress(std::string_view address) {
  auto split = SplitHostPort(address);
  if (!split) return std::unexpected(split.error());
  auto port = ParsePort(split->port);
  if (!port) return std::unexpected(port.error());
  ListenAddress result;
  if (split->host.empty()) {
    result.all_interfaces = true;
    // All interfaces starts as the IPv6 wildcard; Listen clears IPV6_V6ONLY so IPv4 clients are
    // accepted too, or falls back to IPv4 when IPv6 is missing.
    result.endpoint = tcp::endpoint(tcp::v6(), *port);
    // The text for all interfaces is only ":" and the port, for example ":8080".
    result.text = ":" + std::to_string(*port);
    return result;
  }
  auto ip = ResolveHost(split->host);
  if (!ip) return std::unexpected(ip.error());
  result.endpoint = tcp::endpoint(*ip, *port);
  result.text = EndpointText(result.endpoint);
  return result;
}

std::expected<tcp::acceptor, errors::Error> Listen(boost::asio::io_context& context,
                                                   const ListenAddress& address) {
  // Errors name the failing call and its errno text after the address text.
  const auto fail = [&](std::string_view call, int error) {
    return std::unexpected(
        errors::Errorf("listen tcp {}: {}: {}", address.text, call, errors::ErrnoText(error)));
  };
  tcp::endpoint endpoint = address.endpoint;
  // Close-on-exec from the start: a scrape may spawn a process on another thread at any time.
  int raw = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only the all-interfaces case retries; an explicit IPv6 address on a host without IPv6 fails.
  if (raw < 0 && address.all_interfaces && errno == EAFNOSUPPORT) {
    // No IPv6 on this host: all interfaces means all IPv4 ones.
    endpoint = tcp::endpoint(tcp::v4(), endpoint.port());
    raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  // errno is read straight after the failed call, before another call can change it.
  if (raw < 0) return fail("socket", errno);
  FdGuard fd(raw);
  // SO_REUSEADDR lets a restarted process bind the port while old connections on it are still in
  // TIME_WAIT.
  const int on = 1;
  const int off = 0;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Clearing IPV6_V6ONLY lets the IPv6 wildcard also take IPv4 connections as mapped addresses; an
  // explicit IPv6 address keeps the system's setting.
  if (address.all_interfaces && endpoint.address().is_v6()) {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (::bind(fd.get(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
    return fail("bind", errno);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return fail("listen", errno);
  tcp::acceptor acceptor(context);
  boost::system::error_code ec;
  // If assign fails, `fd` still owns the descriptor and closes it on return.
  acceptor.assign(endpoint.protocol(), fd.get(), ec);
  if (ec) return std::unexpected(errors::Errorf("listen tcp {}: {}", address.text, ec.message()));
  // From here the acceptor owns the descriptor and closes it.
  fd.release();
  // In asio's non-blocking mode a synchronous accept with no pending connection fails with
  // would_block instead of waiting.
  acceptor.non_blocking(true, ec);
  return acceptor;
}

}  // namespace http
