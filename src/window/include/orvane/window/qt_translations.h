#pragma once

#include "orvane/app/labels.h"

#include <QTranslator>

#include <memory>
#include <string>

namespace orvane::window {

// Qt's own texts (the standard buttons of message boxes, the file dialogs) in the language of the
// label table: Qt's Japanese translations while label_japanese.json is in use, installed for as
// long as this object lives.
class QtTranslations {
 public:
  explicit QtTranslations(const app::Labels& labels);
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // Empty when none were needed or they are installed, else what is missing.
  const std::string& problem() const { return problem_; }

 private:
  std::unique_ptr<QTranslator> translator_;
  std::string problem_;
};

}  // namespace orvane::window
