// orvane-osc-dump [PORT] [--bind ADDRESS]: prints every OSC message that arrives on a UDP port,
// so users can see that the motion stream reaches their machine.
#include "message_summary.h"
#include "orvane/diagnostics/version.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Options {
  int port = 39540;
  std::string bind_address = "127.0.0.1";
};

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr, "orvane-osc-dump: %s\nusage: orvane-osc-dump [PORT] [--bind ADDRESS]\n",
               message.c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bind") {
      if (++i == argc) usage_error("--bind needs an address");
      options.bind_address = argv[i];
    } else if (arg == "-h" || arg == "--help") {
      std::printf("usage: orvane-osc-dump [PORT] [--bind ADDRESS]\n");
      std::exit(0);
    } else {
      char* end = nullptr;
      const long port = std::strtol(arg.c_str(), &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) usage_error("bad port: " + arg);
      options.port = static_cast<int>(port);
    }
  }
  return options;
}

int open_socket(const Options& options) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  if (inet_pton(AF_INET, options.bind_address.c_str(), &address.sin_addr) != 1)
    usage_error("not an IPv4 address: " + options.bind_address);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "orvane-osc-dump: cannot listen on %s:%d: %s\n",
                 options.bind_address.c_str(), options.port, std::strerror(errno));
    std::exit(1);
  }
  return fd;
}

void print_rates(std::map<std::string, int>& counts, double seconds) {
  if (counts.empty()) return;
  std::string line = "rate:";
  for (const auto& [address, count] : counts) {
    char part[64];
    std::snprintf(part, sizeof(part), " %s %.1f/s", address.c_str(), count / seconds);
    line += part;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  counts.clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::diagnostics::print_version_if_asked("orvane-osc-dump", argc, argv)) return 0;
  const Options options = parse_options(argc, argv);
  const int fd = open_socket(options);
  std::printf("listening on %s:%d\n", options.bind_address.c_str(), options.port);
  std::fflush(stdout);

  using Clock = std::chrono::steady_clock;
  std::map<std::string, int> counts;
  auto period_start = Clock::now();
  std::vector<std::byte> buffer(65536);
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 100) > 0) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n >= 0) {
        for (const auto& summary :
             orvane::tools::summarise_datagram(std::span(buffer.data(), static_cast<size_t>(n)))) {
          std::printf("%s\n", summary.text.c_str());
          if (summary.valid) ++counts[summary.address];
        }
        std::fflush(stdout);
      }
    }
    const std::chrono::duration<double> elapsed = Clock::now() - period_start;
    if (elapsed.count() >= 1.0) {
      print_rates(counts, elapsed.count());
      period_start = Clock::now();
    }
  }
}
