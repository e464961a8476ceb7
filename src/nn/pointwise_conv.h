#pragma once

// 1x1 convolutions, most of every network's work. XNNPACK's GEMM keeps 7 pixels x 16 output
// channels of sums in flight; this kernel keeps 8 pixels x 32 channels (16 independent sums,
// which keep the multiply-add units busier: the same layers ran 1.1-1.8x faster), and walks the
// filter 32 columns at a time over every pixel, so that on the last stages (8 x 8 pixels,
// 1632 x 272 weights) it reads the filter once where XNNPACK reads it per 7 pixels. Each sum
// runs in XNNPACK's GEMM order (bias first, then each input channel in order, one multiply-add
// each), so the outputs are its to the bit.

#include <memory>

#include "graph.h"
#include "huge_pages.h"
#include "portable_kernels.h"
#include "task_workers.h"

namespace orvane::nn {

// Whether a residual ADD follows the convolution, for the kernel to run as it stores.
enum class Residual { kNone, kAdded };

// True for a CONV_2D with a 1x1 constant filter, stride 1, no padding, on a CPU with AVX-512
// (where XNNPACK's order was checked), and either a residual ADD after it and at least 8 input
// channels, or at least 64 input channels and output channels filling at least three quarters
// of its 32-channel steps.
bool pointwise_conv_applies(const Graph& graph, const Op& op, Residual residual);

// The run-time tensor of `conv`'s output shape that `add` adds to that output, so that the
// kernel can add it as it stores each output instead of in a pass of its own; -1 when `add`
// is no such ADD.
int residual_added_to(const Graph& graph, const Op& conv, const Op& add);

// True when `prelu` is a PRELU of `producer`'s output with one constant slope per channel, so
// that the kernel can apply it as it stores each output.
bool prelu_applies_to_output(const Graph& graph, const Op& producer, const Op& prelu);

// The operators after the convolution that the kernel runs as it stores each output, in order.
struct PointwiseEpilogue {
  const Op* add = nullptr;    // a residual ADD (residual_added_to)
  const Op* prelu = nullptr;  // then a PRELU (prelu_applies_to_output)
};

// Kernel for such an operator (NHWC in and out); splits the work over `workers` when given
// one. It copies the weights into `weights`, so the filter, bias and slope constants are not
// read at run. It writes the output of the epilogue's last operator; with an ADD, its run takes
// the ADD's other tensor after the convolution's operands.
std::unique_ptr<PortableKernel> make_pointwise_conv_kernel(const Graph& graph, const Op& op,
                                                           const PointwiseEpilogue& epilogue,
                                                           TaskWorkers* workers,
                                                           WeightArena& weights);

}  // namespace orvane::nn
