#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane::avatar::test {

// A TCP client on 127.0.0.1 that does exactly what a test tells it, however badly that behaves:
// send part of a request, never read, hold the connection.
class RawTcpClient {
 public:
  // `receive_buffer` (bytes) small, so that a client that does not read is soon seen as such.
  explicit RawTcpClient(int port, int receive_buffer = 0) {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0) throw std::runtime_error("no socket");
    if (receive_buffer > 0)
      ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  ~RawTcpClient() { ::close(descriptor_); }
  RawTcpClient(const RawTcpClient&) = delete;
  RawTcpClient& operator=(const RawTcpClient&) = delete;

  // False once the server has closed the connection.
  bool send(const std::string& bytes) {
    return ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // What arrives until `text` is among it, the server closes, or `timeout` passes.
  std::string receive_until(const std::string& text, std::chrono::milliseconds timeout) {
    std::string received;
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (received.find(text) == std::string::npos) {
      const std::string more = receive_some(give_up);
      if (more.empty()) break;
      received += more;
    }
    return received;
  }

  // Reads and drops what comes until the server closes the connection (true) or `timeout`
  // passes (false).
  bool closed_by_server(std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < give_up)
      if (receive_some(give_up).empty() && closed_) return true;
    return false;
  }

 private:
  // Empty when nothing came in time or the connection ended (then closed_).
  std::string receive_some(std::chrono::steady_clock::time_point give_up) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd wait{descriptor_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[65536];
    const ssize_t got = ::recv(descriptor_, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      closed_ = true;
      return {};
    }
    return std::string(buffer, static_cast<std::size_t>(got));
  }

  int descriptor_ = -1;
  bool closed_ = false;
};

// A WebSocket frame as a client sends it: FIN set, masked (with a zero key, so the payload
// reads as sent), its length as `declared_length` says, which may exceed the payload given.
inline std::string client_frame(std::uint8_t opcode, const std::string& payload,
                                std::uint64_t declared_length) {
  std::string frame(1, static_cast<char>(0x80 | opcode));
  if (declared_length < 126) {
    frame += static_cast<char>(0x80 | declared_length);
  } else if (declared_length < 65536) {
    frame += static_cast<char>(0x80 | 126);
    for (int shift = 8; shift >= 0; shift -= 8)
      frame += static_cast<char>((declared_length >> shift) & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((declared_length >> shift) & 0xff);
  }
  frame += std::string(4, '\0');
  return frame + payload;
}

inline std::string client_text_frame(const std::string& text) {
  return client_frame(0x1, text, text.size());
}

inline std::string upgrade_request(int port) {
  return "GET /pose HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

}  // namespace orvane::avatar::test
