#include "task_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvane::nn {
namespace {

// Batches per worker and run: small enough that a thread descheduled in the middle of one, or
// on the slower processor, keeps the others waiting briefly; large enough that taking them
// costs little.
constexpr std::size_t kBatchesPerWorker = 4;
// Pauses a finished caller spins on a helper's last batch before it sleeps.
constexpr int kSpinsBeforeSleeping = 2000;

// Each of the pool's threads takes its own share of consecutive tasks, batch by batch, so that
// a step reads mostly what the same thread wrote in the step before (as in XNNPACK's operators,
// whose first thread takes the first rows); a thread done with its share then takes batches of
// the others'. The two processors of a virtual machine need not be equally fast: fixed halves
// would leave the faster one waiting.
class PoolWorkers final : public TaskWorkers {
 public:
  explicit PoolWorkers(pthreadpool_t pool)
      : pool_(pool), shares_(pthreadpool_get_threads_count(pool)) {}

  std::size_t workers() const override { return shares_.size(); }

  void run(std::size_t tasks, TaskFunction function, void* context) override {
    const std::size_t workers = std::min(shares_.size(), tasks);
    if (workers <= 1) {
      function(context, 0, 0, tasks);
      return;
    }
    for (std::size_t w = 0; w < workers; ++w) {
      shares_[w].next.store(tasks * w / workers, std::memory_order_relaxed);
      shares_[w].end = tasks * (w + 1) / workers;
    }
    Run run{this, function, context, workers,
            std::max<std::size_t>(tasks / (kBatchesPerWorker * workers), 1)};
    pthreadpool_parallelize_1d(
        pool_,
        [](void* r, std::size_t worker) {
          const auto& c = *static_cast<const Run*>(r);
          for (std::size_t k = 0; k < c.workers; ++k) c.take(worker, (worker + k) % c.workers);
        },
        &run, workers, 0);
  }

 private:
  struct alignas(64) Share {
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
  };
  struct Run {
    PoolWorkers* self;
    TaskFunction function;
    void* context;
    std::size_t workers, batch;

    void take(std::size_t worker, std::size_t from) const {
      Share& share = self->shares_[from];
      for (;;) {
        const std::size_t first = share.next.fetch_add(batch, std::memory_order_relaxed);
        if (first >= share.end) return;
        function(context, worker, first, std::min(first + batch, share.end));
      }
    }
  };

  pthreadpool_t pool_;
  std::vector<Share> shares_;
};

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
    if (tasks > kMaxTasks) {  // more than the packed range holds: the caller alone
      function(context, 0, 0, tasks);
      return;
    }
    function_ = function;
    context_ = context;
    batch_ = std::max<std::size_t>(tasks / (kBatchesPerWorker * workers()), 1);
    left_.store(pack(0, tasks), std::memory_order_relaxed);
    open_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    take_batches(0, End::kFront);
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
  // The caller takes batches from the front of the tasks left, the helpers from the back: the
  // caller keeps the first rows from step to step and a helper the last, so a step reads mostly
  // what the same thread wrote (a read of what the other processor wrote took 4x as long).
  enum class End { kFront, kBack };
  static constexpr std::size_t kMaxTasks = 0xFFFFFFFF;
  static std::uint64_t pack(std::uint64_t front, std::uint64_t back) { return back << 32 | front; }

  void take_batches(std::size_t worker, End end) {
    std::uint64_t left = left_.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t front = left & 0xFFFFFFFFu, back = left >> 32;
      if (front >= back) return;
      const std::size_t first = end == End::kFront ? front : back - std::min(batch_, back - front);
      const std::size_t last = end == End::kFront ? std::min(front + batch_, back) : back;
      const std::uint64_t taken = end == End::kFront ? pack(last, back) : pack(front, first);
      if (!left_.compare_exchange_weak(left, taken, std::memory_order_relaxed)) continue;
      function_(context_, worker, first, last);
      left = left_.load(std::memory_order_relaxed);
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
      if (open_.load()) take_batches(worker, End::kBack);
      if (busy_.fetch_sub(1) == 1) busy_.notify_one();
    }
  }

  TaskFunction function_ = nullptr;
  void* context_ = nullptr;
  std::size_t batch_ = 1;
  std::atomic<std::uint64_t> left_{0};  // tasks not yet taken: [front, back), packed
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
