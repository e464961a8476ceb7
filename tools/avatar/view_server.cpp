#include "view_server.h"

#include "smoothing_json.h"
#include "web_files.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace orvane::tools {
namespace {

// A request head larger than this is refused; the page's requests are a few hundred bytes.
constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;
constexpr const char* kPosePath = "/pose";

struct RequestHead {
  QByteArray method;
  QByteArray target;
  QByteArray host;
  QByteArray origin;
  bool websocket_upgrade = false;
};

RequestHead parse_head(const QByteArray& head) {
  RequestHead request;
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
  request.method = words.value(0);
  request.target = words.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "host") request.host = value;
    if (name == "origin") request.origin = value;
    if (name == "upgrade") request.websocket_upgrade = value.toLower() == "websocket";
  }
  return request;
}

void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& content_type,
           const QByteArray& body, bool with_body = true) {
  QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  socket->write(head);
  if (with_body) socket->write(body);
  socket->disconnectFromHost();
}

void refuse(QTcpSocket* socket, const QByteArray& status) {
  reply(socket, status, "text/plain; charset=utf-8", status + "\n");
}

}  // namespace

ViewServer::ViewServer(std::filesystem::path web_root, std::uint16_t port,
                       avatar::SmoothingOptions smoothing, SmoothingHandler on_smoothing)
    : web_root_(std::move(web_root)),
      smoothing_(smoothing),
      on_smoothing_(std::move(on_smoothing)),
      websockets_(QStringLiteral("orvane-avatar"), QWebSocketServer::NonSecureMode) {
  if (!std::filesystem::is_regular_file(web_root_ / "index.html"))
    throw ViewError("cannot serve the viewer: " + (web_root_ / "index.html").string() +
                    " is missing");
  if (!tcp_.listen(QHostAddress::LocalHost, port))
    throw ViewError("cannot serve the viewer on 127.0.0.1:" + std::to_string(port) + ": " +
                    tcp_.errorString().toStdString());
  QObject::connect(&tcp_, &QTcpServer::newConnection, &tcp_, [this] { accept(); });
  QObject::connect(&websockets_, &QWebSocketServer::newConnection, &tcp_,
                   [this] { open_pose_socket(); });
}

ViewServer::~ViewServer() {
  for (QWebSocket* page : pages_) page->abort();
}

void ViewServer::accept() {
  while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                     [this, socket] { read_request(socket); });
  }
}

// Only peeks until the head is complete, so a WebSocket upgrade is handed over unread.
void ViewServer::read_request(QTcpSocket* socket) {
  const QByteArray head = socket->peek(kMaxRequestHeadBytes);
  const qsizetype head_end = head.indexOf("\r\n\r\n");
  if (head_end < 0) {
    if (head.size() >= kMaxRequestHeadBytes) {
      socket->disconnect();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      refuse(socket, "431 Request Header Fields Too Large");
    }
    return;
  }
  const RequestHead request = parse_head(head.left(head_end));
  socket->disconnect();
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // Another site's page in the same browser may reach 127.0.0.1 too: only our own origin.
  const QByteArray own_host = "127.0.0.1:" + QByteArray::number(port());
  const QByteArray own_name = "localhost:" + QByteArray::number(port());
  if (request.host != own_host && request.host != own_name) return refuse(socket, "403 Forbidden");
  if (request.websocket_upgrade) {
    if (request.target != kPosePath) return refuse(socket, "404 Not Found");
    if (!request.origin.isEmpty() && !same_origin(request.origin))
      return refuse(socket, "403 Forbidden");
    socket->disconnect();
    websockets_.handleConnection(socket);
    return;
  }
  socket->read(head_end + 4);
  serve_file(socket, request.method, request.target);
}

bool ViewServer::same_origin(const QByteArray& origin) const {
  const QByteArray port_text = QByteArray::number(port());
  return origin == "http://127.0.0.1:" + port_text || origin == "http://localhost:" + port_text;
}

void ViewServer::serve_file(QTcpSocket* socket, const QByteArray& method,
                            const QByteArray& target) {
  if (method != "GET" && method != "HEAD") return refuse(socket, "405 Method Not Allowed");
  const std::optional<WebFile> file =
      resolve_web_file(web_root_, std::string_view(target.constData(), target.size()));
  if (!file) return refuse(socket, "404 Not Found");
  QFile content(QString::fromStdString(file->path.string()));
  if (!content.open(QIODevice::ReadOnly)) return refuse(socket, "404 Not Found");
  reply(socket, "200 OK", QByteArray::fromStdString(file->content_type), content.readAll(),
        method == "GET");
}

void ViewServer::open_pose_socket() {
  while (QWebSocket* page = websockets_.nextPendingConnection()) {
    pages_.push_back(page);
    QObject::connect(page, &QWebSocket::textMessageReceived, page,
                     [this, page](const QString& text) { take_text(page, text); });
    QObject::connect(page, &QWebSocket::disconnected, page, [this, page] {
      pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
      page->deleteLater();
    });
    page->sendTextMessage(QString::fromUtf8(smoothing_message(smoothing_)));
  }
}

void ViewServer::take_text(QWebSocket* page, const QString& text) {
  try {
    smoothing_ = parse_smoothing_message(text);
  } catch (const SettingsMessageError& error) {
    page->sendTextMessage(QString::fromUtf8(error_message(error.what())));
    return;
  }
  on_smoothing_(smoothing_);
  broadcast_smoothing();
}

void ViewServer::broadcast_smoothing() {
  const QString message = QString::fromUtf8(smoothing_message(smoothing_));
  for (QWebSocket* page : pages_) page->sendTextMessage(message);
}

void ViewServer::publish(const QByteArray& pose_message) {
  for (QWebSocket* page : pages_) page->sendBinaryMessage(pose_message);
}

}  // namespace orvane::tools
