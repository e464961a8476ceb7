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
class AvatarViewerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Shows a page in the user's browser; QDesktopServices in the application.
using PageOpener = std::function<void(const QUrl& page)>;

struct AvatarViewerSettings {
  std::filesystem::path program;    // orvane-avatar
  std::uint16_t view_port = 39541;  // the page's port; 0 takes a free one
  std::chrono::milliseconds start_time_limit{10000};
  PageOpener open_page;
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

  // Starts the viewer on the motion target unless it runs there already, then opens its page.
  // Throws AvatarViewerError when the target is not on this machine's loopback or the viewer
  // does not start; nothing is left running then.
  void open(const std::string& address, int port);

  // A running viewer moves to the new target; its open page reconnects by itself. Throws like
  // open, the viewer stopped.
  void follow_target(const std::string& address, int port);

  void stop();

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
