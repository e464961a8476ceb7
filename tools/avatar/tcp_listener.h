#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QTcpSocket;

namespace orvane::tools {

// A TCP listening socket on 127.0.0.1 that hands each accepted connection over as a
// QTcpSocket. Unlike QTcpServer (Qt 6.4), it stops trying for `retry` when accepting fails for
// want of descriptors or memory, instead of being woken for the same waiting connection again
// and again at full speed.
class TcpListener {
 public:
  using Handler = std::function<void(QTcpSocket*)>;

  // Port 0 takes a free port. Throws std::runtime_error saying which step failed and why.
  TcpListener(std::uint16_t port, std::chrono::milliseconds retry, Handler on_connection);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t port() const { return port_; }
  // The object the accepted sockets and timers belong to.
  QObject* context() { return &context_; }

 private:
  void accept_waiting();

  int descriptor_ = -1;
  std::uint16_t port_ = 0;
  std::chrono::milliseconds retry_;
  Handler on_connection_;
  QObject context_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer retry_timer_;
};

}  // namespace orvane::tools
