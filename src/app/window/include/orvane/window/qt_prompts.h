#pragma once

#include "orvane/window/collaborators.h"

class QWidget;

namespace orvane::window {

// Message boxes and choosers as Qt dialogs over the main window.
class QtPrompts : public Prompts {
 public:
  void set_parent(QWidget* parent) { parent_ = parent; }

  void information(const std::string& title, const std::string& text) override;
  void warning(const std::string& title, const std::string& text) override;
  void error(const std::string& title, const std::string& text) override;
  std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                   const std::filesystem::path& start) override;
  std::optional<std::filesystem::path> choose_folder() override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace orvane::window
