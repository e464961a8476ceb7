#pragma once

// 1x1 convolutions whose filters are mostly zeros (the pose detector ships its 1x1 filters
// in CSR form). The weights stay compressed, so a run does only the nonzero multiplies:
// Debian's XNNPACK is built without its sparse (NCHW) kernels and would run them dense. Each
// sum runs in the dense GEMM's order, so the outputs are XNNPACK's to the bit.

#include <memory>

#include "graph.h"
#include "portable_kernels.h"
#include "task_workers.h"

namespace orvane::nn {

// True for a CONV_2D with a 1x1 constant filter, stride 1, no padding, at least two thirds
// of its weights zero, and enough channels that skipping them beats XNNPACK's dense GEMM.
bool sparse_conv_applies(const Graph& graph, const Op& op);

// Kernel for such an operator (NHWC in and out); splits its pixels over `workers` when
// given one. It copies the weights, so the filter and bias constants are not read at run.
std::unique_ptr<PortableKernel> make_sparse_conv_kernel(const Graph& graph, const Op& op,
                                                        TaskWorkers* workers);

}  // namespace orvane::nn
