#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orvane/nn/model.h"

namespace orvane::vision {

// Loads one member of a model bundle; failures become vision errors naming the task, the
// bundle and the member.
std::unique_ptr<nn::Model> load_network(const std::string& task, const std::string& bundle,
                                        const std::string& member, int num_threads,
                                        std::vector<std::string> outputs = {});

// Checks that the network takes one float image of the expected size.
void expect_input(const std::string& task, const nn::Model& model, const std::string& member,
                  int width, int height);

}  // namespace orvane::vision
