#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane::nn {

// The largest member read, inflated. The biggest real network (the heavy pose landmarks
// detector) is about 28 MB; anything far larger is a damaged or hostile bundle.
inline constexpr std::uint64_t kMaxBundleMemberBytes = std::uint64_t{256} << 20;

// A .task bundle is a zip archive; members may be stored or deflated. These read one
// member whole and throw orvane::nn::Error naming the bundle and member on any failure:
// a member whose CRC-32 does not match, that declares more than kMaxBundleMemberBytes or
// that inflates beyond its declared size is refused.
std::vector<std::byte> read_bundle_member(const std::string& bundle_path,
                                          const std::string& member);
// The same for a bundle already in memory; `origin` names it in errors.
std::vector<std::byte> read_bundle_member(std::span<const std::byte> bundle,
                                          const std::string& origin, const std::string& member);
// Names of all members, in archive order.
std::vector<std::string> bundle_members(const std::string& bundle_path);

}  // namespace orvane::nn
