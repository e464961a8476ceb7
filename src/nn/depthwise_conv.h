#pragma once

// 3x3 and 5x5 depthwise convolutions, one block of 16 channels at a time over every output
// pixel from a contiguous copy of the block's input rows, eight pixels (of two rows at stride 1)
// per pass, so a block's taps stay in registers and the first-level cache. XNNPACK's kernel
// walks every channel's filter for each pixel instead, one pixel per pass, and on wide layers
// (960 channels of 5x5 taps: 96 KiB) streams it from the second-level cache each time. Each sum
// runs in XNNPACK's order (bias first, then the taps column by column, one multiply-add each),
// so the outputs are its to the bit.

#include <memory>

#include "graph.h"
#include "huge_pages.h"
#include "portable_kernels.h"
#include "task_workers.h"

namespace orvane::nn {

// Who runs the model's steps: the calling thread (with helpers for our kernels, if any), or a
// pool of threads that XNNPACK's operators share too.
enum class StepThreads { kCaller, kPool };

// True for a DEPTHWISE_CONV_2D with a constant filter and bias, where this kernel was measured
// faster than XNNPACK's: 5x5 at stride 1 or over enough channels that XNNPACK's filter leaves
// the first-level cache, 3x3 at stride 1 (on a pool, of at most 80 channels); on a CPU with
// AVX-512 (where XNNPACK's order was checked).
bool depthwise_conv_applies(const Graph& graph, const Op& op, StepThreads threads);

// Kernel for such an operator (NHWC in and out); splits the output rows over `workers`
// when given one. It copies the weights into `weights`, so the filter and bias constants are not
// read at run.
std::unique_ptr<PortableKernel> make_depthwise_conv_kernel(const Graph& graph, const Op& op,
                                                           TaskWorkers* workers,
                                                           WeightArena& weights);

}  // namespace orvane::nn
