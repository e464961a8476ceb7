#pragma once

#include <string>
#include <vector>

#include "tflite_format.h"

namespace orvane::nn {

// Expands a sparse constant (TFLite sparsity: dense and CSR dimensions, no block map) to
// its dense row-major form. Throws Error naming `where` for any inconsistent index.
std::vector<float> densify(const tfl::SparsityParameters& sparsity, const std::vector<int>& shape,
                           const std::vector<float>& stored, const std::string& where);

}  // namespace orvane::nn
