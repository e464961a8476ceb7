// The Avatar Viewer menu action, the viewer following the motion target, and the page's address
// shown under the status line.

#include "orvane/window/interface.h"
#include "orvane/window/viewer_address_line.h"

#include <QPointer>

namespace orvane::window {

void Interface::open_avatar_viewer() {
  // A browser may report its failure after the window is gone.
  const QPointer<Interface> window(this);
  try {
    avatar_viewer_.open(shell_.ip_address, shell_.port, [window](const std::string& reason) {
      if (window) window->report_browser_failure(reason);
    });
  } catch (const AvatarViewerError& error) {
    report_avatar_viewer_failure(error);
    return;
  }
  show_viewer_address(avatar_viewer_.page());
  shell_.log_message("Avatar viewer: serving " + avatar_viewer_.page().toString().toStdString() +
                     " for the motion target " + shell_.ip_address + ":" +
                     std::to_string(shell_.port));
}

void Interface::move_avatar_viewer() {
  if (avatar_viewer_.page().isEmpty()) return;
  try {
    avatar_viewer_.follow_target(shell_.ip_address, shell_.port);
  } catch (const AvatarViewerError& error) {
    report_avatar_viewer_failure(error);
    return;
  }
  show_viewer_address(avatar_viewer_.page());
  shell_.log_message("Avatar viewer: follows the motion target " + shell_.ip_address + ":" +
                     std::to_string(shell_.port));
}

void Interface::stop_avatar_viewer() {
  if (avatar_viewer_.page().isEmpty()) return;
  avatar_viewer_.stop();
  show_viewer_address({});
  shell_.log_message("Avatar viewer: stopped");
}

void Interface::report_avatar_viewer_failure(const AvatarViewerError& error) {
  show_viewer_address({});
  shell_.log_message(std::string("Avatar viewer: failed: ") + error.what());
  prompts_.error(shell_.labels.get("Avatar Viewer"),
                 with_detail("Avatar Viewer Failed",
                             shell_.labels.get(error.reason()) + "\n" + error.detail()));
}

void Interface::show_viewer_address(const QUrl& page) {
  viewer_address_line_->show_address(page);
  fit_status_bar();
}

// The viewer runs; only the page did not open, so its address is what the user needs.
void Interface::report_browser_failure(const std::string& reason) {
  const std::string page = avatar_viewer_.page().toString().toStdString();
  shell_.log_message("Avatar viewer: the browser did not open " + page + ": " + reason);
  prompts_.warning(shell_.labels.get("Avatar Viewer"),
                   shell_.labels.get("Browser Failed Message") + "\n" + page + "\n\n" + reason);
}

}  // namespace orvane::window
