#include "worker_channel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvane::projects {

void send_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("send to the other process failed: ") +
                               std::strerror(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
}

std::vector<std::byte> receive_all(int fd) {
  std::vector<std::byte> bytes;
  std::size_t used = 0;
  while (true) {
    if (bytes.size() - used < 65536) bytes.resize(used + 65536 + used / 2);
    ssize_t got = ::recv(fd, bytes.data() + used, bytes.size() - used, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("receive from the other process failed: ") +
                               std::strerror(errno));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace orvane::projects
