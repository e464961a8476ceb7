// Feeds arbitrary bytes to the bundle reader (inputs starting with a zip signature) or the
// TFLite reader (everything else). A well-formed but hostile network is also run once on
// zeros when its buffers are small, so the kernels see every shape the checks let through.
// Any Error is a correct answer; a crash, sanitizer report or leak is a finding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "orvane/nn/bundle.h"
#include "orvane/nn/model.h"

namespace {

void exercise(orvane::nn::Model& model) {
  std::size_t total = 0;
  for (std::size_t k = 0; k < model.inputs().size(); ++k) total += model.input(k).size();
  for (const auto& out : model.outputs()) total += out.element_count();
  if (total > (1u << 20)) return;
  for (std::size_t k = 0; k < model.inputs().size(); ++k)
    for (float& v : model.input(k)) v = 0.5f;
  model.run();
  volatile float sink = 0;
  for (std::size_t k = 0; k < model.outputs().size(); ++k)
    for (float v : model.output(k)) sink = sink + v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  orvane::nn::ModelOptions options;
  options.backend = orvane::nn::Backend::kPortable;
  try {
    if (size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0) {
      orvane::nn::read_bundle_member(bytes, "fuzz.task", "model.tflite");
      auto model = orvane::nn::Model::load_bundle(bytes, "fuzz.task", "model.tflite", options);
      exercise(*model);
    } else {
      auto model = orvane::nn::Model::load_flatbuffer(bytes, "fuzz.tflite", options);
      exercise(*model);
    }
  } catch (const orvane::nn::Error&) {
  }
  return 0;
}
