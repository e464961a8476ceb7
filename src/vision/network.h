#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/nn/model.h"
#include "orvane/vision/task_options.h"

namespace orvane::vision {

// One loaded network for every landmarker of the process that runs the same bundle member with
// the same options: a live session's three hand landmarkers would otherwise hold the palm
// detector and the hand network three times over. A Model keeps its activations, so its users
// take turns: one run, from filling the input to reading the outputs, happens under one use().
class SharedNetwork {
 public:
  explicit SharedNetwork(std::unique_ptr<nn::Model> model) : model_(std::move(model)) {}

  // The network held for one run by one user.
  class Use {
   public:
    Use(std::mutex& mutex, nn::Model& model) : lock_(mutex), model_(model) {}
    nn::Model* operator->() const { return &model_; }
    nn::Model& operator*() const { return model_; }

   private:
    std::unique_lock<std::mutex> lock_;
    nn::Model& model_;
  };

  Use use() { return Use(mutex_, *model_); }
  // Input and output shapes, which never change; no run may be made through this.
  const nn::Model& shapes() const { return *model_; }

 private:
  std::mutex mutex_;
  std::unique_ptr<nn::Model> model_;
};

// Loads one member of a model bundle, or returns the copy already loaded with the same options
// while any landmarker holds it; failures become vision errors naming the task, the bundle and
// the member.
std::shared_ptr<SharedNetwork> load_network(
    const std::string& task, const BaseOptions& base, const std::string& member,
    std::vector<std::string> outputs = {},
    nn::ActivationMemory activations = nn::ActivationMemory::kSubgraphWorkspaces);

// Checks that the network takes one float image of the expected size.
void expect_input(const std::string& task, const nn::Model& model, const std::string& member,
                  int width, int height);

}  // namespace orvane::vision
