#pragma once

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace orvane::tracking {

// The image area of the main window, as the live preview uses it. Called on the window's
// thread only.
class PreviewCanvas {
 public:
  virtual ~PreviewCanvas() = default;
  virtual void set_size(int width, int height) = 0;
  // Shows an 8-bit RGB image with its top-left corner at (x, y); returns the item's identifier.
  virtual int create_image(int x, int y, std::shared_ptr<const cv::Mat> rgb) = 0;
  // Makes an existing item show another image.
  virtual void set_image(int item_id, std::shared_ptr<const cv::Mat> rgb) = 0;
};

// The window's event loop, as the live preview uses it.
class PreviewWindow {
 public:
  virtual ~PreviewWindow() = default;
  // Runs `task` on the window's thread after `delay`.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Carries out pending layout and repaint work at once.
  virtual void process_idle_tasks() = 0;
};

}  // namespace orvane::tracking
