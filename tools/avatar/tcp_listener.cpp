#include "tcp_listener.h"

#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvane::tools {
namespace {

constexpr int kBacklog = 50;

std::runtime_error listen_error(const char* step) {
  return std::runtime_error(std::string(step) + ": " + std::strerror(errno));
}

}  // namespace

TcpListener::TcpListener(std::uint16_t port, std::chrono::milliseconds retry, Handler on_connection)
    : retry_(retry), on_connection_(std::move(on_connection)) {
  descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) throw listen_error("socket");
  const int reuse = 1;
  ::setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  const char* failed = nullptr;
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    failed = "bind";
  else if (::listen(descriptor_, kBacklog) != 0)
    failed = "listen";
  else if (::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    failed = "getsockname";
  if (failed) {
    const auto error = listen_error(failed);
    ::close(descriptor_);
    throw error;
  }
  port_ = ntohs(address.sin_port);
  notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_,
                   [this] { accept_waiting(); });
  retry_timer_.setSingleShot(true);
  QObject::connect(&retry_timer_, &QTimer::timeout, &context_, [this] {
    notifier_->setEnabled(true);
    accept_waiting();
  });
}

TcpListener::~TcpListener() {
  notifier_.reset();
  ::close(descriptor_);
}

void TcpListener::accept_waiting() {
  for (;;) {
    const int connection = ::accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection >= 0) {
      auto* socket = new QTcpSocket(&context_);
      if (!socket->setSocketDescriptor(connection)) {
        ::close(connection);
        delete socket;
        continue;
      }
      on_connection_(socket);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors or memory: the connection stays waiting in the backlog until some
    // are freed (the HTTP deadline frees them), without being woken for it meanwhile.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      notifier_->setEnabled(false);
      retry_timer_.start(retry_);
    }
    return;  // EAGAIN: none left waiting
  }
}

}  // namespace orvane::tools
