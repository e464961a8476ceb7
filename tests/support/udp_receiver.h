#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvane::test {

// A UDP socket on 127.0.0.1 with a port the system picks; tests point senders at it.
class UdpReceiver {
 public:
  UdpReceiver() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("cannot open a UDP socket");
    // A roomy buffer so bursts from several sending threads are not dropped by the kernel.
    int size = 8 << 20;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
      throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    socklen_t length = sizeof(address);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~UdpReceiver() { ::close(socket_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  int port() const { return port_; }

  // The next datagram, or nothing when none arrives within `timeout_ms`.
  std::optional<std::vector<std::byte>> receive(int timeout_ms = 1000) const {
    pollfd fd{socket_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return std::nullopt;
    std::vector<std::byte> datagram(65536);
    const ssize_t n = ::recv(socket_, datagram.data(), datagram.size(), 0);
    if (n < 0) return std::nullopt;
    datagram.resize(static_cast<std::size_t>(n));
    return datagram;
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace orvane::test
