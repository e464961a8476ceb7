/*
 * Test doubles for a window and a canvas that let a test drive preview code on its own thread and
 * read back what was shown. Scheduled tasks wait with a due time and run only when the test calls
 * run_due or pump_for. The canvas keeps the latest picture, with counts of creations and updates,
 * in public fields. Nothing here locks, so both objects belong to one thread.
 */
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "orvane/tracking/preview_canvas.h"

namespace orvane::test {

// The window's event loop, run by hand on the test's thread.
class ManualWindow : public tracking::PreviewWindow {
 public:
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
    pending_.push_back({std::chrono::steady_clock::now() + delay, std::move(task)});
  }
  void process_idle_tasks() override { ++idle_calls; }

  // Runs the tasks that are due; tasks they schedule wait for a later call.
  void run_due() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Task> due;
    std::vector<Task> later;
    // The split is finished and pending_ replaced before a task runs, because a task may call
    // schedule(), which appends to pending_ and could invalidate a loop over it.
    for (auto& task : pending_) (task.due <= now ? due : later).push_back(std::move(task));
    pending_ = std::move(later);
    for (auto& task : due) task.run();
  }

  void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      run_due();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::size_t pending() const { return pending_.size(); }
  int idle_calls = 0;

 private:
  struct Task {
    std::chrono::steady_clock::time_point due;
    std::function<void()> run;
  };
  std::vector<Task> pending_;
};

// Records what the preview puts on the canvas.
class OffscreenCanvas : public tracking::PreviewCanvas {
 public:
  void set_size(int width, int height) override { size = {width, height}; }
  int create_image(int x, int y, std::shared_ptr<const cv::Mat> rgb) override {
    origin = {x, y};
    shown = std::move(rgb);
    // The counter is raised first, so the first id is 1 and an id equals the number of items so
    // far.
    return ++items_created;
  }
  void set_image(int item_id, std::shared_ptr<const cv::Mat> rgb) override {
    last_item_updated = item_id;
    shown = std::move(rgb);
    ++updates;
  }

  // -1 means never set.
  cv::Size size{-1, -1};
  cv::Point origin{-1, -1};
  std::shared_ptr<const cv::Mat> shown;
  int items_created = 0;
  int last_item_updated = -1;
  int updates = 0;
};

}  // namespace orvane::test
