/*
 * Gives tests a real loopback port: the constructor binds and, for a stream socket, listens, then
 * stores the port for port().
 */
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::window::test {

// A socket on 127.0.0.1 with a port the system picks; closed with the object.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int type) : socket_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero from the initialisation, which asks the system to pick one; getsockname
    // then reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
      throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    if (type == SOCK_STREAM) ::listen(socket_, 1);
    socklen_t length = sizeof(address);
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(socket_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  int port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

// The temporary closes its socket before the caller gets the number, so the port is unbound but
// not reserved.
inline int free_udp_port() { return LoopbackSocket(SOCK_DGRAM).port(); }

}  // namespace orvane::window::test
