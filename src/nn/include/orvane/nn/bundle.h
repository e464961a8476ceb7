#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace orvane::nn {

// A .task bundle is a zip archive; members may be stored or deflated. These read one
// member whole and throw orvane::nn::Error naming the bundle and member on any failure.
std::vector<std::byte> read_bundle_member(const std::string& bundle_path,
                                          const std::string& member);
// The same for a bundle already in memory; `origin` names it in errors.
std::vector<std::byte> read_bundle_member(std::span<const std::byte> bundle,
                                          const std::string& origin, const std::string& member);
// Names of all members, in archive order.
std::vector<std::string> bundle_members(const std::string& bundle_path);

}  // namespace orvane::nn
