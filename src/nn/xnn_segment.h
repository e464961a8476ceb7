#pragma once

// A run of consecutive operators executed as one XNNPACK subgraph.

#include <pthreadpool.h>

#include <memory>
#include <vector>

#include "graph.h"

struct xnn_runtime;

namespace orvane::nn {

// True when XNNPACK (this Debian version) can run `op` as checked at load.
bool xnn_supports(const Graph& graph, const Op& op);

class XnnSegment {
 public:
  // `outside` lists the tensors produced here that later steps or the caller read.
  XnnSegment(const Graph& graph, std::vector<const Op*> ops, const std::vector<int>& outside,
             pthreadpool_t threadpool);
  ~XnnSegment();
  XnnSegment(const XnnSegment&) = delete;
  XnnSegment& operator=(const XnnSegment&) = delete;

  // Run-time tensors read from, and written for, other steps.
  const std::vector<int>& reads() const { return reads_; }
  const std::vector<int>& writes() const { return writes_; }
  const std::vector<const Op*>& ops() const { return ops_; }
  // Constants XNNPACK reads while running (operands of element-wise operators); the filters,
  // biases and slopes it copied into its own packed form at creation are not listed.
  const std::vector<int>& constants_read_at_run() const { return constants_read_at_run_; }

  // Points the external tensors at their buffers (indexed by tensor id); once, after planning.
  void bind(const std::vector<float*>& tensor_data);
  void run();

 private:
  const Graph& graph_;
  std::vector<const Op*> ops_;
  std::vector<int> reads_, writes_;
  std::vector<int> constants_read_at_run_;
  xnn_runtime* runtime_ = nullptr;
};

}  // namespace orvane::nn
