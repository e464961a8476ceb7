/*
 * Gives the widgets a common font and colours and holds the helpers that size and paint them.
 * Widths are counted in characters of the widget's current font, so apply_look() has to run before
 * anything is measured. Images are optional throughout: a file that cannot be loaded becomes an
 * empty value, and buttons and the background frame then do without it.
 */
#include "orvane/window/look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace orvane::window {

QFont text_font() {
  const QStringList families = QFontDatabase::families();
  QString family = kFontFamily;
  if (!families.contains(family)) {
    // Japanese labels need a family that holds its characters.
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    // Only a fallback: the first installed family of the list below replaces it.
    if (!japanese.isEmpty()) family = japanese.front();
    for (const char* preferred : {"Meiryo UI", "Hiragino Sans", "Noto Sans CJK JP"}) {
      if (families.contains(preferred)) {
        family = preferred;
        break;
      }
    }
  }
  QFont font(family);
  font.setPointSize(kFontSize);
  return font;
}

void apply_look(QWidget& widget) {
  widget.setFont(text_font());
  widget.setStyleSheet(QString("QLabel, QAbstractButton, QLineEdit, QComboBox, QSlider, "
                               "QProgressBar, QMenuBar, QMenu, QDialog {"
                               " color: %1; background-color: %2; }"
                               " QPushButton { border: 1px solid #BBBBBB; padding: 3px 8px; }"
                               " QPushButton:checked { background-color: %3; }"
                               " QPushButton:disabled { color: #AAAAAA; }"
                               " QLineEdit { border: 2px groove #CCCCCC; }")
                           .arg(kTextColour, kBackgroundColour, kSelectedToggleColour));
}

std::optional<QPixmap> safe_open_image(const std::filesystem::path& application_path,
                                       const std::filesystem::path& relative) {
  const std::filesystem::path file = application_path / relative;
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined counts as a missing
  // image.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  QPixmap image;
  if (!image.load(QString::fromStdString(file.string()))) return std::nullopt;
  return image;
}

void assign_img_to_button(QAbstractButton& button, const std::optional<QPixmap>& image) {
  if (image) {
    button.setText({});
    button.setIcon(QIcon(*image));
    button.setIconSize(QSize(28, 28));
    // A 28 pixel icon in a 32 pixel square leaves 2 pixels on each side.
    button.setFixedSize(32, 32);
    return;
  }
  button.setIcon({});
  const QFontMetrics metrics(button.font());
  // Without an image the button keeps its text and gets room for four digits across and two lines
  // down.
  button.setFixedSize(character_width(button, 4), metrics.lineSpacing() * 2);
}

int character_width(const QWidget& widget, int characters) {
  // Tk measures widths in the font's "0" digit.
  return QFontMetrics(widget.font()).horizontalAdvance(QLatin1Char('0')) * characters;
}

void process_pending_redraws() {
  // User input stays queued, so a click cannot re-enter the caller while it is still working.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BackgroundFrame::BackgroundFrame(std::optional<QPixmap> background, QWidget* parent)
    : QFrame(parent), background_(std::move(background)) {
  // A click on the background takes the keyboard focus away from an entry field.
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(false);
}

void BackgroundFrame::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.fillRect(rect(), QColor(kBackgroundColour));
  if (!background_) return;
  // A pixmap larger than the frame gets a negative corner and is cropped evenly: 500 pixels in a
  // width of 400 start at -50.
  const QPoint corner((width() - background_->width()) / 2, (height() - background_->height()) / 2);
  painter.drawPixmap(corner, *background_);
}

}  // namespace orvane::window
