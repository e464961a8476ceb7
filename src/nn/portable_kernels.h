#pragma once

// The runtime's own float32 kernels: the reference for every operator and the fallback for
// those XNNPACK lacks. Operand shapes were checked at load (op_check.cpp), so the kernels
// trust them.

#include <memory>
#include <vector>

#include "graph.h"

namespace orvane::nn {

class PortableKernel {
 public:
  virtual ~PortableKernel() = default;
  // inputs[i] is the data of op.inputs[i] (nullptr for an absent optional operand). Kernels
  // keep their scratch between runs, so a run allocates nothing.
  virtual void run(const std::vector<const float*>& inputs, float* output) = 0;
};

// Builds the kernel for one checked operator; weights are repacked here, once.
std::unique_ptr<PortableKernel> make_portable_kernel(const Graph& graph, const Op& op);

}  // namespace orvane::nn
