#pragma once

#include <QByteArray>

#include <cstdint>

namespace orvane::tools {

// The Content-Security-Policy sent with each reply: everything from the page's own origin,
// blob: and data: for what the page makes from a dropped file (textures, sounds), the
// WebSocket to this server, nothing in frames of another page. `page` is the HTML being
// served (empty for other files): its inline scripts (the import map) are allowed by their
// SHA-256 hash, so the page keeps working whatever they say, and no other inline script runs.
QByteArray content_security_policy(const QByteArray& page, std::uint16_t port);

}  // namespace orvane::tools
