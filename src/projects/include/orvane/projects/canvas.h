#pragma once

class QImage;

namespace orvane::projects {

// Where a shown frame's picture goes; the window supplies one, tests a recording one.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Takes the picture's width and height and draws it with its top-left corner at the canvas's.
  virtual void show_picture(const QImage& picture) = 0;
};

}  // namespace orvane::projects
