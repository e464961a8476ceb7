#include "view_server.h"

#include "content_security_policy.h"
#include "smoothing_json.h"
#include "tcp_listener.h"
#include "web_files.h"

#include <QFile>
#include <QTcpSocket>
#include <QWebSocket>

#include <QTimer>

#include <algorithm>

namespace orvane::tools {
namespace {

// A request head larger than this is refused; the page's requests are a few hundred bytes.
constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;
constexpr const char* kPosePath = "/pose";
// Set on each HTTP connection: it aborts the exchange unless the connection becomes a page.
constexpr const char* kHttpDeadline = "orvane-http-deadline";
// The kernel's own buffer for a page is bounded too, so a page that does not read is seen soon.
constexpr int kPageSendBufferBytes = 64 * 1024;

struct RequestHead {
  QByteArray method;
  QByteArray target;
  QByteArray host;
  QByteArray origin;
  int host_count = 0;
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
    if (name == "host") {
      request.host = value;
      ++request.host_count;
    }
    if (name == "origin") request.origin = value;
    if (name == "upgrade") request.websocket_upgrade = value.toLower() == "websocket";
  }
  return request;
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
  try {
    listener_ = std::make_unique<TcpListener>(port, kAcceptRetry,
                                              [this](QTcpSocket* socket) { accept(socket); });
  } catch (const std::runtime_error& error) {
    throw ViewError("cannot serve the viewer on 127.0.0.1:" + std::to_string(port) + ": " +
                    error.what());
  }
  QObject::connect(&websockets_, &QWebSocketServer::newConnection, &context_,
                   [this] { open_pose_socket(); });
  QObject::connect(&keepalive_, &QTimer::timeout, &context_, [this] { check_pages(); });
  keepalive_.start(kPingPeriod);
}

std::uint16_t ViewServer::port() const { return listener_->port(); }

ViewServer::~ViewServer() {
  for (const Page& page : pages_) page.socket->abort();
}

void ViewServer::accept(QTcpSocket* socket) {
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QTcpSocket::readyRead, socket,
                   [this, socket] { read_request(socket); });
  auto* deadline = new QTimer(socket);
  deadline->setObjectName(kHttpDeadline);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  deadline->start(kHttpTimeout);
}

void ViewServer::reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& content_type,
                       const QByteArray& body, bool with_body) {
  const QByteArray page = content_type.startsWith("text/html") ? body : QByteArray();
  const QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nContent-Security-Policy: " + content_security_policy(page, port()) +
                          "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  socket->write(head);
  if (with_body) socket->write(body);
  socket->disconnectFromHost();
}

void ViewServer::refuse(QTcpSocket* socket, const QByteArray& status) {
  reply(socket, status, "text/plain; charset=utf-8", status + "\n");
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
  // Which of two Host headers counts differs between a proxy and us: neither.
  if (request.host_count > 1) return refuse(socket, "400 Bad Request");
  // Another site's page in the same browser may reach 127.0.0.1 too: only our own origin.
  const QByteArray own_host = "127.0.0.1:" + QByteArray::number(port());
  const QByteArray own_name = "localhost:" + QByteArray::number(port());
  if (request.host != own_host && request.host != own_name) return refuse(socket, "403 Forbidden");
  if (request.websocket_upgrade) {
    if (request.target != kPosePath) return refuse(socket, "404 Not Found");
    if (!request.origin.isEmpty() && !same_origin(request.origin))
      return refuse(socket, "403 Forbidden");
    socket->disconnect();
    delete socket->findChild<QTimer*>(kHttpDeadline, Qt::FindDirectChildrenOnly);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kPageSendBufferBytes);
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
    // Refused from the frame's header on, before its payload is buffered.
    page->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    page->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    pages_.push_back({page, Clock::now()});
    QObject::connect(page, &QWebSocket::textMessageReceived, page,
                     [this, page](const QString& text) { take_text(page, text); });
    QObject::connect(page, &QWebSocket::pong, page, [this, page] { heard_from(page); });
    QObject::connect(page, &QWebSocket::disconnected, page, [this, page] {
      std::erase_if(pages_, [page](const Page& known) { return known.socket == page; });
      page->deleteLater();
    });
    page->sendTextMessage(QString::fromUtf8(smoothing_message(smoothing_)));
  }
}

void ViewServer::heard_from(QWebSocket* socket) {
  for (Page& page : pages_)
    if (page.socket == socket) page.last_heard = Clock::now();
}

// Browsers answer pings by themselves, so only a page that is gone or stuck stays silent.
void ViewServer::check_pages() {
  std::vector<QWebSocket*> silent;
  for (const Page& page : pages_) {
    if (Clock::now() - page.last_heard > kPageSilence)
      silent.push_back(page.socket);
    else
      page.socket->ping();
  }
  // Aborting removes the page from pages_, so not while going through it.
  for (QWebSocket* socket : silent) socket->abort();
}

void ViewServer::take_text(QWebSocket* page, const QString& text) {
  heard_from(page);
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
  for (const Page& page : pages_) page.socket->sendTextMessage(message);
}

void ViewServer::publish(const QByteArray& pose_message) {
  std::vector<QWebSocket*> behind;
  for (Page& page : pages_) {
    if (page.socket->bytesToWrite() > kMaxQueuedBytes) {
      if (++page.dropped_in_a_row > kMaxDroppedInARow) behind.push_back(page.socket);
      continue;
    }
    page.dropped_in_a_row = 0;
    page.socket->sendBinaryMessage(pose_message);
  }
  for (QWebSocket* socket : behind) socket->abort();
}

}  // namespace orvane::tools
