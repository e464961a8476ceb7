#pragma once

#include <string>

namespace orvane::app {

// What the start-up and closing need from the window; the main window implements it.
class ShellUi {
 public:
  virtual ~ShellUi() = default;
  virtual void hide_main_window() = 0;
  virtual void show_error(const std::string& title, const std::string& text) = 0;
  virtual void show_warning(const std::string& title, const std::string& text) = 0;
  // Destroys the main window with its dialogs and timers; the event loop ends.
  virtual void destroy_main_window() = 0;
};

}  // namespace orvane::app
