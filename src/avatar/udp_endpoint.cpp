#include "orvane/avatar/udp_endpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace orvane::avatar {
namespace {

sockaddr_in socket_address(const UdpEndpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(endpoint.port));
  if (inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1)
    throw UdpError("\"" + endpoint.address + "\" is not an IPv4 address in dotted form");
  return address;
}

int open_socket(const UdpEndpoint& endpoint) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw UdpError("cannot open a UDP socket for " + to_string(endpoint) + ": " +
                   std::strerror(errno));
  return fd;
}

}  // namespace

UdpEndpoint parse_endpoint(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos)
    throw UdpError("\"" + std::string(text) + "\" is not ADDRESS:PORT");
  UdpEndpoint endpoint{std::string(text.substr(0, colon)), 0};
  const std::string_view port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), endpoint.port);
  if (port.empty() || error != std::errc{} || end != port.data() + port.size() ||
      endpoint.port < 1 || endpoint.port > 65535)
    throw UdpError("\"" + std::string(text) + "\": the port must be a number in 1..65535");
  socket_address(endpoint);  // refuses an address that is not dotted IPv4
  return endpoint;
}

std::string to_string(const UdpEndpoint& endpoint) {
  return endpoint.address + ":" + std::to_string(endpoint.port);
}

UdpSocket::UdpSocket(int socket, UdpEndpoint endpoint)
    : socket_(socket), endpoint_(std::move(endpoint)) {}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), endpoint_(std::move(other.endpoint_)) {}

UdpSocket::~UdpSocket() {
  if (socket_ >= 0) ::close(socket_);
}

UdpSocket UdpSocket::listen_on(const UdpEndpoint& endpoint) {
  const sockaddr_in address = socket_address(endpoint);
  UdpSocket socket(open_socket(endpoint), endpoint);
  if (::bind(socket.socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    if (error == EADDRINUSE)
      throw UdpError("cannot listen on " + to_string(endpoint) +
                     ": the port is already in use by another program");
    throw UdpError("cannot listen on " + to_string(endpoint) + ": " + std::strerror(error));
  }
  // Port 0 lets the system pick one; report the one it picked.
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (::getsockname(socket.socket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    socket.endpoint_.port = ntohs(bound.sin_port);
  return socket;
}

UdpSocket UdpSocket::send_to(const UdpEndpoint& endpoint) {
  const sockaddr_in address = socket_address(endpoint);
  UdpSocket socket(open_socket(endpoint), endpoint);
  // A connected socket: each send goes to the target without naming it again.
  if (::connect(socket.socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    throw UdpError("cannot send to " + to_string(endpoint) + ": " + std::strerror(errno));
  return socket;
}

WaitResult UdpSocket::wait_readable(std::chrono::milliseconds timeout) const {
  pollfd fd{socket_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(0, timeout.count())));
  if (ready > 0) return WaitResult::ready;
  if (ready < 0 && errno == EINTR) return WaitResult::interrupted;
  return WaitResult::timed_out;
}

std::optional<std::span<const std::byte>> UdpSocket::receive(std::span<std::byte> buffer) const {
  const ssize_t size = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (size < 0) return std::nullopt;
  return buffer.first(static_cast<std::size_t>(size));
}

void UdpSocket::send(std::span<const std::byte> datagram) const {
  const ssize_t sent = ::send(socket_, datagram.data(), datagram.size(), 0);
  // Nobody listening on a loopback port makes the next send report ECONNREFUSED; a receiver
  // may start later, so that is not an error.
  if (sent < 0 && errno == ECONNREFUSED) return;
  if (sent < 0)
    throw UdpError("sending " + std::to_string(datagram.size()) + " bytes to " +
                   to_string(endpoint_) + " failed: " + std::strerror(errno));
  if (static_cast<std::size_t>(sent) != datagram.size())
    throw UdpError("sending to " + to_string(endpoint_) + " was cut short");
}

}  // namespace orvane::avatar
