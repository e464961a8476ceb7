#pragma once

#include "orvane/app/labels.h"
#include "orvane/app/shell_ui.h"
#include "orvane/window/collaborators.h"

class QWidget;

namespace orvane::window {

// Message boxes and choosers as Qt dialogs over the main window.
class QtPrompts : public Prompts {
 public:
  // The labels name the choosers' filters.
  explicit QtPrompts(app::Labels& labels) : labels_(labels) {}
  void set_parent(QWidget* parent) { parent_ = parent; }

  void information(const std::string& title, const std::string& text) override;
  void warning(const std::string& title, const std::string& text) override;
  void error(const std::string& title, const std::string& text) override;
  bool question(const std::string& title, const std::string& text) override;
  std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                   const std::filesystem::path& start) override;
  std::optional<std::filesystem::path> choose_folder(const std::filesystem::path& start) override;

 private:
  app::Labels& labels_;
  QWidget* parent_ = nullptr;
};

// The start-up's boxes, shown before the main window is built.
class MessageBoxShellUi : public app::ShellUi {
 public:
  void hide_main_window() override {}
  void show_error(const std::string& title, const std::string& text) override;
  void show_warning(const std::string& title, const std::string& text) override;
  void destroy_main_window() override {}
};

}  // namespace orvane::window
