/*
 * Loads networks from a model bundle and shares each one across the process. load_network() checks
 * the options, builds a key from the bundle's present state on disk and the options, and looks it
 * up in a table of weak pointers, so a network lives only as long as some caller holds it. A miss
 * goes through load_model(), which translates options and errors; expect_input() is a separate
 * check on the shapes of the network returned.
 */
#include "network.h"

#include <filesystem>
#include <map>
#include <tuple>

#include "orvane/vision/error.h"

namespace orvane::vision {
namespace {

namespace fs = std::filesystem;

// What makes two loads the same network: the bundle as it is on disk now (a file rewritten in
// place gets a new entry), the member and the options.
using NetworkKey = std::tuple<std::string, std::uintmax_t, fs::file_time_type::rep, std::string,
                              int, ThreadSharing, std::vector<std::string>, nn::ActivationMemory>;

std::unique_ptr<nn::Model> load_model(const std::string& task, const BaseOptions& base,
                                      const std::string& member, std::vector<std::string> outputs,
                                      nn::ActivationMemory activations) {
  const std::string& bundle = base.model_asset_path;
  nn::ModelOptions options;
  options.num_threads = base.num_threads;
  options.thread_sharing = base.thread_sharing == ThreadSharing::kHelpers
                               ? nn::ThreadSharing::kHelpers
                               : nn::ThreadSharing::kPool;
  options.outputs = std::move(outputs);
  options.activations = activations;
  // Whatever the loader throws becomes a kModel error, so callers deal with one error type that
  // still carries the original text.
  try {
    return nn::Model::load(bundle, member, options);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::kModel,
                task + ": cannot load " + member + " from " + bundle + ": " + e.what());
  }
}

}  // namespace

std::shared_ptr<SharedNetwork> load_network(const std::string& task, const BaseOptions& base,
                                            const std::string& member,
                                            std::vector<std::string> outputs,
                                            nn::ActivationMemory activations) {
  const std::string& bundle = base.model_asset_path;
  const int num_threads = base.num_threads;
  if (bundle.empty())
    throw Error(ErrorCode::kInvalidArgument, task + ": base_options.model_asset_path is empty");
  // The error_code overload makes a path that cannot be examined count as not found instead of
  // throwing a filesystem exception.
  std::error_code error;
  if (!fs::is_regular_file(bundle, error))
    throw Error(ErrorCode::kModel, task + ": model bundle not found: " + bundle);
  if (num_threads < 1)
    throw Error(ErrorCode::kInvalidArgument,
                task + ": num_threads must be at least 1, got " + std::to_string(num_threads));
  // Different spellings of one path, such as a relative and an absolute one, thus lead to the same
  // key.
  const fs::path canonical = fs::weakly_canonical(bundle, error);
  const NetworkKey key{canonical.string(),
                       fs::file_size(bundle, error),
                       fs::last_write_time(bundle, error).time_since_epoch().count(),
                       member,
                       num_threads,
                       base.thread_sharing,
                       outputs,
                       activations};

  static std::mutex mutex;
  static std::map<NetworkKey, std::weak_ptr<SharedNetwork>> loaded;
  // Held through the load as well: a second thread that asks for the same network waits and then
  // finds it, instead of loading another copy.
  std::lock_guard lock(mutex);
  // Without this, entries for released networks and for earlier states of a rewritten bundle would
  // pile up.
  std::erase_if(loaded, [](const auto& entry) { return entry.second.expired(); });
  // A miss leaves an empty entry behind. If the load then throws, that entry counts as expired and
  // the next call removes it.
  if (auto found = loaded[key].lock()) return found;
  auto network = std::make_shared<SharedNetwork>(
      load_model(task, base, member, std::move(outputs), activations));
  loaded[key] = network;
  return network;
}

void expect_input(const std::string& task, const nn::Model& model, const std::string& member,
                  int width, int height) {
  const auto& inputs = model.inputs();
  // The shape is ordered batch, height, width, channels, while the parameters give the width
  // first.
  const bool ok = inputs.size() == 1 && inputs[0].shape.size() == 4 &&
                  inputs[0].shape[1] == height && inputs[0].shape[2] == width &&
                  inputs[0].shape[3] == 3;
  if (!ok)
    throw Error(ErrorCode::kModel, task + ": " + member + " does not take a " +
                                       std::to_string(width) + " x " + std::to_string(height) +
                                       " RGB image");
}

}  // namespace orvane::vision
