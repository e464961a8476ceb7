// Qt's own buttons speak the language of the label table.

#include "orvane/window/qt_translations.h"
#include "orvane/app/labels.h"
#include "window_fixture.h"

#include <QMessageBox>
#include <QPushButton>

namespace orvane::window::test {
namespace {

// One row of the table: whether the Japanese label file is put in place, and the button texts then
// expected, with "&" marking the shortcut letter.
struct TranslationCase {
  const char* name;
  bool japanese_table;
  QString yes, cancel;
};

class QtTranslationsTest : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(QtTranslationsTest, StandardButtonsFollowTheLabelTable) {
  TempFolder folder;
  app::Log log;
  log.set_up(folder.path());
  // The English row skips the copy, so its labels load from a folder without label_japanese.json.
  if (GetParam().japanese_table)
    fs::copy_file(LABEL_JAPANESE_JSON, folder.path() / "label_japanese.json");
  const app::Labels labels = app::Labels::load(folder.path(), log);
  {
    // The inner block sets how long the translations live. The box in it is declared later and so
    // is destroyed first, and the check after the block runs with the translations gone.
    const QtTranslations translations(labels);
    EXPECT_EQ(translations.problem(), "");
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), GetParam().yes);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), GetParam().cancel);
  }
  // Gone with the object: later boxes are English again.
  QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Yes");
}

// The row's name becomes the test's suffix, as in "Tables/...Japanese", so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, QtTranslationsTest,
                         ::testing::Values(TranslationCase{"English", false, "&Yes", "Cancel"},
                                           TranslationCase{"Japanese", true, "はい(&Y)",
                                                           "キャンセル"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::window::test
