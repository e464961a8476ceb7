/*
 * Loads a network from a model bundle and checks the shape of its input, reporting problems as an
 * Error whose text begins with the task. Settings are checked before loading, so a caller can tell
 * a bad option (kInvalidArgument) from a bundle or network that does not fit (kModel).
 */
#include "network.h"

#include <filesystem>

#include "orvane/vision/error.h"

namespace orvane::vision {

std::unique_ptr<nn::Model> load_network(const std::string& task, const std::string& bundle,
                                        const std::string& member, int num_threads,
                                        std::vector<std::string> outputs) {
  if (bundle.empty())
    throw Error(ErrorCode::kInvalidArgument, task + ": base_options.model_asset_path is empty");
  // A path that names a folder is refused here as well.
  if (!std::filesystem::is_regular_file(bundle))
    throw Error(ErrorCode::kModel, task + ": model bundle not found: " + bundle);
  if (num_threads < 1)
    throw Error(ErrorCode::kInvalidArgument,
                task + ": num_threads must be at least 1, got " + std::to_string(num_threads));
  nn::ModelOptions options;
  options.num_threads = num_threads;
  options.outputs = std::move(outputs);
  try {
    return nn::Model::load(bundle, member, options);
  } catch (const std::exception& e) {
    // The loader's own message is kept at the end, as it alone tells the cause.
    throw Error(ErrorCode::kModel,
                task + ": cannot load " + member + " from " + bundle + ": " + e.what());
  }
}

void expect_input(const std::string& task, const nn::Model& model, const std::string& member,
                  int width, int height) {
  const auto& inputs = model.inputs();
  // The counts are tested first so that the indexing after them stays in range. The shape is read
  // as batch, height, width, channels, and the batch size is not checked: 256 wide and 128 high
  // needs [n, 128, 256, 3].
  const bool ok = inputs.size() == 1 && inputs[0].shape.size() == 4 &&
                  inputs[0].shape[1] == height && inputs[0].shape[2] == width &&
                  inputs[0].shape[3] == 3;
  if (!ok)
    throw Error(ErrorCode::kModel, task + ": " + member + " does not take a " +
                                       std::to_string(width) + " x " + std::to_string(height) +
                                       " RGB image");
}

}  // namespace orvane::vision
