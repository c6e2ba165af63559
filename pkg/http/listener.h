// Turning a "host:port" listen address into a listening socket, with the error texts users
// know from Go services ("listen tcp 127.0.0.1:8080: bind: address already in use").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pkg/errors/error.h"

namespace http {

struct ListenAddress {
  boost::asio::ip::tcp::endpoint endpoint;
  bool all_interfaces = false;  // empty host: every IPv4 and IPv6 address
  std::string text;             // how errors name it: "127.0.0.1:8080", ":8080", "[::1]:0"
};

// Splits and resolves "host:port", ":port", "[v6]:port"; a host name resolves to its first
// IPv4 address, else its first address.
std::expected<ListenAddress, errors::Error> ResolveListenAddress(std::string_view address);

// A close-on-exec socket bound to `address` and listening.
std::expected<boost::asio::ip::tcp::acceptor, errors::Error> Listen(
    boost::asio::io_context& context, const ListenAddress& address);

}  // namespace http
