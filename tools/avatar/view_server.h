#pragma once

#include "orvane/avatar/solver.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

class QTcpSocket;
class QWebSocket;

namespace orvane::tools {

// The viewer cannot start: its port is taken or its web folder is missing; the message says which.
class ViewError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Serves the viewer page on 127.0.0.1: GET of the files of the web folder over HTTP, and on
// the same port the WebSocket "/pose" that carries each solved frame to the page and takes the
// page's smoothing settings back. Lives in the thread running the Qt event loop.
class ViewServer {
 public:
  using SmoothingHandler = std::function<void(const avatar::SmoothingOptions&)>;

  // Port 0 takes a free port, which port() then tells. Throws ViewError.
  ViewServer(std::filesystem::path web_root, std::uint16_t port, avatar::SmoothingOptions smoothing,
             SmoothingHandler on_smoothing);
  ~ViewServer();
  ViewServer(const ViewServer&) = delete;
  ViewServer& operator=(const ViewServer&) = delete;

  std::uint16_t port() const { return tcp_.serverPort(); }
  // Sends one frame to every page connected.
  void publish(const QByteArray& pose_message);
  // For events from other threads.
  QObject* context() { return &tcp_; }

 private:
  void accept();
  void read_request(QTcpSocket* socket);
  void serve_file(QTcpSocket* socket, const QByteArray& method, const QByteArray& target);
  void open_pose_socket();
  void take_text(QWebSocket* socket, const QString& text);
  void broadcast_smoothing();
  bool same_origin(const QByteArray& origin) const;

  std::filesystem::path web_root_;
  avatar::SmoothingOptions smoothing_;
  SmoothingHandler on_smoothing_;
  QTcpServer tcp_;
  QWebSocketServer websockets_;
  std::vector<QWebSocket*> pages_;
};

}  // namespace orvane::tools
