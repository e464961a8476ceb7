#pragma once

// What our own convolution kernels share: work cut into tasks that their workers run (each
// worker with scratch of its own); storage aligned for AVX-512 loads; the operands they take.

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph.h"
#include "portable_kernels.h"
#include "task_workers.h"

namespace orvane::nn {

class SlicedKernel : public PortableKernel {
 public:
  void run(const std::vector<const float*>& inputs, float* output) final;

  // Floats of scratch that its workers use during a run, all together.
  std::size_t scratch_floats() const { return worker_count_ * scratch_per_worker_; }
  // Scratch lent by the model, whose kernels run one at a time: 64-byte aligned and at least
  // scratch_floats() long; needed before the first run of a kernel that uses scratch.
  void use_scratch(float* scratch) { scratch_ = scratch; }

 protected:
  // Without workers, the calling thread runs every task.
  explicit SlicedKernel(TaskWorkers* workers) : workers_(workers) {}

  void set_tasks(std::size_t tasks);
  // The workers that may run tasks at once: one scratch each.
  std::size_t workers() const { return worker_count_; }
  // After set_tasks: the floats of each worker's scratch, a multiple of 16.
  void set_scratch_per_worker(std::size_t floats) { scratch_per_worker_ = floats; }
  float* scratch(std::size_t worker) const { return scratch_ + worker * scratch_per_worker_; }
  // Runs the tasks [first, last) on worker `worker`; x(), input(k) and y() hold this run's
  // operands and output.
  virtual void run_tasks(std::size_t worker, std::size_t first, std::size_t last) = 0;
  const float* x() const { return (*inputs_)[0]; }
  const float* input(std::size_t k) const { return (*inputs_)[k]; }
  float* y() const { return y_; }

 private:
  TaskWorkers* workers_;
  std::size_t tasks_ = 1, worker_count_ = 1, scratch_per_worker_ = 0;
  float* scratch_ = nullptr;
  const std::vector<const float*>* inputs_ = nullptr;
  float* y_ = nullptr;
};

// Tasks over `groups` x `rows` (blocks of output channels x runs of output rows), numbered so
// that the rows fall into one consecutive run per worker, each run group by group. A worker's
// share of the tasks then covers the rows its thread wrote in the step before (XNNPACK's
// operators split the rows the same way), so little crosses between the processors' caches,
// and a group's weights stay cached while it walks its rows.
class RowRuns {
 public:
  struct Task {
    std::size_t group, row;
  };
  RowRuns() = default;
  RowRuns(std::size_t groups, std::size_t rows, std::size_t workers);
  Task operator[](std::size_t task) const {
    const std::size_t per_run = groups_ * run_rows_;
    const std::size_t first_row = task / per_run * run_rows_;
    const std::size_t within = task % per_run;
    const std::size_t rows = std::min(run_rows_, rows_ - first_row);
    return {within / rows, first_row + within % rows};
  }

 private:
  std::size_t groups_ = 0, rows_ = 0, run_rows_ = 1;
};

// Calls f(std::integral_constant<int, count>{}) for a count in [1, kMax], so that a kernel's
// last group of items unrolls like the full ones; nothing for other counts.
template <int kMax, typename F>
void with_count(int count, F&& f) {
  [&]<int... kIndex>(std::integer_sequence<int, kIndex...>) {
    (void)((count == kIndex + 1 && (f(std::integral_constant<int, kIndex + 1>{}), true)) || ...);
  }
  (std::make_integer_sequence<int, kMax>{});
}

// True for a 1x1 CONV_2D at stride 1 without padding: a matrix product per pixel.
bool is_pointwise_conv(const Op& op);

// True on CPUs with AVX-512, where our kernels' sum orders were checked against XNNPACK's.
bool cpu_has_avx512();

// True when `op` reads a run-time 4-D input and writes an output, neither empty, from a
// constant filter and, if it has one, a constant bias: what our kernels copy at load.
bool has_constant_filter(const Graph& graph, const Op& op);

}  // namespace orvane::nn
