#pragma once

#include "orvane/avatar/solver.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QWebSocketServer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace orvane::tools {

class TcpListener;

// The viewer cannot start: its port is taken or its web folder is missing; the message says which.
class ViewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Serves the viewer page on 127.0.0.1: GET of the files of the web folder over HTTP, and on
// the same port the WebSocket "/pose" that carries each solved frame to the page and takes the
// page's smoothing settings back. Lives in the thread running the Qt event loop.
//
// Bounded against clients that misbehave: an HTTP exchange has kHttpTimeout to send its head
// and read the reply; a page is pinged and closed after kPageSilence without a word; a page
// that does not read has its frames dropped while kMaxQueuedBytes wait for it and is closed
// after kMaxDroppedInARow; a message from a page is refused beyond kMaxIncomingMessageBytes;
// when accepting fails (no descriptor left) the server waits kAcceptRetry before trying again
// (TcpListener).
class ViewServer {
 public:
  static constexpr std::chrono::seconds kHttpTimeout{10};
  static constexpr std::chrono::seconds kPingPeriod{5};
  static constexpr std::chrono::seconds kPageSilence{15};
  static constexpr qint64 kMaxQueuedBytes = 64 * 1024;  // about 65 pose messages
  static constexpr int kMaxDroppedInARow = 150;         // 5 s of frames at 30 per second
  static constexpr quint64 kMaxIncomingMessageBytes = 4096;
  static constexpr std::chrono::seconds kAcceptRetry{1};

  using SmoothingHandler = std::function<void(const avatar::SmoothingOptions&)>;

  // Port 0 takes a free port, which port() then tells. Throws ViewError.
  ViewServer(std::filesystem::path web_root, std::uint16_t port, avatar::SmoothingOptions smoothing,
             SmoothingHandler on_smoothing);
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  std::uint16_t port() const;
  // Sends one frame to every page connected that keeps up.
  void publish(const QByteArray& pose_message);
  // For events from other threads.
  QObject* context() { return &context_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Page {
    QWebSocket* socket;
    Clock::time_point last_heard;
    int dropped_in_a_row = 0;
  };

  void accept(QTcpSocket* socket);
  void read_request(QTcpSocket* socket);
  void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& content_type,
             const QByteArray& body, bool with_body = true);
  void refuse(QTcpSocket* socket, const QByteArray& status);
  void serve_file(QTcpSocket* socket, const QByteArray& method, const QByteArray& target);
  void open_pose_socket();
  void take_text(QWebSocket* socket, const QString& text);
  void heard_from(QWebSocket* socket);
  void check_pages();
  void broadcast_smoothing();
  bool same_origin(const QByteArray& origin) const;

  std::filesystem::path web_root_;
  avatar::SmoothingOptions smoothing_;
  SmoothingHandler on_smoothing_;
  QObject context_;
  // Before the WebSocket server, so that the pages, which use sockets the listener made, go
  // first.
  std::unique_ptr<TcpListener> listener_;
  QWebSocketServer websockets_;
  QTimer keepalive_;
  std::vector<Page> pages_;
};

}  // namespace orvane::tools
