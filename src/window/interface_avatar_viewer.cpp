// The Avatar Viewer menu action and the viewer following the motion target.

#include "orvane/window/interface.h"

namespace orvane::window {

void Interface::open_avatar_viewer() {
  try {
    avatar_viewer_.open(shell_.ip_address, shell_.port);
  } catch (const AvatarViewerError& error) {
    prompts_.error(shell_.labels.get("Avatar Viewer"),
                   with_detail("Avatar Viewer Failed", error.what()));
  }
}

void Interface::move_avatar_viewer() {
  try {
    avatar_viewer_.follow_target(shell_.ip_address, shell_.port);
  } catch (const AvatarViewerError& error) {
    prompts_.error(shell_.labels.get("Avatar Viewer"),
                   with_detail("Avatar Viewer Failed", error.what()));
  }
}

}  // namespace orvane::window
