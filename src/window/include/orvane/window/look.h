#pragma once

#include <QFont>
#include <QFrame>
#include <QPixmap>

#include <filesystem>
#include <optional>

class QAbstractButton;
class QWidget;

namespace orvane::window {

inline constexpr const char* kTextColour = "#333333";
inline constexpr const char* kBackgroundColour = "#FAFAFA";
inline constexpr const char* kSelectedToggleColour = "#EEEEEE";
inline constexpr const char* kFontFamily = "Yu Gothic UI";
inline constexpr int kFontSize = 12;

// "Yu Gothic UI" at 12 points, or the first family this system has that can show Japanese.
QFont text_font();

// Colours and font of every window and dialog, on `widget` and its children.
void apply_look(QWidget& widget);

// The picture `relative` of the application folder, or nothing when the file is missing or
// not a picture.
std::optional<QPixmap> safe_open_image(const std::filesystem::path& application_path,
                                       const std::filesystem::path& relative);

// With a picture the button shows it at 32 by 32; without one it is 4 characters wide and 2
// lines high.
void assign_img_to_button(QAbstractButton& button, const std::optional<QPixmap>& image);

// Width of `characters` average characters of the widget's font, as a widget's text width.
int character_width(const QWidget& widget, int characters);

// Lets the window repaint inside a handler, without taking user input.
void process_pending_redraws();

// A frame with the background picture centred behind it. Clicking it takes the keyboard focus
// out of any text entry.
class BackgroundFrame : public QFrame {
 public:
  BackgroundFrame(std::optional<QPixmap> background, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QPixmap> background_;
};

}  // namespace orvane::window
