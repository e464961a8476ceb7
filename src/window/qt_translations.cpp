/*
 * Installs Qt's own Japanese texts for as long as the object lives, if the labels are the
 * replacement table. A failed load is kept as a problem text instead of being thrown, and Qt's
 * texts stay English.
 */
#include "orvane/window/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace orvane::window {

namespace {

// The replacement label table is the Japanese one.
constexpr const char* kQtTranslationsName = "qtbase_ja";

}  // namespace

QtTranslations::QtTranslations(const app::Labels& labels) {
  if (!labels.is_replacement()) return;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(kQtTranslationsName, folder)) {
    problem_ = std::string("Qt's translations ") + kQtTranslationsName + ".qm not found in " +
               folder.toStdString() + "; Qt's own buttons and dialogs stay English";
    return;
  }
  // Qt keeps only the pointer, so the member must own the translator until the destructor has
  // removed it.
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
}

QtTranslations::~QtTranslations() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

}  // namespace orvane::window
