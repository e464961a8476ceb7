#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::avatar {

// An IPv4 address in dotted form and a UDP port.
struct UdpEndpoint {
  std::string address;
  int port = 0;
};

// An endpoint text that is not "ADDRESS:PORT", or a socket that cannot be opened, bound or
// written; the message names the endpoint and the reason.
class UdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses "127.0.0.1:39540"; throws UdpError naming the text and what is wrong with it.
UdpEndpoint parse_endpoint(std::string_view text);
std::string to_string(const UdpEndpoint& endpoint);

enum class WaitResult : std::uint8_t { ready, timed_out, interrupted };

// One UDP socket, either bound to a local endpoint to receive or aimed at a remote one to send.
class UdpSocket {
 public:
  // Throws UdpError, saying so plainly when the port is already in use. Port 0 takes a free
  // port, which endpoint() then tells.
  static UdpSocket listen_on(const UdpEndpoint& endpoint);
  static UdpSocket send_to(const UdpEndpoint& endpoint);

  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&&) = delete;
  UdpSocket(const UdpSocket&) = delete;
  ~UdpSocket();

  const UdpEndpoint& endpoint() const { return endpoint_; }

  // Waits until a datagram can be read; a signal ends the wait early.
  WaitResult wait_readable(std::chrono::milliseconds timeout) const;
  // Reads one waiting datagram into `buffer`; nothing when none waits.
  std::optional<std::span<const std::byte>> receive(std::span<std::byte> buffer) const;
  // Sends one datagram; throws UdpError naming the target when it does not go out whole.
  void send(std::span<const std::byte> datagram) const;

 private:
  UdpSocket(int socket, UdpEndpoint endpoint);
  int socket_ = -1;
  UdpEndpoint endpoint_;
};

}  // namespace orvane::avatar
