#pragma once

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QProcess;

namespace orvane::window {

// Why the viewer did not start: a target it cannot listen on, or orvane-avatar's own message.
// what() is the whole English message; reason() is the label key of its kind and detail() what
// it concerns (an address, a program and its message), for a box in the window's language.
class AvatarViewerError : public std::runtime_error {
 public:
  AvatarViewerError(std::string reason, std::string detail, const std::string& message)
      : std::runtime_error(message), reason_(std::move(reason)), detail_(std::move(detail)) {}
  const std::string& reason() const { return reason_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string reason_;
  std::string detail_;
};

// Told why the browser did not show the page, on the window's thread, possibly after the opener
// returned.
using BrowserFailure = std::function<void(const std::string& reason)>;

// Shows a page in the user's browser.
using PageOpener = std::function<void(const QUrl& page, const BrowserFailure& failed)>;

// Runs `program` with the page's address, as xdg-open is run. A program that cannot start, or
// that ends with a failure (a browser refusing to run as root), is reported with its last error
// output; one that stays running (the browser itself) is left to run.
PageOpener browser_program(const QString& program);

struct AvatarViewerSettings {
  std::filesystem::path program;    // orvane-avatar
  std::uint16_t view_port = 39541;  // the page's port; 0 takes a free one
  std::chrono::milliseconds start_time_limit{10000};
  PageOpener open_page;
  // The page's language ("ja", "en"), passed as ?lang= so that it follows the window's.
  QString page_language;
};

// orvane-avatar beside the window's executable, the default page port, the user's browser.
AvatarViewerSettings installed_avatar_viewer(const std::filesystem::path& application_folder);

// Runs orvane-avatar as a child process that receives the motion stream where the window sends
// it and serves the viewer page, and opens that page. The child ends with this object.
class AvatarViewerLauncher {
 public:
  explicit AvatarViewerLauncher(AvatarViewerSettings settings);
  ~AvatarViewerLauncher();
  AvatarViewerLauncher(const AvatarViewerLauncher&) = delete;
  AvatarViewerLauncher& operator=(const AvatarViewerLauncher&) = delete;

  // Starts the viewer on the motion target unless it runs there already, then opens its page;
  // `browser_failed` hears of a browser that does not show it. Throws AvatarViewerError when the
  // target is not on this machine's loopback or the viewer does not start; nothing is left
  // running then.
  void open(const std::string& address, int port, const BrowserFailure& browser_failed);

  // A running viewer moves to the new target; its open page reconnects by itself. Throws like
  // open, the viewer stopped.
  void follow_target(const std::string& address, int port);

  void stop();

  // The page's address while the viewer runs, with its language; empty otherwise.
  const QUrl& page() const { return page_; }

  // The child's process id while it runs.
  std::optional<std::int64_t> process_id() const;

  AvatarViewerSettings& settings() { return settings_; }

 private:
  void start(const std::string& target);

  AvatarViewerSettings settings_;
  std::unique_ptr<QProcess> process_;
  std::string target_;  // ADDRESS:PORT the child listens on
  QUrl page_;
};

}  // namespace orvane::window
