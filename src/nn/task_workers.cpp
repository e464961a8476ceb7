#include "task_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvane::nn {
namespace {

class PoolWorkers final : public TaskWorkers {
 public:
  explicit PoolWorkers(pthreadpool_t pool) : pool_(pool) {}

  std::size_t workers() const override { return pthreadpool_get_threads_count(pool_); }

  void run(std::size_t tasks, TaskFunction function, void* context) override {
    const std::size_t slices = std::min(workers(), tasks);
    if (slices <= 1) {
      function(context, 0, 0, tasks);
      return;
    }
    Slicing slicing{function, context, tasks, slices};
    pthreadpool_parallelize_1d(
        pool_,
        [](void* s, std::size_t slice) {
          const auto& c = *static_cast<const Slicing*>(s);
          c.function(c.context, slice, c.tasks * slice / c.slices,
                     c.tasks * (slice + 1) / c.slices);
        },
        &slicing, slices, 0);
  }

 private:
  struct Slicing {
    TaskFunction function;
    void* context;
    std::size_t tasks, slices;
  };
  pthreadpool_t pool_;
};

// Batches per worker and run: small enough that a helper descheduled in the middle of one
// keeps the caller waiting briefly, large enough that taking them costs little.
constexpr std::size_t kBatchesPerWorker = 4;
// Pauses a finished caller spins on a helper's last batch before it sleeps.
constexpr int kSpinsBeforeSleeping = 2000;

class HelperWorkers final : public TaskWorkers {
 public:
  explicit HelperWorkers(std::size_t helpers) {
    for (std::size_t h = 0; h < helpers; ++h) threads_.emplace_back([this, h] { help(h + 1); });
  }

  ~HelperWorkers() override {
    stopping_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  std::size_t workers() const override { return threads_.size() + 1; }

  // A helper reads the run's fields only after it has counted itself busy and then found the
  // run open; the caller closes the run and then waits until no helper is busy, so neither
  // can miss the other (both orders are sequentially consistent).
  void run(std::size_t tasks, TaskFunction function, void* context) override {
    function_ = function;
    context_ = context;
    tasks_ = tasks;
    batch_ = std::max<std::size_t>(tasks / (kBatchesPerWorker * workers()), 1);
    next_.store(0, std::memory_order_relaxed);
    open_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    take_batches(0);
    open_.store(false);
    for (int spins = 0;; ++spins) {
      const int busy = busy_.load();
      if (busy == 0) break;
      if (spins < kSpinsBeforeSleeping) {
        __builtin_ia32_pause();
      } else {
        busy_.wait(busy);
      }
    }
  }

 private:
  void take_batches(std::size_t worker) {
    for (;;) {
      const std::size_t first = next_.fetch_add(batch_, std::memory_order_relaxed);
      if (first >= tasks_) return;
      function_(context_, worker, first, std::min(first + batch_, tasks_));
    }
  }

  void help(std::size_t worker) {
    // Not loaded here: runs, and even the destructor, may come before the thread starts.
    std::uint32_t seen = 0;
    for (;;) {
      generation_.wait(seen);
      seen = generation_.load();
      if (stopping_.load()) return;
      busy_.fetch_add(1);
      if (open_.load()) take_batches(worker);
      if (busy_.fetch_sub(1) == 1) busy_.notify_one();
    }
  }

  TaskFunction function_ = nullptr;
  void* context_ = nullptr;
  std::size_t tasks_ = 0, batch_ = 1;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> open_{false};
  std::atomic<int> busy_{0};
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

std::unique_ptr<TaskWorkers> make_pool_workers(pthreadpool_t pool) {
  return std::make_unique<PoolWorkers>(pool);
}

std::unique_ptr<TaskWorkers> make_helper_workers(std::size_t helpers) {
  return std::make_unique<HelperWorkers>(helpers);
}

}  // namespace orvane::nn
