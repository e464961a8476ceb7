/*
 * Builds a page's Content-Security-Policy, admitting inline scripts by hash, so it must be given
 * the very bytes that are served.
 */
#include "content_security_policy.h"

#include <QCryptographicHash>

namespace orvane::tools {
namespace {

// 'sha256-...' for each <script> without src, hashed over its text exactly as the browser does.
QByteArray inline_script_hashes(const QByteArray& page) {
  QByteArray hashes;
  qsizetype at = 0;
  while ((at = page.indexOf("<script", at)) >= 0) {
    const qsizetype tag_end = page.indexOf('>', at);
    if (tag_end < 0) break;
    const qsizetype close = page.indexOf("</script", tag_end);
    if (close < 0) break;
    // Lower-cased for the test only, so that SRC= counts as well; the hashed text keeps its case.
    const QByteArray tag = page.mid(at, tag_end - at).toLower();
    if (!tag.contains(" src=")) {
      const QByteArray text = page.mid(tag_end + 1, close - tag_end - 1);
      hashes +=
          " 'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
    }
    // "</script" does not contain "<script", so the next search moves on to a later opening tag.
    at = close;
  }
  return hashes;
}

}  // namespace

QByteArray content_security_policy(const QByteArray& page, std::uint16_t port) {
  const QByteArray port_text = QByteArray::number(port);
  // Each hash brings its own leading space, so a page without inline scripts adds nothing after
  // 'self'.
  return "default-src 'self'; script-src 'self'" + inline_script_hashes(page) +
         "; img-src 'self' blob: data:; media-src 'self' blob: data:"
         "; connect-src 'self' blob: data: ws://127.0.0.1:" +
         port_text + " ws://localhost:" + port_text +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace orvane::tools
