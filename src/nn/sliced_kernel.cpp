/*
 * Starts a kernel's run by storing pointers to its operands and output, then passes the task range
 * to the workers, or straight to the calling thread as worker 0. The counts from set_tasks decide
 * which, so they must be set before a run. The other functions size the row runs and test which
 * operators and processors suit the kernels.
 */
#include "sliced_kernel.h"

#include <algorithm>
#include <cstdint>

namespace orvane::nn {

void SlicedKernel::run(const std::vector<const float*>& inputs, float* output) {
  inputs_ = &inputs;
  y_ = output;
  if (worker_count_ > 1 && tasks_ > 1) {
    workers_->run(
        tasks_,
        [](void* self, std::size_t worker, std::size_t first, std::size_t last) {
          static_cast<SlicedKernel*>(self)->run_tasks(worker, first, last);
        },
        this);
  } else {
    run_tasks(0, 0, tasks_);
  }
}

void SlicedKernel::set_tasks(std::size_t tasks) {
  tasks_ = std::max<std::size_t>(tasks, 1);
  // Every worker may take a task, even with fewer tasks than workers: a helper's number is its
  // own, whichever tasks it finds.
  worker_count_ = workers_ ? workers_->workers() : 1;
}

// Rounding up makes the last run the short one: 10 rows for 4 workers give runs of 3, 3, 3 and 1.
RowRuns::RowRuns(std::size_t groups, std::size_t rows, std::size_t workers)
    : groups_(groups),
      rows_(rows),
      run_rows_(std::max<std::size_t>((rows + workers - 1) / workers, 1)) {}

bool has_constant_filter(const Graph& graph, const Op& op) {
  const GraphTensor& x = graph.tensors[op.inputs[0]];
  const GraphTensor& w = graph.tensors[op.inputs[1]];
  if (x.is_constant || !w.is_constant || x.shape.size() != 4 || w.values.empty()) return false;
  if (x.element_count() == 0 || graph.tensors[op.outputs[0]].element_count() == 0) return false;
  // A negative index means no bias, just like a missing third input.
  return op.inputs.size() < 3 || op.inputs[2] < 0 || graph.tensors[op.inputs[2]].is_constant;
}

}  // namespace orvane::nn

namespace orvane::nn {

bool is_pointwise_conv(const Op& op) {
  return op.kind == OpKind::kConv2d && op.kernel_h == 1 && op.kernel_w == 1 && op.stride_h == 1 &&
         op.stride_w == 1 && !op.pad_top && !op.pad_left && !op.pad_bottom && !op.pad_right;
}

bool cpu_has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

}  // namespace orvane::nn
